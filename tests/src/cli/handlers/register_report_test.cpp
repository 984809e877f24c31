/*
 * Compares the exact text of register reports with strings written out in full, on small datasets
 * built in memory. The RegisterVariables specialization supplies the parts that depend on the
 * record type, namely the change count and the sample person's value lists. It stands ahead of the
 * tests because C++ wants a specialization declared before the first use that would instantiate
 * the template. Case tables pass periods and rows to make(), and a loop hands each resulting
 * dataset to the formatter and reports failures under the case name.
 */
#include "cli/handlers/register_report.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/test_records.h"

namespace plenrow::cli::handlers {

using model::temporal::LongitudinalDataset;
using model::temporal::PersonTimeline;
using model::temporal::testing::TestRecord;

// Variables of the test register: KOM counted and shown, INCOME shown.
template <>
struct RegisterVariables<TestRecord> {
  // The text opens with a newline, so the block brings its own blank line, and the expected
  // strings below start with "\n". Only the two periods passed in are compared.
  static void change_counts(std::string& out, const LongitudinalDataset<TestRecord>& ds, std::string_view first,
                            std::string_view last) {
    out += fmt::format("\nKOM changed between {} and {}: {}\n", first, last,
                       model::temporal::count_value_changed(ds, first, last, [](const TestRecord& r) { return r.KOM; }));
  }
  // Each call pairs a getter with a line formatter. The header is passed separately from the
  // lines, and it is printed even if no value is present.
  static void sample_changes(std::string& out, const PersonTimeline<TestRecord>& t) {
    append_value_changes(out, t, "KOM changes:\n", [](const TestRecord& r) { return r.KOM; },
                         [](std::string_view p, int v) { return fmt::format("  {} - KOM: {}\n", p, v); });
    // Incomes go through fixed2, so 250000.125 is expected as 250000.12 and a NaN as the text
    // "NaN".
    append_value_changes(out, t, "Income changes:\n", [](const TestRecord& r) { return r.INCOME; },
                         [](std::string_view p, double v) { return fmt::format("  {} - INCOME: {}\n", p, fixed2(v)); });
  }
};

namespace {

using Dataset = LongitudinalDataset<TestRecord>;

// income has a default so that rows about KOM alone can stop after three values. A null pnr stands
// for a record without a person number.
struct Row {
  const char* period;
  const char* pnr;
  std::optional<int> kom;
  std::optional<double> income = std::nullopt;
};

Dataset make(std::vector<std::string> periods, std::vector<Row> rows) {
  Dataset ds(model::temporal::RegisterKind::Bef);
  // Periods are registered before any row, so one without records is still reported, like 2021
  // with 0 persons.
  for (const auto& p : periods) ds.add_time_period(p);
  for (const Row& r : rows) {
    TestRecord rec;
    // The test is needed because a string must not be assigned from a null pointer. Such a record
    // still enters its period but counts as no person.
    if (r.pnr) rec.PNR = r.pnr;
    rec.KOM = r.kom;
    rec.INCOME = r.income;
    ds.add_record(r.period, rec);
  }
  return ds;
}

TEST(RegisterReportTest, Summary) {
  struct Case {
    std::string name;
    Dataset ds;
    std::string expected;
  };
  // A has records in two periods and B in one, so the header expects 2 persons while the period
  // lines add up to 3.
  Case cases[] = {
      {"empty", make({}, {}), "Dataset contains 0 time periods with 0 unique persons\n\nTime periods in dataset:\n"},
      {"a person counted once overall and once per period",
       make({"2019", "2020", "2021"}, {{"2019", "A", 1}, {"2020", "A", 1}, {"2020", "B", 1}}),
       "Dataset contains 3 time periods with 2 unique persons\n\nTime periods in dataset:\n"
       "  2019 - 1 persons\n  2020 - 2 persons\n  2021 - 0 persons\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_dataset_summary(c.ds), c.expected);
  }
}

TEST(RegisterReportTest, ChangeStatistics) {
  struct Case {
    std::string name;
    Dataset ds;
    ReportDepth depth;
    std::string expected;
  };
  // In the five-person case both counts are 1 but for different people: B goes from 1 to 3, and A
  // alone has a record in all three periods. The last case shows that a sample person need not be
  // in every period, as A appears only in 2019.
  Case cases[] = {
      {"one period prints nothing", make({"2020"}, {{"2020", "A", 1}}), ReportDepth::Detailed, ""},
      {"summary prints nothing", make({"2019", "2020"}, {{"2019", "A", 1}, {"2020", "A", 2}}), ReportDepth::Summary,
       ""},
      {"only first and last period count; A B A is no change",
       make({"2019", "2020", "2021"},
            {{"2019", "A", 1}, {"2020", "A", 2}, {"2021", "A", 1},      // back to 1: not counted
             {"2019", "B", 1}, {"2021", "B", 3},                        // changed: counted
             {"2019", "C", 1}, {"2020", "C", 5},                        // no record in 2021
             {"2019", "D", std::nullopt}, {"2021", "D", 4},             // absent in first
             {"2020", "E", 1}, {"2021", "E", 2}}),                      // no record in 2019
       ReportDepth::Sample,
       "\nKOM changed between 2019 and 2021: 1\n\nPeople present in all 3 time periods: 1\n"},
      {"no persons: zero counts and no sample block", make({"2019", "2020"}, {{"2019", nullptr, 1}}),
       ReportDepth::Detailed, "\nKOM changed between 2019 and 2020: 0\n\nPeople present in all 2 time periods: 0\n"},
      {"detailed adds the sample person",
       make({"2019", "2020", "2021"},
            {{"2019", "A", 1, 100.0}, {"2020", "A", 2, std::numeric_limits<double>::quiet_NaN()},
             {"2021", "A", 1, 250000.125}}),
       ReportDepth::Detailed,
       "\nKOM changed between 2019 and 2021: 0\n\nPeople present in all 3 time periods: 1\n"
       "\nSample person timeline for PNR A\nTime periods: [\"2019\", \"2020\", \"2021\"]\n"
       "KOM changes:\n  2019 - KOM: 1\n  2020 - KOM: 2\n  2021 - KOM: 1\n"
       "Income changes:\n  2019 - INCOME: 100.00\n  2020 - INCOME: NaN\n  2021 - INCOME: 250000.12\n"},
      {"sample person without values gets the headers only",
       make({"2019", "2020"}, {{"2019", "A", std::nullopt}}), ReportDepth::Detailed,
       "\nKOM changed between 2019 and 2020: 0\n\nPeople present in all 2 time periods: 0\n"
       "\nSample person timeline for PNR A\nTime periods: [\"2019\"]\nKOM changes:\nIncome changes:\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_change_statistics(c.ds, c.depth), c.expected);
  }
}

TEST(RegisterReportTest, DebugList) {
  EXPECT_EQ(debug_list(std::vector<std::string>{}), "[]");
  // A C++ hex escape swallows all hex digits after it, so \x01 is kept at the end of its literal.
  EXPECT_EQ(debug_list(std::vector<std::string>{"2019", "a\"b\\c", "x\ty\x01"}), "[\"2019\", \"a\\\"b\\\\c\", \"x\\ty\\u{1}\"]");
}

TEST(RegisterReportTest, Fixed2) {
  EXPECT_EQ(fixed2(0.125), "0.12");  // ties to even on the exact value
  // Also an exact tie, between 0.37 and 0.38; the even last digit is now the upper one.
  EXPECT_EQ(fixed2(0.375), "0.38");
  EXPECT_EQ(fixed2(2.675), "2.67");  // 2.67499999... in binary
  EXPECT_EQ(fixed2(500000.0), "500000.00");
  EXPECT_EQ(fixed2(-1.5), "-1.50");
  // The sign of a NaN must not show in the text.
  EXPECT_EQ(fixed2(-std::numeric_limits<double>::quiet_NaN()), "NaN");
}

}  // namespace
}  // namespace plenrow::cli::handlers
