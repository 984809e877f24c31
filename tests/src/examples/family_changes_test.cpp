/*
 * Checks how people are compared between the first and the last period of a BEF dataset, and the
 * parsing of ages that the age groups rest on. Rows are turned into records by dataset(), counted
 * by count_family_changes and, in the last tests, printed by format_family_changes. Changes and
 * moves need the same PNR in both periods, while the age groups look at the last period alone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "examples/custom_analysis.h"
#include "model/temporal/records.h"

namespace plenrow::examples {
namespace {

using model::temporal::LongitudinalDataset;
using registers::BefRecord;

// One person in one period. The same `pnr` in rows of two periods is what makes them one person
// over time.
struct Row {
  std::string period;
  std::string pnr;
  std::optional<int> family_type;
  std::optional<std::string> family_id;
  std::optional<int> kom;
  std::optional<std::string> age;
};

// Periods are listed apart from the rows, so a period can exist without any record in it.
LongitudinalDataset<BefRecord> dataset(const std::vector<std::string>& periods, const std::vector<Row>& rows) {
  LongitudinalDataset<BefRecord> bef(model::temporal::RegisterKind::Bef);
  for (const auto& p : periods) bef.add_time_period(p);
  for (const Row& r : rows) {
    BefRecord rec;
    rec.PNR = records::OptText(r.pnr);
    rec.FAMILIE_TYPE = r.family_type;
    rec.FAMILIE_ID = r.family_id;
    rec.KOM = r.kom;
    rec.ALDER = r.age;
    bef.add_record(r.period, std::move(rec));
  }
  return bef;
}

TEST(ParseAge, AcceptsAWholeSignedDecimalOnly) {
  struct Case {
    std::string text;
    std::optional<int> age;
  };
  // The whole text must be the number, so spaces, fractions and exponents are refused, and so is a
  // second sign. Both ends of the 32-bit int range are accepted and one step beyond gives no age.
  // The minimum is written as a subtraction because 2147483648 itself does not fit in an int.
  const Case cases[] = {
      {"89", 89},         {"+7", 7},          {"-5", -5},          {"007", 7},
      {"2147483647", 2147483647},             {"-2147483648", -2147483647 - 1},
      {"2147483648", {}}, {"-2147483649", {}}, {"99999999999999999999999", {}},
      {" 45", {}},        {"45 ", {}},        {"4.5", {}},         {"", {}},
      {"+", {}},          {"-", {}},          {"+-5", {}},         {"--5", {}},
      {"1e3", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_age(c.text), c.age);
  }
}

TEST(FamilyChanges, AgeGroupsOfTheLastPeriod) {
  struct Case {
    std::string age;
    int group;  // -1: counted apart, -2: not counted
  };
  // The groups follow division by ten that truncates toward zero, with 9 as the upper limit: 104
  // gives 10 and is held at 9, -9 gives 0, and -10 gives -1 and is counted apart. Text that
  // parse_age refuses is counted in neither place.
  const Case cases[] = {
      {"0", 0},   {"9", 0},    {"10", 1},  {"89", 8},   {"90", 9},          {"104", 9},
      {"+7", 0},  {"-5", 0},   {"-9", 0},  {"-10", -1}, {"-2147483648", -1}, {"2147483647", 9},
      {" 45", -2}, {"4.5", -2}, {"", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age);
    // The person is missing from 2020, so this also shows that an age counts without a record in
    // the first period.
    const FamilyChanges got = count_family_changes(dataset({"2020", "2021"}, {{"2021", "A", {}, {}, {}, c.age}}));
    std::array<std::size_t, 10> expected{};
    if (c.group >= 0) expected[static_cast<std::size_t>(c.group)] = 1;
    EXPECT_EQ(got.age_groups, expected);
    EXPECT_EQ(got.ages_below_groups, c.group == -1 ? 1u : 0u);
  }
}

TEST(FamilyChanges, ComparesOnlyTheFirstAndLastPeriods) {
  const FamilyChanges c = count_family_changes(dataset(
      {"2019", "2020", "2021"},
      {
          // Changes only through the middle period: no change.
          {"2019", "A", 1, "F1", 101, "30"},
          {"2020", "A", 2, "F2", 147, "31"},
          {"2021", "A", 1, "F1", 101, "32"},
          // In the first period only: counts nowhere, not even in the ages.
          {"2019", "B", 1, "F1", 101, "40"},
          // Only in the last period: its age counts.
          {"2021", "C", 3, "F3", 147, "50"},
      }));
  EXPECT_EQ(c.first_period, "2019");
  EXPECT_EQ(c.last_period, "2021");
  // Only A has a record in both 2019 and 2021; B and C have one each.
  EXPECT_EQ(c.in_both, 1u);
  EXPECT_EQ(c.changed_family_type, 0u);
  EXPECT_EQ(c.changed_family_id, 0u);
  EXPECT_EQ(c.moves_from_copenhagen, (std::array<std::size_t, 4>{}));
  // Age 32 of A falls in group 3 and age 50 of C in group 5. Group 4 stays empty because B, aged
  // 40, is gone by 2021.
  EXPECT_EQ(c.age_groups, (std::array<std::size_t, 10>{0, 0, 0, 1, 0, 1, 0, 0, 0, 0}));
}

TEST(FamilyChanges, ChangesCountOnlyBetweenTwoPresentValues) {
  const FamilyChanges c = count_family_changes(dataset(
      {"2020", "2021"},
      {
          {"2020", "A", 1, "F1", 101, {}},
          {"2021", "A", 2, "F2", 147, {}},
          // FAMILIE_TYPE absent in the last period, FAMILIE_ID absent first.
          {"2020", "B", 1, {}, 147, {}},
          {"2021", "B", {}, "F9", 101, {}},
          // Ids compare exactly.
          {"2020", "C", 4, "f1", 101, {}},
          {"2021", "C", 4, "F1", 185, {}},
          {"2020", "D", 4, "F1", 101, {}},
          {"2021", "D", 4, "F1", {}, {}},
          {"2020", "E", 4, "F1", {}, {}},
          {"2021", "E", 4, "F1", 151, {}},
      }));
  EXPECT_EQ(c.in_both, 5u);
  EXPECT_EQ(c.changed_family_type, 1u);
  // One change, by A, among five people in both periods: 1 / 5 = 20%. B stays in the divisor
  // although the last family type is absent.
  EXPECT_DOUBLE_EQ(c.changed_family_type_percent(), 20.0);
  // A and C. The ids of C differ only in case, and B has no id to compare with in the first
  // period.
  EXPECT_EQ(c.changed_family_id, 2u);
  // 101 -> 147 and 101 -> 185 count; 147 -> 101, 101 -> absent, absent -> 151 not.
  EXPECT_EQ(c.moves_from_copenhagen, (std::array<std::size_t, 4>{1, 0, 0, 1}));
}

// B has no family type in 2021, which is not a change but still counts in the divisor, so the
// result is 1 / 2 = 50.0% and not 100.0%.
TEST(FamilyChanges, HalfOfTwoPersonsChangedFamilyType) {
  const FamilyChanges c = count_family_changes(dataset(
      {"2020", "2021"},
      {{"2020", "A", 1, {}, {}, {}}, {"2021", "A", 2, {}, {}, {}}, {"2020", "B", 1, {}, {}, {}},
       {"2021", "B", {}, {}, {}, {}}}));
  EXPECT_TRUE(format_family_changes(c).starts_with(
      "Family structure changes between 2020 and 2021:\n  - 50.0% of people changed family type\n"));
}

TEST(FamilyChanges, ReportWithNobodyInBothPeriodsPrintsEveryLine) {
  // The two records belong to different people, so 101 followed by 147 is no move. With nobody in
  // both periods the percentage has a divisor of zero and must still print as 0.0%. Neither person
  // has an age, so the age groups stay at zero too.
  const FamilyChanges c =
      count_family_changes(dataset({"2020", "2021"}, {{"2020", "A", 1, {}, 101, {}}, {"2021", "B", 2, {}, 147, {}}}));
  EXPECT_EQ(format_family_changes(c),
            "Family structure changes between 2020 and 2021:\n"
            "  - 0.0% of people changed family type\n"
            "  - 0 people changed family ID\n"
            "\nMunicipality transitions between 2020 and 2021:\n"
            "  - From Copenhagen (101) to municipality 147: 0 people\n"
            "  - From Copenhagen (101) to municipality 151: 0 people\n"
            "  - From Copenhagen (101) to municipality 153: 0 people\n"
            "  - From Copenhagen (101) to municipality 185: 0 people\n"
            "\nAge distribution in period 2021:\n"
            "  - Age 0-9: 0 people\n"
            "  - Age 10-19: 0 people\n"
            "  - Age 20-29: 0 people\n"
            "  - Age 30-39: 0 people\n"
            "  - Age 40-49: 0 people\n"
            "  - Age 50-59: 0 people\n"
            "  - Age 60-69: 0 people\n"
            "  - Age 70-79: 0 people\n"
            "  - Age 80-89: 0 people\n"
            "  - Age 90+: 0 people\n");
}

}  // namespace
}  // namespace plenrow::examples
