/*
 * Checks how two groups of matched children are summarised, compared and printed. Values or
 * category texts become a VariableStatistics. Two of these, or two raw value lists, give a
 * standardized mean difference (SMD), and the formatters turn summaries and SMDs into table cells,
 * detail blocks, verdicts and a whole report. Most tests run a local table of cases through one
 * function, and the characteristics tests build matched sets by hand and follow them through the
 * full computation. The recurring theme is degenerate input: empty groups, single values, no
 * spread, missing entries and disjoint categories each have a fixed result.
 */
#include "domain/study/baseline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plenrow::domain::study {
namespace {

using namespace std::chrono;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Equal, with NaN equal to NaN and infinities to themselves.
void expect_same(double actual, double expected, const std::string& what) {
  // NaN compares unequal to everything, itself included, so it needs its own branch before any
  // comparison is tried.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual;
  } else if (std::isinf(expected)) {
    // Infinity minus infinity is NaN, so a tolerance on the difference says nothing here. Plain
    // equality also checks the sign, which tells cases far above controls from cases far below.
    EXPECT_EQ(actual, expected) << what;
  } else {
    EXPECT_NEAR(actual, expected, 1e-9) << what;
  }
}

// The spread is the sample standard deviation, with n - 1 as divisor: {1, 2, 3, 10} has mean 4 and
// squared deviations 9 + 4 + 1 + 36 = 50, so sqrt(50 / 3). An even count takes the median halfway
// between the middle pair, (2 + 3) / 2 = 2.5, and {5, 1, 3} shows that the input need not be
// sorted.
TEST(VariableStatisticsTest, NumericSummary) {
  struct Case {
    std::vector<double> values;
    // An empty optional means that there was nothing to summarise. A single value is different:
    // its std_dev is present but holds NaN, because the divisor n - 1 is 0.
    std::optional<double> mean, std_dev, median;
  };
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt, std::nullopt},
      {{5}, 5, kNaN, 5},
      {{1, 2, 3, 10}, 4, std::sqrt(50.0 / 3.0), 2.5},
      {{5, 1, 3}, 3, 2, 3},
      {{2010, 2012}, 2011, std::sqrt(2.0), 2011},
  };
  for (const auto& t : cases) {
    auto stats = VariableStatistics::from_values(t.values);
    const std::string what = "n=" + std::to_string(t.values.size());
    EXPECT_EQ(stats.count, t.values.size()) << what;
    EXPECT_EQ(stats.missing, 0u);
    EXPECT_FALSE(stats.distribution);
    // Stops the test here on a mismatch, since the lines below dereference the optional.
    ASSERT_EQ(stats.mean.has_value(), t.mean.has_value()) << what;
    if (!t.mean) {
      // The optionals are tested for presence, not for value, so a stored 0 would count as present
      // and fail the check.
      EXPECT_FALSE(stats.std_dev || stats.median) << what;
      continue;
    }
    expect_same(*stats.mean, *t.mean, what + " mean");
    expect_same(*stats.std_dev, *t.std_dev, what + " std_dev");
    expect_same(*stats.median, *t.median, what + " median");
  }
}

// The second argument is the size of the whole group, counting members without a category. With 3
// texts out of 5 the missing count is 5 - 3 = 2, and count covers just the texts present.
TEST(VariableStatisticsTest, CategoricalSummaryCountsTheMissing) {
  std::vector<std::string> texts = {"1", "2", "1"};
  auto stats = VariableStatistics::from_categories(texts, 5);
  EXPECT_EQ(stats.count, 3u);
  EXPECT_EQ(stats.missing, 2u);
  EXPECT_FALSE(stats.mean || stats.std_dev || stats.median);
  ASSERT_TRUE(stats.distribution);
  // Comparing unordered maps ignores iteration order, so the check does not depend on hashing.
  EXPECT_EQ(*stats.distribution, (std::unordered_map<std::string, std::size_t>{{"1", 2}, {"2", 1}}));
}

// The difference is signed, cases minus controls, and is divided by the root of the averaged
// variances. For {1, 3} against {0, 2} the means are 2 and 1 and both variances are 2, giving 1 /
// sqrt((2 + 2) / 2). Without spread the result is 0 for equal means and a signed infinity
// otherwise. A single value has a NaN variance that carries through to the result, while an empty
// group gives 0 instead.
TEST(BaselineSmdTest, NumericStandardizedMeanDifference) {
  struct Case {
    const char* name;
    std::vector<double> cases, controls;
    double smd;
  };
  const Case cases[] = {
      {"same means, pooled sd 1", {2010, 2012}, {2011, 2011}, 0},
      {"ordinary", {1, 3}, {0, 2}, 1 / std::sqrt(2.0)},
      {"cases lower", {0, 2}, {1, 3}, -1 / std::sqrt(2.0)},
      // No spread in either group but different means: completely separated.
      {"no spread, means differ", {2010, 2010}, {2011, 2011}, -kInf},
      {"no spread, cases higher", {2012, 2012}, {2011, 2011}, kInf},
      {"no spread, same means", {2011, 2011}, {2011, 2011}, 0},
      {"a single case", {2010}, {2011, 2012}, kNaN},
      {"no control values", {2010, 2011}, {}, 0},
      {"no case values", {}, {2010, 2011}, 0},
  };
  for (const auto& t : cases) expect_same(numeric_smd(t.cases, t.controls), t.smd, t.name);
}

// Passes the number of texts as the group size, so nothing is counted as missing.
VariableStatistics categories(std::vector<std::string> texts) {
  return VariableStatistics::from_categories(texts, texts.size());
}

// Unlike the numeric form, this difference has no sign: swapping the groups in the two-category
// rows leaves the result unchanged. The three-category row averages the two groups' covariance
// matrices. Over B and C that gives variances 0.21875 and 0.1875 and covariance -0.09375, so the
// determinant is 0.21875 * 0.1875 - 0.09375 squared = 0.0322265625. Groups without a shared
// category are infinitely far apart, and identical shares give 0 even when a lone category leaves
// no variance to divide by.
TEST(BaselineSmdTest, CategoricalStandardizedDifference) {
  struct Case {
    const char* name;
    std::vector<std::string> cases, controls;
    double smd;
  };
  const Case cases[] = {
      // Two categories: |p1 - p2| / sqrt((p1(1-p1) + p2(1-p2)) / 2).
      {"two categories", {"1", "1", "1", "2"}, {"1", "2"}, 0.25 / std::sqrt((0.1875 + 0.25) / 2)},
      {"two categories, other way", {"1", "2"}, {"1", "1", "1", "2"}, 0.25 / std::sqrt((0.1875 + 0.25) / 2)},
      // Three categories, shares (.5, .25, .25) against (.25, .5, .25):
      // d' S^-1 d with d = (-.25, 0) over the second and third category.
      {"three categories", {"A", "A", "B", "C"}, {"A", "B", "B", "C"}, std::sqrt(0.0625 * 0.1875 / 0.0322265625)},
      {"same shares", {"1", "2"}, {"2", "2", "1", "1"}, 0},
      {"one category in both", {"1", "1"}, {"1"}, 0},
      {"no category in common", {"1", "1"}, {"2"}, kInf},
      {"no category in common, several", {"1", "2"}, {"3", "4"}, kInf},
      {"no case values", {}, {"1", "2"}, 0},
  };
  for (const auto& t : cases) expect_same(categorical_smd(categories(t.cases), categories(t.controls)), t.smd, t.name);
}

// The birth date is also passed as the last field, the index date, so a test that needs another
// index date has to set it afterwards.
MatchingCandidate control(Date birth, std::optional<Date> mother, std::optional<Date> father,
                          std::optional<std::string> arrangement, std::string pnr = "k") {
  return MatchingCandidate{std::move(pnr), "f" + pnr, std::move(arrangement), birth, mother, father, birth};
}

MatchedCase matched(Date birth, std::optional<Date> mother, std::optional<Date> father,
                    std::optional<std::string> arrangement, std::vector<MatchingCandidate> controls) {
  MatchedCase m;
  m.case_ = MatchingCase{"c", "SCD_CASE_x", "fc", std::move(arrangement), birth, mother, father, birth};
  m.controls = std::move(controls);
  // Read from the member, because the parameter has been moved from on the line before.
  m.controls_found = m.controls.size();
  return m;
}

std::vector<std::string> names_of(const std::vector<BaselineVariable>& variables) {
  std::vector<std::string> names;
  for (const auto& v : variables) names.push_back(v.name);
  return names;
}

// A characteristic is listed when at least one side has a value for it, in the order birth year,
// mother, father, arrangement. Here nobody has a mother, so that row is dropped and the father
// moves up to index 1.
TEST(BaselineCharacteristicsTest, GroupsAndCharacteristics) {
  EXPECT_TRUE(compute_baseline_characteristics({}).empty());

  // Parents only on the controls' side: the father's row is listed with an
  // empty case summary; nobody has a mother.
  const Date mother = 1980y / January / 1;
  // One control object is placed in two matched sets, which shows that controls are counted per
  // draw and not per person.
  const auto shared = control(2010y / January / 1, std::nullopt, 1979y / January / 1, "1", "shared");
  std::vector<MatchedCase> matches = {
      matched(2010y / January / 1, std::nullopt, std::nullopt, "1", {shared}),
      matched(2012y / January / 1, std::nullopt, std::nullopt, std::nullopt,
              {shared, control(2011y / January / 1, std::nullopt, std::nullopt, "2")}),
      matched(2011y / January / 1, std::nullopt, std::nullopt, "2", {}),
  };
  auto variables = compute_baseline_characteristics(matches);
  EXPECT_EQ(names_of(variables),
            (std::vector<std::string>{"Child Birth Year", "Father Age at Child Birth", "Family Arrangement"}));
  const auto& year = variables[0];
  EXPECT_EQ(year.case_stats.count, 3u);
  EXPECT_EQ(year.control_stats.count, 3u) << "a control drawn twice counts twice";
  // The birth years 2010, 2012 and 2011 average to exactly 2011, so plain equality holds.
  EXPECT_EQ(*year.case_stats.mean, 2011);
  const auto& father = variables[1];
  EXPECT_EQ(father.case_stats.count, 0u);
  EXPECT_FALSE(father.case_stats.mean);
  // The cases have no father at all, and an SMD with one empty group is 0, so this 0 does not show
  // that the groups agree.
  EXPECT_EQ(father.smd, 0);
  EXPECT_EQ(father.control_stats.count, 2u);
  // The shared control is the only one with a father and counts twice, so the mean is that one
  // age. From 1 January 1979 to 1 January 2010 there are 31 * 365 + 8 leap days = 11323 days,
  // turned into years by dividing by 365.25.
  EXPECT_DOUBLE_EQ(*father.control_stats.mean, 11323 / 365.25);
  const auto& arrangement = variables[2];
  EXPECT_EQ(arrangement.case_stats.count, 2u);
  // The second case has no arrangement. It is reported as missing and leaves the count at 2 of 3
  // cases.
  EXPECT_EQ(arrangement.case_stats.missing, 1u);
  EXPECT_EQ(arrangement.control_stats.count, 3u);
  EXPECT_EQ(arrangement.control_stats.missing, 0u);

  // A mother born 1 January 1980, a child 1 January 2010: 10958 days.
  auto with_mother = compute_baseline_characteristics(std::vector<MatchedCase>{
      matched(2010y / January / 1, mother, std::nullopt, "1", {control(2010y / January / 1, mother, std::nullopt, "1")})});
  ASSERT_EQ(names_of(with_mother)[1], "Mother Age at Child Birth");
  EXPECT_DOUBLE_EQ(*with_mother[1].case_stats.mean, 10958 / 365.25);
  // One matched case with one control: the spreads and the SMD are not numbers.
  EXPECT_TRUE(std::isnan(with_mother[0].smd));
  // The optional is filled and holds NaN, so it can be dereferenced even for a group of one.
  EXPECT_TRUE(std::isnan(*with_mother[0].case_stats.std_dev));
}

// Each case has arrangement "1" and each control "2", so the groups share no category and the SMD
// is infinite. The row must still appear with that value, even though arrangement can also serve
// as a matching criterion.
TEST(BaselineCharacteristicsTest, FamilyArrangementIsComparedNotAssumedBalanced) {
  std::vector<MatchedCase> matches = {
      matched(2010y / January / 1, std::nullopt, std::nullopt, "1",
              {control(2010y / January / 2, std::nullopt, std::nullopt, "2"),
               control(2010y / January / 3, std::nullopt, std::nullopt, "2")}),
      matched(2010y / February / 1, std::nullopt, std::nullopt, "1",
              {control(2010y / February / 2, std::nullopt, std::nullopt, "2")}),
  };
  auto variables = compute_baseline_characteristics(matches);
  ASSERT_EQ(variables.back().name, "Family Arrangement");
  EXPECT_EQ(variables.back().smd, kInf);
  EXPECT_EQ(balance_verdict(variables.back().smd), "⚠️  SUBSTANTIAL IMBALANCE detected (SMD > 0.2)");
}

// A numeric cell shows mean and spread to one decimal, and a categorical cell shows the most
// frequent category with its share. In the list of eight, "1" occurs 5 times, so the cell reads 5
// / 8 = 62.5%. On a tie the smaller text wins, which keeps the output independent of hash order.
TEST(BaselineReportTest, GroupCell) {
  VariableStatistics numeric;
  numeric.count = 2;
  numeric.mean = 2011;
  numeric.std_dev = 0.707;
  VariableStatistics single = VariableStatistics::from_values(std::vector<double>{5});
  // The std_dev is left empty on purpose: an absent spread prints as 0.0, whereas a present NaN
  // prints as NaN.
  VariableStatistics no_spread;
  no_spread.count = 1;
  no_spread.mean = 3;
  std::vector<std::string> eight = {"1", "2", "1", "1", "3", "1", "2", "1"};
  struct Case {
    const char* name;
    VariableStatistics stats;
    std::string cell;
  };
  const Case cases[] = {
      {"mean and spread", numeric, "2011.0 (±0.7)"},
      {"single value", single, "5.0 (±NaN)"},
      {"mean without spread", no_spread, "3.0 (±0.0)"},
      {"most frequent category", VariableStatistics::from_categories(eight, 8), "1:62.5%"},
      {"tie goes to the first in text order",
       VariableStatistics::from_categories(std::vector<std::string>{"b", "a"}, 2), "a:50.0%"},
      {"no numeric values", VariableStatistics::from_values({}), "N=0"},
      {"no categories", VariableStatistics::from_categories({}, 3), "N=0"},
  };
  for (const auto& t : cases) EXPECT_EQ(format_group_cell(t.stats), t.cell) << t.name;
}

// The Missing line is printed only when something is missing, and percentages are taken over the
// values present: one "X" in a group of 3 is 100.0% with 2 missing. An empty categorical summary
// still prints its Distribution heading, while an empty numeric one stops after the count. That
// heading is what tells the two kinds apart.
TEST(BaselineReportTest, VariableDetails) {
  struct Case {
    const char* name;
    VariableStatistics stats;
    std::string text;
  };
  const Case cases[] = {
      {"empty numeric", VariableStatistics::from_values({}), "Cases:\n  Count: 0\n"},
      {"single value", VariableStatistics::from_values(std::vector<double>{2010}),
       "Cases:\n  Count: 1\n  Mean: 2010.00\n  Std Dev: NaN\n  Median: 2010.00\n"},
      {"two of three missing", VariableStatistics::from_categories(std::vector<std::string>{"X"}, 3),
       "Cases:\n  Count: 1\n  Missing: 2\n  Distribution:\n    X: 1 (100.0%)\n"},
      {"categories in text order", VariableStatistics::from_categories(std::vector<std::string>{"2", "1", "2"}, 3),
       "Cases:\n  Count: 3\n  Distribution:\n    1: 1 (33.3%)\n    2: 2 (66.7%)\n"},
      {"no categories", VariableStatistics::from_categories({}, 0), "Cases:\n  Count: 0\n  Distribution:\n"},
  };
  for (const auto& t : cases) EXPECT_EQ(format_variable_details("Cases", t.stats), t.text) << t.name;
}

// The verdict looks at the size of the SMD and ignores its sign, and both limits are exclusive:
// 0.1 is still good and 0.2 is still only potential.
TEST(BaselineReportTest, Verdicts) {
  struct Case {
    double smd;
    std::string_view verdict;
  };
  const std::string_view substantial = "⚠️  SUBSTANTIAL IMBALANCE detected (SMD > 0.2)";
  const std::string_view potential = "⚠️  Potential imbalance detected (SMD > 0.1)";
  const std::string_view good = "✅ Good balance (SMD ≤ 0.1)";
  const Case cases[] = {
      {0.15, potential}, {-0.25, substantial}, {0.1, good}, {-0.1, good}, {0, good},
      {0.2, potential},  {kInf, substantial},  {-kInf, substantial},
  };
  for (const auto& t : cases) EXPECT_EQ(balance_verdict(t.smd), t.verdict) << t.smd;
  // Every ordering comparison with NaN is false, so a chain of "greater than" tests would fall
  // through to the good verdict unless NaN is handled separately.
  EXPECT_NE(balance_verdict(kNaN), good);
}

TEST(BaselineReportTest, EmptyComparison) {
  EXPECT_EQ(format_baseline_report({}),
            "BASELINE CHARACTERISTICS COMPARISON\n"
            "===================================\n"
            "\n"
            "No baseline characteristics available for comparison.\n");
}

// The SMDs are set by hand, since the report prints the field as given and does not derive it from
// the summaries. The two rows between them cover a numeric and a categorical variable, a NaN, a
// negative value and a missing entry.
TEST(BaselineReportTest, WholeReport) {
  BaselineVariable year;
  year.name = "Child Birth Year";
  year.case_stats.count = 2;
  year.case_stats.mean = 2011;
  year.case_stats.std_dev = 0.707;
  year.case_stats.median = 2011;
  year.control_stats = VariableStatistics::from_values(std::vector<double>{2010});
  year.smd = kNaN;
  BaselineVariable arrangement;
  arrangement.name = "Family Arrangement";
  arrangement.case_stats = VariableStatistics::from_categories(std::vector<std::string>{"1", "1"}, 2);
  // Two texts in a group of 3 leave one missing. The shares are still 50.0% each, because the
  // divisor is the 2 values present.
  arrangement.control_stats = VariableStatistics::from_categories(std::vector<std::string>{"1", "2"}, 3);
  // The table keeps the minus sign and prints -0.150, while the verdict uses the magnitude 0.15
  // and so reports potential imbalance.
  arrangement.smd = -0.15;
  std::vector<BaselineVariable> variables = {year, arrangement};
  // The table rounds to one decimal and the details to two, so 0.707 appears as 0.7 and as 0.71.
  // Columns are padded by visible characters: "±" takes two bytes in UTF-8 but counts as one,
  // otherwise the numeric row would sit out of line with the categorical one. The line under each
  // variable name is as long as the name.
  EXPECT_EQ(format_baseline_report(variables),
            "BASELINE CHARACTERISTICS COMPARISON\n"
            "===================================\n"
            "\n"
            "Variable                       Cases           Controls        SMD       \n"
            "----------------------------------------------------------------------\n"
            "Child Birth Year               2011.0 (±0.7)   2010.0 (±NaN)   NaN       \n"
            "Family Arrangement             1:100.0%        1:50.0%         -0.150    \n"
            "\n"
            "SMD = Standardized Mean Difference\n"
            "SMD > 0.1 indicates potential imbalance\n"
            "SMD > 0.2 indicates substantial imbalance\n"
            "\n"
            "\n"
            "Child Birth Year\n"
            "================\n"
            "Cases:\n"
            "  Count: 2\n"
            "  Mean: 2011.00\n"
            "  Std Dev: 0.71\n"
            "  Median: 2011.00\n"
            "Controls:\n"
            "  Count: 1\n"
            "  Mean: 2010.00\n"
            "  Std Dev: NaN\n"
            "  Median: 2010.00\n"
            "⚠️  Balance cannot be assessed (SMD is not a number)\n"
            "\n"
            "\n"
            "Family Arrangement\n"
            "==================\n"
            "Cases:\n"
            "  Count: 2\n"
            "  Distribution:\n"
            "    1: 2 (100.0%)\n"
            "Controls:\n"
            "  Count: 2\n"
            "  Missing: 1\n"
            "  Distribution:\n"
            "    1: 1 (50.0%)\n"
            "    2: 1 (50.0%)\n"
            "⚠️  Potential imbalance detected (SMD > 0.1)\n"
            "\n");
}

}  // namespace
}  // namespace plenrow::domain::study
