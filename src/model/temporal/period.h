// The two small values the temporal register model rests on: the kind of a
// register (its names come from the register catalogue; its joined-dataset
// slot) and a time period, a year or a month written "YYYY" or "YYYYMM".
// Period keys are texts compared byte-wise; a period is matched against one
// register's own sorted keys to find the key that covers it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "registers/catalogue.h"

namespace plenrow::model::temporal {

// The kinds and their names live in the register catalogue.
using registers::kAllRegisterKinds;
using registers::kRegisterKindCount;
using registers::RegisterKind;
using registers::dir_name;
using registers::to_string;

// "[Bef, VNDS, IND]" on one line, or "[\n    Bef,\n    VNDS,\n]" when
// multi_line is set; "[]" for no kinds in both forms.
std::string format_list(std::span<const RegisterKind> kinds, bool multi_line = false);

// A calendar year, or a month of a year.
struct TimePeriod {
  std::uint32_t year = 0;
  std::optional<std::uint32_t> month;  // 1..12 when present

  // Reads "YYYY" or "YYYYMM" (each part an optional "+" and decimal digits).
  // A malformed text gives its plain message, never an error chain.
  static std::expected<TimePeriod, std::string> parse(std::string_view text);

  // The year without leading zeros, then the month in two digits if any.
  std::string to_string() const;

  // The key of `keys` (scanned in order) that covers this period: the key equal
  // to the period's text; else, for a month, the key equal to its year; else,
  // for a year, the first key that begins with the year's text. The view refers
  // into `keys`.
  std::optional<std::string_view> match_key(std::span<const std::string> keys) const;

  friend bool operator==(const TimePeriod&, const TimePeriod&) = default;
};

}  // namespace plenrow::model::temporal
