/*
 * Pins down how a time period is parsed from text, printed and matched against a list of period
 * keys, and how register kinds map to names and directory names. Most tests run a table of cases
 * through one loop, with SCOPED_TRACE naming the failing row in the parse and match tests. Parsing
 * and matching report failure through their return value, so those tables hold an optional
 * expected result.
 */
#include "model/temporal/period.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace plenrow::model::temporal {
namespace {

// When period is empty, error must equal the complete error text; otherwise error is not looked
// at.
struct ParseCase {
  std::string text;
  std::optional<TimePeriod> period;  // expected period, or none for an error
  std::string error;
};

TEST(TimePeriodTest, Parse) {
  // The length in bytes picks the form: four are a year, six are a year of four and a month of
  // two. Each part may start with one plus sign, so "+20212" splits into "+202" and "12" and gives
  // year 202, month 12. Spaces are not trimmed and a minus sign is refused.
  const ParseCase cases[] = {
      {"2020", TimePeriod{2020, std::nullopt}, ""},
      {"+202", TimePeriod{202, std::nullopt}, ""},
      {"0000", TimePeriod{0, std::nullopt}, ""},
      {"202003", TimePeriod{2020, 3}, ""},
      {"2020+3", TimePeriod{2020, 3}, ""},
      {"+20212", TimePeriod{202, 12}, ""},
      {"-202", std::nullopt, "Invalid year: -202"},
      {"20a0", std::nullopt, "Invalid year: 20a0"},
      {" 202", std::nullopt, "Invalid year:  202"},
      {"++20", std::nullopt, "Invalid year: ++20"},
      {"202013", std::nullopt, "Month out of range (1-12): 13"},
      {"202000", std::nullopt, "Month out of range (1-12): 0"},
      {"2020-1", std::nullopt, "Invalid month part: -1"},
      {"2020+ ", std::nullopt, "Invalid month part: + "},
      {"20x003", std::nullopt, "Invalid year part: 20x0"},
      {"20x0ab", std::nullopt, "Invalid year part: 20x0"},  // year part is judged first
      {"20201", std::nullopt, "Invalid format, expected YYYYMM or YYYY: 20201"},
      {"2020010", std::nullopt, "Invalid format, expected YYYYMM or YYYY: 2020010"},
      {"", std::nullopt, "Invalid format, expected YYYYMM or YYYY: "},
      // "20" then "é" (two bytes) then "01": the fifth byte continues the
      // character begun in the year part.
      {"202\xc3\xa9" "1", std::nullopt, "Invalid year part: 202\xc3"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = TimePeriod::parse(c.text);
    if (c.period) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(*result, *c.period);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

TEST(TimePeriodTest, Text) {
  EXPECT_EQ((TimePeriod{2020, std::nullopt}.to_string()), "2020");
  EXPECT_EQ((TimePeriod{2020, 3}.to_string()), "202003");
  // The year is not padded but the month is, to two digits: year 5, month 1 gives "501". Text for
  // a year below 1000 is therefore shorter than the YYYY or YYYYMM that parse expects.
  EXPECT_EQ((TimePeriod{7, std::nullopt}.to_string()), "7");
  EXPECT_EQ((TimePeriod{5, 1}.to_string()), "501");
  EXPECT_EQ((TimePeriod{2020, 12}.to_string()), "202012");
}

struct MatchCase {
  std::string name;
  TimePeriod period;
  std::vector<std::string> keys;
  std::optional<std::string> expected;
};

TEST(TimePeriodTest, MatchKey) {
  // A year takes the first key in list order that begins with its text: 202 gives "202", which
  // begins "2020", and 0 gives "0", which begins "0999". A month looks for its own key and then
  // for its year, so 2020 month 3 tries "202003" and then "2020".
  const MatchCase cases[] = {
      {"year finds its earliest month", {2020, std::nullopt}, {"2019", "202001", "202002"}, "202001"},
      {"year finds itself before months", {2020, std::nullopt}, {"2020", "202001"}, "2020"},
      {"month falls back to its year", {2020, 3}, {"2020", "2021"}, "2020"},
      {"month never falls back to another month", {2020, 3}, {"202001", "202002"}, std::nullopt},
      {"month finds itself", {2020, 3}, {"2020", "202003"}, "202003"},
      {"year is a byte-wise prefix", {202, std::nullopt}, {"2020"}, "2020"},
      {"year 0 matches only keys beginning with 0", {0, std::nullopt}, {"2020", "0999"}, "0999"},
      {"year 0 against usual keys", {0, std::nullopt}, {"2019", "202001"}, std::nullopt},
      {"no nearest earlier year", {2022, std::nullopt}, {"2020", "2021"}, std::nullopt},
      {"empty key list, year", {2020, std::nullopt}, {}, std::nullopt},
      {"empty key list, month", {2020, 1}, {}, std::nullopt},
      {"prefix scan keeps list order", {2020, std::nullopt}, {"202005", "202001"}, "202005"},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = c.period.match_key(c.keys);
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    if (found) {
      EXPECT_EQ(*found, *c.expected);
      // The view refers into the key list itself.
      bool inside = false;
      // Comparing data pointers tells a view into c.keys from one into a copy, which would pass
      // the text comparison above.
      for (const std::string& key : c.keys) inside |= (found->data() == key.data());
      EXPECT_TRUE(inside);
    }
  }
}

TEST(RegisterKindTest, NamesAndDirectories) {
  struct Case {
    RegisterKind kind;
    std::string_view text;
    std::string_view dir;
  };
  const Case cases[] = {
      {RegisterKind::Bef, "Bef", "bef"},
      {RegisterKind::VNDS, "VNDS", "vnds"},
      {RegisterKind::LprAdm, "LprAdm", "lpr_adm"},
      {RegisterKind::LprDiag, "LprDiag", "lpr_diag"},
      {RegisterKind::Lpr3Kontakter, "Lpr3Kontakter", "lpr3_kontakter"},
      {RegisterKind::Lpr3Diagnoser, "Lpr3Diagnoser", "lpr3_diagnoser"},
      {RegisterKind::MORBARNFORLOEB, "MORBARNFORLOEB", "morbarnforloeb"},
      {RegisterKind::DODSAASG, "DODSAASG", "dodsaasg"},
      {RegisterKind::FAIK, "FAIK", "faik"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_string(c.kind), c.text);
    EXPECT_EQ(dir_name(c.kind), c.dir);
  }
  // Fixes the numeric value, so a change to the enum that renumbers FAIK shows up here.
  EXPECT_EQ(static_cast<int>(RegisterKind::FAIK), 18);
  EXPECT_EQ(sizeof(RegisterKind), 1u);
}

TEST(RegisterKindTest, FormatList) {
  const std::vector<RegisterKind> three = {RegisterKind::Bef, RegisterKind::VNDS, RegisterKind::IND};
  EXPECT_EQ(format_list(three), "[Bef, VNDS, IND]");
  // The second argument puts each kind on its own line, indented by four spaces and with a comma
  // after the last one too; an empty list stays "[]" either way.
  EXPECT_EQ(format_list(three, true), "[\n    Bef,\n    VNDS,\n    IND,\n]");
  EXPECT_EQ(format_list({}), "[]");
  EXPECT_EQ(format_list({}, true), "[]");
  const std::vector<RegisterKind> twice = {RegisterKind::Bef, RegisterKind::Bef};
  EXPECT_EQ(format_list(twice), "[Bef, Bef]");
}

}  // namespace
}  // namespace plenrow::model::temporal
