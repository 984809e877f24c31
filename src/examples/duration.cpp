#include "examples/duration.h"

#include <fmt/format.h>

#include <cstdint>

namespace plenrow::examples {

std::string format_duration(std::chrono::nanoseconds elapsed) {
  // Whole nanoseconds are exact, so the rounding is done in integers.
  const std::uint64_t ns = elapsed.count() < 0 ? 0 : static_cast<std::uint64_t>(elapsed.count());
  struct Unit {
    std::uint64_t ns;
    const char* name;
  };
  static constexpr Unit kUnits[] = {{1'000'000'000, "s"}, {1'000'000, "ms"}, {1'000, "µs"}};
  for (const Unit& unit : kUnits) {
    if (ns >= unit.ns) {
      const std::uint64_t step = unit.ns / 100;  // one hundredth of the unit
      const std::uint64_t hundredths = (ns + step / 2) / step;
      return fmt::format("{}.{:02}{}", hundredths / 100, hundredths % 100, unit.name);
    }
  }
  return fmt::format("{}.00ns", ns);
}

}  // namespace plenrow::examples
