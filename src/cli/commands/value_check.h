// Whether an option's value text is one its kind accepts, and the reading of
// decimal texts that the check and the records share.
#pragma once

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "cli/commands/option_table.h"

namespace plenrow::cli::commands::detail {

// A decimal integer: an optional sign ("-" only for signed types), then ASCII
// digits and nothing else; no blanks, no base prefix.
template <class T>
std::optional<T> parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (negative && !std::is_signed_v<T>) return std::nullopt;
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  if (negative) text = std::string_view(text.data() - 1, text.size() + 1);
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Why `kind` refuses `text`, as the error shows it; empty when it accepts it.
std::string refusal(Kind kind, const std::string& text);

}  // namespace plenrow::cli::commands::detail
