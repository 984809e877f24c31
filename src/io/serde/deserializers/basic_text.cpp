// The text and number parsers of the basic lenient kinds, with their warnings.
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "io/serde/deserializers/basic.h"
#include "io/serde/deserializers/text_rules.h"
#include "log/log.h"

namespace plenrow::io::serde::deserializers {

std::optional<int32_t> parse_i32_from_float(double x) {
  // NaN must be caught first: it compares false with both limits below, so the range test would
  // let it through.
  if (std::isnan(x) || std::isinf(x)) {
    log::warn(kBasicTarget, "Cannot convert NaN or infinite float to integer");
    return std::nullopt;
  }
  // Both limits are exact as doubles. Testing range before wholeness means 2147483647.5 is
  // reported as out of range, not as a fraction.
  if (x > 2147483647.0 || x < -2147483648.0) {
    log::warn(kBasicTarget, "Float value {} out of range for i32", float_to_text(x));
    return std::nullopt;
  }
  if (x != std::trunc(x)) {
    log::warn(kBasicTarget, "Float value {} is not a whole number", float_to_text(x));
    return std::nullopt;
  }
  // The cast is defined because the value is now known to be finite, whole and in range; -0.0
  // gives 0.
  return static_cast<int32_t>(x);
}

namespace {

// Why a text is no 32-bit integer, in the words of the warning.
enum class IntProblem { None, Empty, InvalidDigit, TooLarge, TooSmall };

// Writes out only on success; on any problem the caller's value stays as it was.
IntProblem parse_i32_digits(std::string_view s, int32_t& out) {
  if (s.empty()) return IntProblem::Empty;
  bool negative = false;
  std::size_t i = 0;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    i = 1;
    // A lone sign counts as an invalid digit, not as empty text.
    if (s.size() == 1) return IntProblem::InvalidDigit;
  }
  // Left to right, the first problem met is the one reported.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  // Accumulating in 64 bits cannot overflow, because the limit is tested after every digit: the
  // value before a step is at most 2147483648, so the next is at most 21474836489.
  int64_t value = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return IntProblem::InvalidDigit;
    value = value * 10 + (c - '0');
    // Stopping here fixes which problem is named: "99999999999x" is too large, while "12x" has an
    // invalid digit.
    if (value > limit) return negative ? IntProblem::TooSmall : IntProblem::TooLarge;
  }
  // Negating before narrowing lets "-2147483648" through, whose magnitude does not fit in an
  // int32.
  out = static_cast<int32_t>(negative ? -value : value);
  return IntProblem::None;
}

std::string_view reason_text(IntProblem p) {
  switch (p) {
    // Trimmed text is never empty, so this reason arises when removing commas leaves nothing, as
    // for ",".
    case IntProblem::Empty: return "cannot parse integer from empty string";
    case IntProblem::InvalidDigit: return "invalid digit found in string";
    case IntProblem::TooLarge: return "number too large to fit in target type";
    case IntProblem::TooSmall: return "number too small to fit in target type";
    case IntProblem::None: break;
  }
  return "";
}

// Commas are dropped wherever they stand, with no check of digit grouping: "1,234" gives "1234",
// and so does "12,34".
std::string without_commas(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != ',') out += c;
  return out;
}

// The number grammar: [+-] then digits with at most one point and at least
// one digit, optionally an exponent; or inf, infinity, nan in any case.
std::optional<double> parse_number(std::string_view s) {
  // The sign is taken off by hand because from_chars does not accept a leading plus; it is put
  // back on the result at the end.
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  std::string_view body = s.substr(i);
  if (ascii_iequals(body, "inf") || ascii_iequals(body, "infinity"))
    return negative ? -HUGE_VAL : HUGE_VAL;
  if (ascii_iequals(body, "nan")) return negative ? -std::nan("") : std::nan("");

  std::size_t digits = 0, points = 0, j = 0;
  for (; j < body.size(); ++j) {
    char c = body[j];
    if (c >= '0' && c <= '9') ++digits;
    else if (c == '.') ++points;
    else break;
  }
  // This turns away ".", "e5" and "1.2.3", while "5." and ".5" pass. A second sign, as in "+-5",
  // also fails, having no digits before the scan stops.
  if (digits == 0 || points > 1) return std::nullopt;
  if (j < body.size()) {
    if (body[j] != 'e' && body[j] != 'E') return std::nullopt;
    std::size_t k = j + 1;
    if (k < body.size() && (body[k] == '+' || body[k] == '-')) ++k;
    std::size_t exp_digits = 0;
    for (; k < body.size() && body[k] >= '0' && body[k] <= '9'; ++k) ++exp_digits;
    // An exponent needs at least one digit and must end the text, so "1e", "1e+" and "1e5x" are
    // all refused.
    if (exp_digits == 0 || k != body.size()) return std::nullopt;
  }
  double value = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the double range: an infinity or zero, as correct rounding gives.
    std::string copy(body);
    // strtod needs a terminated string, which a view does not promise, hence the copy. "1e999"
    // comes out as infinity.
    value = std::strtod(copy.c_str(), nullptr);
  } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  // Applying the sign last also keeps negative zero: "-0" gives -0.0.
  return negative ? -value : value;
}

}  // namespace

std::optional<int32_t> parse_i32_from_text(std::string_view text) {
  auto trimmed = trim_non_null(text);
  if (!trimmed) return std::nullopt;
  int32_t value = 0;
  IntProblem p;
  if (trimmed->find(',') == std::string_view::npos) {
    p = parse_i32_digits(*trimmed, value);
  } else {
    // The temporary string lives until the end of this statement, which is enough because the
    // parser keeps no view of it.
    p = parse_i32_digits(without_commas(*trimmed), value);
  }
  if (p == IntProblem::None) return value;
  // The warning quotes the trimmed text with its commas, as it stood in the cell, and not the form
  // that was parsed.
  log::warn(kBasicTarget, "Could not parse '{}' as integer: {}", *trimmed, reason_text(p));
  return std::nullopt;
}

std::optional<double> parse_f64_from_text(std::string_view text) {
  auto trimmed = trim_non_null(text);
  if (!trimmed) return std::nullopt;
  // No text with a comma passes the grammar, so "1,234.5" fails here and is read as 1234.5 on the
  // second try.
  if (auto v = parse_number(*trimmed)) return v;
  if (trimmed->find(',') != std::string_view::npos) {
    if (auto v = parse_number(without_commas(*trimmed))) return v;
  }
  log::warn(kBasicTarget, "Could not parse string as number: {}", *trimmed);
  return std::nullopt;
}

std::optional<bool> parse_bool_from_text(std::string_view text) {
  auto trimmed = trim_non_null(text);
  if (!trimmed) return std::nullopt;
  // Only ASCII capitals lower-case into the letters of the words, so an ASCII
  // lower-casing decides exactly as a full Unicode mapping would.
  static constexpr std::string_view kTrue[] = {"true", "t", "yes", "y", "1", "on"};
  static constexpr std::string_view kFalse[] = {"false", "f", "no", "n", "0", "off"};
  // The longest accepted word is "false" with five letters, so longer text goes straight to the
  // warning without any comparison.
  if (trimmed->size() <= 5) {
    for (auto w : kTrue)
      if (ascii_iequals(*trimmed, w)) return true;
    for (auto w : kFalse)
      if (ascii_iequals(*trimmed, w)) return false;
  }
  log::warn(kBasicTarget, "Could not parse '{}' as boolean", *trimmed);
  return std::nullopt;
}

}  // namespace plenrow::io::serde::deserializers
