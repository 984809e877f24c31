// The lenient date's text patterns and its integer rules.
#include <array>
#include <chrono>

#include "records/columns.h"
#include "records/value_text.h"

#include "io/serde/deserializers/datetime.h"
#include "io/serde/deserializers/text_rules.h"
#include "log/log.h"

namespace plenrow::io::serde::deserializers {

namespace chr = std::chrono;

namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool istarts_with(std::string_view text, std::size_t pos, std::string_view word) {
  if (text.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(text[pos + i]) != word[i]) return false;
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t'; }

// Reads between `min` and `max` digits greedily, without backtracking.
bool read_number(std::string_view s, std::size_t& pos, int min, int max, int& out) {
  int n = 0, value = 0;
  while (n < max && pos < s.size() && is_digit(s[pos])) {
    value = value * 10 + (s[pos] - '0');
    ++pos;
    ++n;
  }
  if (n < min) return false;
  out = value;
  return true;
}

// One pattern over the whole text. Conversions: %Y four-digit year, %y
// two-digit year (00-69 are 2000-2069, 70-99 are 1970-1999), %m and %d one or
// two digits, %b an English three-letter month, %B the full English name or
// its three-letter form (letter case ignored in both). A space matches one or
// more blanks; every other character matches itself.
std::optional<chr::year_month_day> match_pattern(std::string_view s, std::string_view pattern) {
  std::size_t pos = 0;
  int year = -1, month = -1, day = -1;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char p = pattern[i];
    if (p == '%' && i + 1 < pattern.size()) {
      char conv = pattern[++i];
      switch (conv) {
        case 'Y':
          if (!read_number(s, pos, 4, 4, year)) return std::nullopt;
          break;
        case 'y': {
          int yy = 0;
          if (!read_number(s, pos, 2, 2, yy)) return std::nullopt;
          year = yy < 70 ? 2000 + yy : 1900 + yy;
          break;
        }
        case 'm':
          if (!read_number(s, pos, 1, 2, month)) return std::nullopt;
          break;
        case 'd':
          if (!read_number(s, pos, 1, 2, day)) return std::nullopt;
          break;
        case 'b':
        case 'B': {
          int found = -1;
          if (conv == 'B') {
            for (int m = 0; m < 12 && found < 0; ++m)
              if (istarts_with(s, pos, kMonthNames[m])) {
                found = m;
                pos += kMonthNames[m].size();
              }
          }
          for (int m = 0; m < 12 && found < 0; ++m)
            if (istarts_with(s, pos, kMonthNames[m].substr(0, 3))) {
              found = m;
              pos += 3;
            }
          if (found < 0) return std::nullopt;
          month = found + 1;
          break;
        }
        default:
          return std::nullopt;
      }
    } else if (p == ' ') {
      if (pos >= s.size() || !is_space(s[pos])) return std::nullopt;
      while (pos < s.size() && is_space(s[pos])) ++pos;
    } else {
      if (pos >= s.size() || s[pos] != p) return std::nullopt;
      ++pos;
    }
  }
  if (pos != s.size() || year < 0 || month < 0 || day < 0) return std::nullopt;
  chr::year_month_day ymd{chr::year{year}, chr::month{static_cast<unsigned>(month)},
                          chr::day{static_cast<unsigned>(day)}};
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

constexpr std::array<std::string_view, 18> kPatterns = {
    "%Y-%m-%d", "%Y/%m/%d", "%Y.%m.%d",  "%m/%d/%Y",  "%m-%d-%Y", "%m.%d.%Y",
    "%b %d, %Y", "%B %d, %Y", "%d/%m/%Y", "%d-%m-%Y", "%d.%m.%Y", "%d %b %Y",
    "%d %B %Y", "%Y-%b-%d", "%Y %b %d",  "%m/%d/%y",  "%d/%m/%y", "%y-%m-%d"};
constexpr std::array<std::string_view, 3> kCompactPatterns = {"%Y%m%d", "%d%m%Y", "%m%d%Y"};

// The latest second that the seconds rule accepts: 2099-12-31T23:59:59.
constexpr int64_t kLastSecond = 4102444799;

}  // namespace

std::string format_date(const chr::year_month_day& ymd) {
  int y = static_cast<int>(ymd.year());
  unsigned m = static_cast<unsigned>(ymd.month()), d = static_cast<unsigned>(ymd.day());
  if (y < 0 || y > 9999) return records::date_text_from_days(chr::sys_days{ymd}.time_since_epoch().count());
  char buf[10] = {static_cast<char>('0' + y / 1000), static_cast<char>('0' + y / 100 % 10),
                  static_cast<char>('0' + y / 10 % 10), static_cast<char>('0' + y % 10), '-',
                  static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10), '-',
                  static_cast<char>('0' + d / 10), static_cast<char>('0' + d % 10)};
  return std::string(buf, sizeof buf);
}

std::optional<chr::year_month_day> parse_date_text(std::string_view trimmed) {
  // Every pattern of kPatterns needs a character other than a digit, so a
  // text of digits alone can only be a compact one.
  bool digits_only = true;
  for (char c : trimmed) digits_only = digits_only && is_digit(c);
  if (!digits_only) {
    // "YYYY-MM-DD", "YYYY/MM/DD" and "YYYY.MM.DD" can only be read by the
    // pattern with their separator: the ones before it need another one
    // after four digits. Read here, as that pattern reads them.
    if (trimmed.size() == 10 && trimmed[4] == trimmed[7] &&
        (trimmed[4] == '-' || trimmed[4] == '/' || trimmed[4] == '.')) {
      auto number = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
          if (!is_digit(trimmed[i])) return -1;
          v = v * 10 + (trimmed[i] - '0');
        }
        return v;
      };
      const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
      if (year >= 0 && month >= 0 && day >= 0) {
        const chr::year_month_day ymd{chr::year{year}, chr::month{static_cast<unsigned>(month)},
                                      chr::day{static_cast<unsigned>(day)}};
        if (ymd.ok()) return ymd;
      }
    }
    for (auto p : kPatterns)
      if (auto d = match_pattern(trimmed, p)) return d;
    return std::nullopt;
  }
  if (trimmed.size() == 8) {
    for (auto p : kCompactPatterns)
      if (auto d = match_pattern(trimmed, p)) return d;
  }
  return std::nullopt;
}

std::optional<std::string> date_from_text(std::string_view text) {
  auto trimmed = trim_non_null(text);
  if (!trimmed) return std::nullopt;
  if (auto d = parse_date_text(*trimmed)) return format_date(*d);
  log::warn(kDatetimeTarget, "Could not parse date string: {}", *trimmed);
  return std::string(*trimmed);
}

std::optional<std::string> date_from_unix_seconds(int64_t seconds) {
  if (seconds < 1 || seconds > kLastSecond) {
    log::warn(kDatetimeTarget, "Could not interpret integer {} as date timestamp", seconds);
    return std::nullopt;
  }
  chr::year_month_day ymd{chr::sys_days{chr::days{seconds / 86400}}};
  return format_date(ymd);
}

std::optional<std::string> date_from_integer(int64_t value) {
  if (value >= 10000000 && value <= 99999999) {
    chr::year_month_day ymd{chr::year{static_cast<int>(value / 10000)},
                            chr::month{static_cast<unsigned>(value / 100 % 100)},
                            chr::day{static_cast<unsigned>(value % 100)}};
    if (ymd.ok()) return format_date(ymd);
  }
  return date_from_unix_seconds(value);
}

std::optional<std::string> date_from_epoch_seconds(int64_t seconds) {
  // Years 1 to 9999: 0001-01-01 is day -719162, 9999-12-31 is day 2932896.
  int64_t days = records::floor_div(seconds, 86400);
  if (days < -719162 || days > 2932896) {
    log::warn(kDatetimeTarget, "Could not interpret integer {} as date timestamp", seconds);
    return std::nullopt;
  }
  return format_date(chr::year_month_day{chr::sys_days{chr::days{days}}});
}

}  // namespace plenrow::io::serde::deserializers
