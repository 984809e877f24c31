/*
 * Checks the education and income report made from three joined registers, and the ordering of
 * municipality averages it ranks by. Test persons are spread over BEF, UDDF and IND records under
 * one PNR, stored in a JoinedDataset and passed to format_education_income. The tests then compare
 * the whole text, its ending, or one block cut out by heading. Group sizes are chosen around the
 * report's minimums, five incomes for an education code and ten for a municipality.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "examples/joined_analysis.h"
#include "model/temporal/records.h"

namespace plenrow::examples {
namespace {

using model::temporal::JoinedDataset;
using model::temporal::LongitudinalDataset;
using model::temporal::RegisterKind;

// One person in one period across the three registers; a register is left
// out for the person when its fields are all absent and `in_*` is false.
struct Person {
  // The PNR is the one value written to all three registers, so it ties the person's records
  // together. The education code goes to UDDF, the income to IND and the rest to BEF.
  std::string pnr;
  std::optional<std::string> hfaudd;
  std::optional<double> income;
  std::optional<int> kom;
  std::optional<std::string> age;
  std::optional<std::string> sex;
};

// Builds the three registers side by side and moves them into one dataset. The period is added to
// each register up front, so it exists even when `persons` is empty.
JoinedDataset joined(const std::string& period, const std::vector<Person>& persons) {
  LongitudinalDataset<registers::BefRecord> bef(RegisterKind::Bef);
  LongitudinalDataset<registers::UddfRecord> uddf(RegisterKind::UDDF);
  LongitudinalDataset<registers::IndRecord> ind(RegisterKind::IND);
  bef.add_time_period(period);
  uddf.add_time_period(period);
  ind.add_time_period(period);
  for (const Person& p : persons) {
    // Each person gets a record in each register; an absent field stays absent inside its record.
    registers::BefRecord b;
    b.PNR = records::OptText(p.pnr);
    b.KOM = p.kom;
    b.ALDER = p.age;
    b.KOEN = p.sex;
    bef.add_record(period, std::move(b));
    registers::UddfRecord u;
    u.PNR = records::OptText(p.pnr);
    u.HFAUDD = p.hfaudd;
    uddf.add_record(period, std::move(u));
    registers::IndRecord i;
    i.PNR = records::OptText(p.pnr);
    i.PERINDKIALT_13 = p.income;
    ind.add_record(period, std::move(i));
  }
  JoinedDataset dataset;
  dataset.store(std::move(bef));
  dataset.store(std::move(uddf));
  dataset.store(std::move(ind));
  return dataset;
}

// Makes `n` persons who differ only in PNR, so the average of the group is simply `income`. Groups
// that are joined in one test need different prefixes, or their PNRs would collide.
std::vector<Person> many(const std::string& prefix, int n, std::optional<std::string> hfaudd, double income,
                         std::optional<int> kom = {}) {
  std::vector<Person> out;
  for (int i = 0; i < n; ++i) out.push_back({prefix + std::to_string(i), hfaudd, income, kom, "40", "M"});
  return out;
}

// The lines of `text` after the line `from` up to the next empty line.
std::string section(const std::string& text, const std::string& from) {
  // `from` must include the newline that ends the heading, because reading starts right behind it.
  // A missing heading gives "<missing>", which a test can tell from a heading with no lines below
  // it, which gives "".
  const auto start = text.find(from);
  if (start == std::string::npos) return "<missing>";
  std::string out;
  std::size_t pos = start + from.size();
  while (pos < text.size() && text[pos] != '\n') {
    // Relies on each line of the block ending in a newline, as `end + 1` is both the end of the
    // copy and the start of the next line.
    const auto end = text.find('\n', pos);
    out += text.substr(pos, end + 1 - pos);
    pos = end + 1;
  }
  return out;
}

// NaN compares false with everything, so a plain greater-than would treat it as equal to each
// number and break the ordering that the standard sorts require. It therefore needs a place of its
// own, after even minus infinity: 5, NaN, 7, -inf must come out as 7, 5, -inf, NaN.
TEST(SortMunicipalityAverages, HighestFirstStableWithNaNLast) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string name;
    std::vector<MunicipalityAverage> in;
    std::vector<int> order;  // municipality codes after sorting
  };
  const Case cases[] = {
      {"plain", {{1, 10.0}, {2, 30.0}, {3, 20.0}}, {2, 3, 1}},
      {"ties keep their order", {{1, 10.0}, {2, 30.0}, {3, 10.0}, {4, 30.0}}, {2, 4, 1, 3}},
      {"NaN first", {{1, nan}, {2, 5.0}, {3, 7.0}}, {3, 2, 1}},
      {"NaN in the middle", {{1, 5.0}, {2, nan}, {3, 7.0}, {4, -inf}}, {3, 1, 4, 2}},
      {"several NaN keep their order", {{1, nan}, {2, inf}, {3, nan}}, {2, 1, 3}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = c.in;
    sort_municipality_averages(v);
    std::vector<int> got;
    for (const auto& [kom, avg] : v) got.push_back(kom);
    EXPECT_EQ(got, c.order);
  }
}

// Without any period the report falls back to 2022 and still prints its headings, each with
// nothing below it.
TEST(EducationIncome, EmptyDatasetAnalysesTheDefaultPeriod) {
  JoinedDataset empty;
  EXPECT_EQ(format_education_income(empty),
            "Found 0 common PNRs across registers\n"
            "Time periods available: []\n"
            "\nAnalyzing data for period: 2022\n"
            "\nAverage income by education level:\n"
            "\nPeople with high education (level 5+) and low income (< 250,000 DKK):\n"
            "\nAverage income by municipality:\n"
            "  Top 3 municipalities by average income:\n"
            "  Bottom 3 municipalities by average income:\n");
}

TEST(EducationIncome, AnalysesTheLastPeriod) {
  LongitudinalDataset<registers::BefRecord> bef(RegisterKind::Bef);
  // Added in reverse on purpose: the period analysed is the greatest one, not the one added last,
  // and the list prints in ascending order.
  bef.add_time_period("2021");
  bef.add_time_period("2020");
  JoinedDataset dataset;
  dataset.store(std::move(bef));
  const std::string out = format_education_income(dataset);
  EXPECT_NE(out.find("Time periods available: [\"2020\", \"2021\"]\n\nAnalyzing data for period: 2021\n"),
            std::string::npos)
      << out;
}

TEST(EducationIncome, EducationGroupsFromFiveIncomes) {
  // Four incomes are one short of the minimum, so code 40 must not appear, while the five for code
  // 50 just reach it.
  std::vector<Person> persons = many("a", 4, "40", 100.0);
  for (const Person& p : many("b", 5, "50", 300000.0)) persons.push_back(p);
  // Left out: no code, no income.
  persons.push_back({"c", std::nullopt, 1.0, {}, {}, {}});
  // This person shares code 50 but has no income; counting the person anyway would show as n=6.
  persons.push_back({"d", "50", std::nullopt, {}, {}, {}});
  const std::string out = format_education_income(joined("2020", persons));
  EXPECT_EQ(section(out, "Average income by education level:\n"), "  50: 300000.00 DKK (n=5)\n");
}

TEST(EducationIncome, HighEducationLowIncomeSelection) {
  struct Case {
    std::string name;
    std::optional<std::string> hfaudd;
    std::optional<double> income;
    bool listed;
  };
  // The level is the first digit of the code, not the value of the whole code: "5012" is level 5
  // and "4999" is level 4. The income bound is strict, so 250000.0 is out. NaN is out too, since
  // it is not less than the bound.
  const Case cases[] = {
      {"level 5 just below the bound", "5012", 249999.99, true},
      {"exactly the bound", "5012", 250000.0, false},
      {"level 6", "6", 0.0, true},
      {"single digit 7", "7", 1.0, true},
      {"level 9", "9123", 1.0, true},
      {"level 4", "4999", 1.0, false},
      {"empty code", "", 1.0, false},
      {"absent code", std::nullopt, 1.0, false},
      {"absent income", "5", std::nullopt, false},
      {"income not a number", "5", std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = format_education_income(joined("2020", {{"A", c.hfaudd, c.income, 101, "34", "K"}}));
    const std::string listed =
        section(out, "People with high education (level 5+) and low income (< 250,000 DKK):\n");
    if (c.listed) {
      // The rows marked as listed all have an income, which the dereference depends on.
      EXPECT_EQ(listed, fmt::format("  Person 1: Age 34, Gender K, Income {:.2f}\n", *c.income));
    } else {
      // An empty string, not "<missing>", so the heading has to be there even when nobody
      // qualifies.
      EXPECT_EQ(listed, "");
    }
  }
}

TEST(EducationIncome, AtMostFivePersonsAndUnknownFieldsAsQuestionMarks) {
  std::vector<Person> persons = many("p", 7, "60", 1000.0);
  // many() fills in age and sex, so both are cleared here to get the question marks. All seven
  // persons qualify and the list must stop after five.
  for (Person& p : persons) {
    p.age.reset();
    p.sex.reset();
  }
  const std::string out = format_education_income(joined("2020", persons));
  EXPECT_EQ(section(out, "People with high education (level 5+) and low income (< 250,000 DKK):\n"),
            "  Person 1: Age ?, Gender ?, Income 1000.00\n"
            "  Person 2: Age ?, Gender ?, Income 1000.00\n"
            "  Person 3: Age ?, Gender ?, Income 1000.00\n"
            "  Person 4: Age ?, Gender ?, Income 1000.00\n"
            "  Person 5: Age ?, Gender ?, Income 1000.00\n");
}

TEST(EducationIncome, MunicipalitiesFromTenIncomesRankedBothWays) {
  // At 900.0 this group would lead the ranking if the minimum of ten incomes were not applied.
  std::vector<Person> persons = many("a", 9, {}, 900.0, 101);   // nine: left out
  for (const Person& p : many("b", 10, {}, 200.0, 147)) persons.push_back(p);
  for (const Person& p : many("c", 10, {}, 300.5, 151)) persons.push_back(p);
  const std::string out = format_education_income(joined("2020", persons));
  // With only two municipalities left, both lists hold the same two, in opposite order. Matching
  // the end of the text also proves that nothing follows the last list.
  EXPECT_TRUE(out.ends_with("\nAverage income by municipality:\n"
                            "  Top 3 municipalities by average income:\n"
                            "    1. KOM 151: 300.50 DKK\n"
                            "    2. KOM 147: 200.00 DKK\n"
                            "  Bottom 3 municipalities by average income:\n"
                            "    1. KOM 147: 200.00 DKK\n"
                            "    2. KOM 151: 300.50 DKK\n"))
      << out;
}

TEST(EducationIncome, MunicipalityAverageNotANumberComesLast) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<Person> persons = many("a", 10, {}, 100.0, 101);
  // Adding plus and minus infinity gives NaN, so municipality 147 has enough incomes but no usable
  // average.
  for (const Person& p : many("b", 5, {}, inf, 147)) persons.push_back(p);
  for (const Person& p : many("c", 5, {}, -inf, 147)) persons.push_back(p);
  for (const Person& p : many("d", 10, {}, 50.0, 151)) persons.push_back(p);
  for (const Person& p : many("e", 10, {}, 75.0, 153)) persons.push_back(p);
  const std::string out = format_education_income(joined("2020", persons));
  // Four municipalities qualify. NaN ranks last, so 147 is the one left out of the top three and
  // the first of the bottom three, which are read from the end of the ranking.
  EXPECT_TRUE(out.ends_with("  Top 3 municipalities by average income:\n"
                            "    1. KOM 101: 100.00 DKK\n"
                            "    2. KOM 153: 75.00 DKK\n"
                            "    3. KOM 151: 50.00 DKK\n"
                            "  Bottom 3 municipalities by average income:\n"
                            "    1. KOM 147: NaN DKK\n"
                            "    2. KOM 151: 50.00 DKK\n"
                            "    3. KOM 153: 75.00 DKK\n"))
      << out;
}

}  // namespace
}  // namespace plenrow::examples
