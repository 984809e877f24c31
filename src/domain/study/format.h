// Numbers as the study texts write them.
#pragma once

#include <fmt/format.h>

#include <cmath>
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
