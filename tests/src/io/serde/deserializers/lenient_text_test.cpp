// The text parsers of the lenient kinds, with their warnings.
#include <gtest/gtest.h>

#include <cmath>

#include "io/serde/deserializers/basic.h"
#include "io/serde/deserializers/datetime.h"
#include "unicode/unicode.h"
#include "log/log.h"
#include "support/columns.h"

namespace plenrow::io::serde::deserializers {
namespace {

using plenrow::testing::captured_log;
using plenrow::testing::count_lines;

// One warning line under `target` holding `message`, or no line at all.
void expect_log(const std::string& log, std::string_view target, const std::string& message, const std::string& what) {
  // An empty message demands silence: the whole log must be empty, not merely free of one known
  // warning.
  if (message.empty()) {
    EXPECT_EQ(log, "") << what;
    return;
  }
  // The search below would still succeed if a second line followed, so the number of lines is
  // checked on its own.
  EXPECT_EQ(count_lines(log), 1) << what << ": " << log;
  // The match runs from the level to the newline, so extra words after the message fail as well.
  // The two spaces pad WARN to the width of ERROR. The time in front is left out because it
  // changes from run to run.
  EXPECT_NE(log.find(fmt::format("WARN  {}] {}\n", target, message)), std::string::npos) << what << ": " << log;
}

// Outer white space goes first, then the commas, and what is left must be an integer as a whole.
// The warning quotes the trimmed text with its commas still in place, which is why "," is reported
// as an empty string.
TEST(LenientText, I32FromText) {
  struct Case {
    std::string text;
    // No value has two meanings, told apart by the warning: an empty or null text is quietly
    // absent, a text that does not parse is absent with a warning.
    std::optional<int32_t> value;
    std::string warning;
  };
  // White space here is the Unicode kind: a no-break space and an ideographic space are trimmed
  // too, but blanks inside, as in "1 2", are not. "42.0" is refused even though the float 42.0
  // would convert. The two bounds of i32 pass, and one step beyond either gives its own message.
  const std::vector<Case> cases = {
      {" 42 ", 42, ""},
      {"+7", 7, ""},
      {"-0", 0, ""},
      {"1,234", 1234, ""},
      {"-1,000", -1000, ""},
      {"2,147,483,647", 2147483647, ""},
      {"-2147483648", INT32_MIN, ""},
      {"\u00a0\t12\u3000", 12, ""},
      {"", std::nullopt, ""},
      {"  ", std::nullopt, ""},
      {"NULL", std::nullopt, ""},
      {"null", std::nullopt, ""},
      {"Null", std::nullopt, "Could not parse 'Null' as integer: invalid digit found in string"},
      {"42.0", std::nullopt, "Could not parse '42.0' as integer: invalid digit found in string"},
      {",", std::nullopt, "Could not parse ',' as integer: cannot parse integer from empty string"},
      {"-", std::nullopt, "Could not parse '-' as integer: invalid digit found in string"},
      {"2147483648", std::nullopt, "Could not parse '2147483648' as integer: number too large to fit in target type"},
      {"-2147483649", std::nullopt,
       "Could not parse '-2147483649' as integer: number too small to fit in target type"},
      {" 1 2 ", std::nullopt, "Could not parse '1 2' as integer: invalid digit found in string"},
  };
  for (const auto& c : cases) {
    std::optional<int32_t> got;
    auto log = captured_log([&] { got = parse_i32_from_text(c.text); });
    EXPECT_EQ(got, c.value) << c.text;
    expect_log(log, kBasicTarget, c.warning, c.text);
  }
}

// A float converts only if it is finite, whole and in range, and each failure has its own message.
// A double holds every i32 exactly, so the bounds can be written as double literals without
// rounding.
TEST(LenientText, I32FromFloat) {
  struct Case {
    double x;
    std::optional<int32_t> value;
    std::string warning;
  };
  // 2147483648.0 is whole but one above the largest i32, so it must fail on range and not on
  // wholeness. Negative zero becomes a plain 0.
  const std::vector<Case> cases = {
      {3.0, 3, ""},
      {-0.0, 0, ""},
      {-2147483648.0, INT32_MIN, ""},
      {2147483647.0, INT32_MAX, ""},
      {2.5, std::nullopt, "Float value 2.5 is not a whole number"},
      {2147483648.0, std::nullopt, "Float value 2147483648 out of range for i32"},
      {static_cast<double>(0.1f), std::nullopt, "Float value 0.10000000149011612 is not a whole number"},
      {std::nan(""), std::nullopt, "Cannot convert NaN or infinite float to integer"},
      {-HUGE_VAL, std::nullopt, "Cannot convert NaN or infinite float to integer"},
  };
  for (const auto& c : cases) {
    std::optional<int32_t> got;
    auto log = captured_log([&] { got = parse_i32_from_float(c.x); });
    EXPECT_EQ(got, c.value) << c.x;
    // This text only labels a failure. It has six decimals, so the widened 0.1f shows up as
    // 0.100000.
    expect_log(log, kBasicTarget, c.warning, std::to_string(c.x));
  }
}

// Commas are dropped wherever they stand, so "1,5" is 15 and not 1.5. Numbers too large become
// infinity and numbers too small become 0, both without a warning. "0x10" and "nan(1)" must fail
// although the C function strtod accepts them, so it cannot simply take the parser's place.
TEST(LenientText, F64FromText) {
  struct Case {
    std::string text;
    std::optional<double> value;  // NaN compares by isnan
    std::string warning;
  };
  const std::vector<Case> cases = {
      {" 3.25 ", 3.25, ""},
      {"+4", 4.0, ""},
      {".5", 0.5, ""},
      {"5.", 5.0, ""},
      {"1e3", 1000.0, ""},
      {"-2.5E-1", -0.25, ""},
      {"NaN", std::nan(""), ""},
      {"-inf", -HUGE_VAL, ""},
      {"INFINITY", HUGE_VAL, ""},
      {"1e400", HUGE_VAL, ""},
      {"-1e400", -HUGE_VAL, ""},
      {"1e-400", 0.0, ""},
      {"1,234.5", 1234.5, ""},
      {"1,5", 15.0, ""},
      {"", std::nullopt, ""},
      {"NULL", std::nullopt, ""},
      {" \t ", std::nullopt, ""},
      {",", std::nullopt, "Could not parse string as number: ,"},
      {"12a", std::nullopt, "Could not parse string as number: 12a"},
      {"Null", std::nullopt, "Could not parse string as number: Null"},
      {".", std::nullopt, "Could not parse string as number: ."},
      {"0x10", std::nullopt, "Could not parse string as number: 0x10"},
      {"1_000", std::nullopt, "Could not parse string as number: 1_000"},
      {"1 000", std::nullopt, "Could not parse string as number: 1 000"},
      {"nan(1)", std::nullopt, "Could not parse string as number: nan(1)"},
  };
  for (const auto& c : cases) {
    std::optional<double> got;
    auto log = captured_log([&] { got = parse_f64_from_text(c.text); });
    // This has to be an ASSERT: the lines below read *c.value whenever got is filled, which is
    // valid only if both sides agree.
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
    // NaN is unequal to itself, so the plain comparison below would fail even on a correct result.
    if (got && std::isnan(*c.value)) {
      EXPECT_TRUE(std::isnan(*got)) << c.text;
    } else if (got) {
      // Exact equality works without a tolerance, because the finite values in the table, such as
      // 3.25 and 1234.5, have exact binary forms, and an infinity equals itself.
      EXPECT_EQ(*got, *c.value) << c.text;
    }
    expect_log(log, kBasicTarget, c.warning, c.text);
  }
}

// The words match in any mix of cases, but the null marker does not: "NULL" is quietly absent
// while "Null" is a failed parse with a warning. Of the numbers only the texts "1" and "0" count,
// so "1.0" and "2" fail.
TEST(LenientText, BoolFromText) {
  struct Case {
    std::string text;
    std::optional<bool> value;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {" Yes ", true, ""},  {"ON", true, ""},   {"T", true, ""},      {"1", true, ""},
      {"true", true, ""},   {"y", true, ""},    {"off", false, ""},   {"N", false, ""},
      {"0", false, ""},     {"FALSE", false, ""}, {"f", false, ""},   {"no", false, ""},
      {"NULL", std::nullopt, ""}, {"", std::nullopt, ""},
      {"2", std::nullopt, "Could not parse '2' as boolean"},
      {"1.0", std::nullopt, "Could not parse '1.0' as boolean"},
      {" maybe ", std::nullopt, "Could not parse 'maybe' as boolean"},
      {"Null", std::nullopt, "Could not parse 'Null' as boolean"},
  };
  for (const auto& c : cases) {
    std::optional<bool> got;
    auto log = captured_log([&] { got = parse_bool_from_text(c.text); });
    EXPECT_EQ(got, c.value) << c.text;
    expect_log(log, kBasicTarget, c.warning, c.text);
  }
}

TEST(LenientText, FloatAndDecimalTexts) {
  // The text has just enough digits to read back as the same double: 0.1 stays "0.1", while 0.1f
  // widened to a double needs "0.10000000149011612". Large and small numbers are spelled out
  // without an exponent.
  const std::vector<std::pair<double, std::string>> floats = {
      {2.0, "2"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {1e21, "1000000000000000000000"},
      {1.5e-7, "0.00000015"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {std::nan(""), "NaN"},
      {HUGE_VAL, "Infinity"},
      {-HUGE_VAL, "-Infinity"},
      {-123.456, "-123.456"},
  };
  // Comparing texts needs no special handling for NaN and also shows the sign of -0, which a
  // comparison of numbers would miss.
  for (const auto& [x, text] : floats) EXPECT_EQ(float_to_text(x), text);
  // A positive scale sets the point and keeps its zeros, so 5 at scale 2 is "0.05" and 0 is
  // "0.00". A negative scale appends zeros, so 12 at -2 is "1200", but 0 stays "0".
  const std::vector<std::tuple<__int128, int, std::string>> decimals = {
      {12345, 2, "123.45"}, {5, 2, "0.05"},   {-5, 2, "-0.05"},     {0, 2, "0.00"},
      {12, -2, "1200"},     {0, -2, "0"},     {500, 0, "500"},      {20200305, 0, "20200305"},
  };
  for (const auto& [v, scale, text] : decimals) EXPECT_EQ(decimal_text(v, scale), text);
}

// Several patterns can fit one text, so their order decides the date. Changing it changes results
// without an error: "03/05/2020" would turn from 5 March into 3 May.
TEST(LenientText, DateFromTextTriesThePatternsInOrder) {
  struct Case {
    std::string text;
    std::optional<std::string> value;
    // True means that no pattern fitted and the trimmed text comes back as it was, so value
    // repeats text there. Only a blank or null text gives no value.
    bool warns;
  };
  // Eight digits are tried year first, then day first, then month first: "01022020" has no month
  // 20 and so becomes 1 February, and "12312020" has no month 31 and so becomes 31 December. With
  // separators the month goes before the day. A two-digit 69 means 2069, where the POSIX rule for
  // %y gives 1969. Mixed separators and a time after the date are refused.
  const std::vector<Case> cases = {
      {" 2020-03-05 ", "2020-03-05", false},
      {"2020/3/5", "2020-03-05", false},
      {"2020.03.05", "2020-03-05", false},
      {"2020/03/05", "2020-03-05", false},
      {"2020.13.05", "2020.13.05", true},
      {"2020-03/05", "2020-03/05", true},
      {"03/05/2020", "2020-03-05", false},   // month first wins
      {"25/03/2020", "2020-03-25", false},   // no month 25: day first
      {"03-05-2020", "2020-03-05", false},
      {"25.03.2020", "2020-03-25", false},
      {"Mar 5, 2020", "2020-03-05", false},
      {"march 5, 2020", "2020-03-05", false},
      {"MARCH 05, 2020", "2020-03-05", false},
      {"5 March 2020", "2020-03-05", false},
      {"05 mar 2020", "2020-03-05", false},
      {"2020-Mar-05", "2020-03-05", false},
      {"2020 Mar 05", "2020-03-05", false},
      {"03/05/20", "2020-03-05", false},
      {"25/03/20", "2020-03-25", false},
      {"99-03-05", "1999-03-05", false},
      {"69-03-05", "2069-03-05", false},
      {"20-03-05", "2020-03-05", false},  // %Y takes four digits, so the two-digit year reads here
      {"20200305", "2020-03-05", false},
      {"01022020", "2020-02-01", false},
      {"12312020", "2020-12-31", false},
      {"2020-02-29", "2020-02-29", false},
      {"0001-01-01", "0001-01-01", false},
      {"2020-02-30", "2020-02-30", true},
      {"2019-02-29", "2019-02-29", true},
      {"2020-03-05T10:00:00", "2020-03-05T10:00:00", true},
      {"202003.05", "202003.05", true},
      {"2020-003-05", "2020-003-05", true},
      {"20200230", "20200230", true},
      {"2020305", "2020305", true},      // digits alone, but not eight of them
      {"202003050", "202003050", true},
      {"n/a", "n/a", true},
      {"null", std::nullopt, false},
      {"  ", std::nullopt, false},
  };
  for (const auto& c : cases) {
    std::optional<std::string> got;
    auto log = captured_log([&] { got = date_from_text(c.text); });
    EXPECT_EQ(got, c.value) << c.text;
    std::string trimmed(unicode::trim_white_space(c.text));
    // The warning is built here because it differs between cases only in the text it quotes. It
    // comes under the datetime target, not the basic one of the tests above.
    expect_log(log, kDatetimeTarget, c.warns ? "Could not parse date string: " + trimmed : "", c.text);
  }
}

// Three entry points with different ranges. Unix seconds must lie from 1 up to the last second of
// 2099. Plain integers are first tried as YYYYMMDD and then follow that same rule. Typed dates may
// be zero or negative, within the years 1 to 9999.
TEST(LenientText, DatesFromNumbers) {
  struct Case {
    const char* what;
    // A callable and not a finished result, so that the conversion runs inside the capture. Called
    // while the table is built, it would log before anything is listening.
    std::function<std::optional<std::string>()> convert;
    std::optional<std::string> value;
    std::string warning;
  };
  // 20201340 has no month 13, so it is read as seconds: divided by 86400 it gives 233 whole days,
  // which is 22 August 1970. 19360304 is a date, so it must not be read as seconds, which would
  // also land in 1970. Day -719162 is the first of year 1, so one day earlier fails.
  const std::vector<Case> cases = {
      {"second 1", [] { return date_from_unix_seconds(1); }, "1970-01-01", ""},
      {"one day", [] { return date_from_unix_seconds(86400); }, "1970-01-02", ""},
      {"last second", [] { return date_from_unix_seconds(4102444799); }, "2099-12-31", ""},
      {"zero", [] { return date_from_unix_seconds(0); }, std::nullopt,
       "Could not interpret integer 0 as date timestamp"},
      {"negative", [] { return date_from_unix_seconds(-1); }, std::nullopt,
       "Could not interpret integer -1 as date timestamp"},
      {"past 2099", [] { return date_from_unix_seconds(4102444800); }, std::nullopt,
       "Could not interpret integer 4102444800 as date timestamp"},
      // Plain integers: a YYYYMMDD date is that date, anything else seconds.
      {"yyyymmdd", [] { return date_from_integer(20200305); }, "2020-03-05", ""},
      {"yyyymmdd before 1970", [] { return date_from_integer(19360304); }, "1936-03-04", ""},
      {"eight digits, no date: seconds", [] { return date_from_integer(20201340); }, "1970-08-22", ""},
      {"seconds", [] { return date_from_integer(1552003200); }, "2019-03-08", ""},
      {"integer zero", [] { return date_from_integer(0); }, std::nullopt,
       "Could not interpret integer 0 as date timestamp"},
      // Typed dates: any year from 1 to 9999.
      {"typed 1950", [] { return date_from_epoch_seconds(-631152000); }, "1950-01-01", ""},
      {"typed epoch", [] { return date_from_epoch_seconds(0); }, "1970-01-01", ""},
      {"typed year 1", [] { return date_from_epoch_seconds(-719162LL * 86400); }, "0001-01-01", ""},
      {"typed 9999", [] { return date_from_epoch_seconds(2932896LL * 86400 + 86399); }, "9999-12-31", ""},
      {"typed year 0", [] { return date_from_epoch_seconds(-719163LL * 86400); }, std::nullopt,
       "Could not interpret integer -62135683200 as date timestamp"},
  };
  for (const auto& c : cases) {
    std::optional<std::string> got;
    auto log = captured_log([&] { got = c.convert(); });
    EXPECT_EQ(got, c.value) << c.what;
    expect_log(log, kDatetimeTarget, c.warning, c.what);
  }
}

// The level may silence the warnings but must not change the results: a bad integer stays absent,
// and a bad date still comes back as its text.
TEST(LenientText, WarningsFollowTheLogLevel) {
  log::install(log::Level::Error);
  std::optional<int32_t> i;
  std::optional<std::string> d;
  auto log = captured_log([&] {
    i = parse_i32_from_text("12a");
    d = date_from_text("n/a");
  });
  // The level outlasts this test, and the other tests here need their warnings to be written, so
  // it goes back to Info.
  log::install(log::Level::Info);
  EXPECT_EQ(log, "");
  EXPECT_FALSE(i.has_value());
  EXPECT_EQ(d, "n/a");
}

}  // namespace
}  // namespace plenrow::io::serde::deserializers
