// Elapsed times as the analyses print them: exactly two decimals directly
// followed by the largest unit the duration reaches (s, ms, µs, else ns),
// rounded half up in that unit, so 999.996 ms reads "1000.00ms".
#pragma once

#include <chrono>
#include <string>

namespace plenrow::examples {

std::string format_duration(std::chrono::nanoseconds elapsed);

// Time since `start` on the monotonic clock, formatted.
inline std::string elapsed_since(std::chrono::steady_clock::time_point start) {
  return format_duration(std::chrono::steady_clock::now() - start);
}

}  // namespace plenrow::examples
