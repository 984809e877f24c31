// Numbers as the study texts write them.
#pragma once

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"

namespace plenrow::domain::study {

// Fixed-point with exactly `decimals` decimals, rounded from the exact value
// (ties to even), never in exponent form; "NaN", "inf" and "-inf" for the
// values that are not finite.
inline std::string fixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return fmt::format("{:.{}f}", value, decimals);
}

// part / whole * 100; 0 when the whole is 0.
inline double percent_of(std::uint64_t part, std::uint64_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) * 100.0 / static_cast<double>(whole);
}

// part / whole * 100 with one decimal: "NaN" when both are 0.
inline std::string percent_text(std::uint64_t part, std::uint64_t whole) {
  return fixed(static_cast<double>(part) / static_cast<double>(whole) * 100.0, 1);
}

// As percent_text, with a whole of 0 counted as 1 ("0.0").
inline std::string share_text(std::uint64_t part, std::uint64_t whole) {
  return percent_text(part, whole == 0 ? 1 : whole);
}

}  // namespace plenrow::domain::study

namespace plenrow::domain::study {

// Texts in double quotes with quotes, backslashes and control characters
// escaped, as the log shows values.
using plenrow::debug_quoted;

// "None", or "Some(" + the quoted text + ")".
inline std::string debug_optional(std::optional<std::string_view> text) {
  if (!text) return "None";
  return "Some(" + debug_quoted(*text) + ")";
}

}  // namespace plenrow::domain::study
