/*
 * Checks the figures counted from a population and the report text made from them, then the text
 * form of a duration. Small helpers put people and families into a fresh Population,
 * population_figures turns that into counts, and format_population_analysis turns the counts into
 * text. Whole arrays are compared, so a count that lands in the wrong slot fails the test. The
 * duration test shares no state with the others.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "examples/domain_models.h"
#include "examples/duration.h"

namespace plenrow::examples {
namespace {

using domain::FamilyType;
using domain::Individual;
using domain::Population;

// `child` becomes is_primary_subject, which separates cohort children from parents in the age
// buckets. The birth date is stored as given, so a test can pass text that is no date.
Individual person(std::string pnr, bool child, std::optional<std::string> birth_date, bool dead = false) {
  Individual i;
  i.pnr = std::move(pnr);
  i.is_primary_subject = child;
  i.birth_date = birth_date;
  if (dead) i.death_date = "2017-05-01";
  return i;
}

void add(Population& p, Individual i) {
  // The key is copied first because the individual, PNR included, is moved in the call below.
  std::string key = i.pnr;
  p.individuals.emplace(std::move(key), std::move(i));
}

void add_family(Population& p, std::string id, FamilyType type) {
  // The family takes the id here, while the string is still intact; below it is moved away as the
  // key.
  domain::Family f(id);
  f.family_type = type;
  p.families.emplace(std::move(id), std::move(f));
}

TEST(DomainModels, AgeBucketsOfTheCohortChildrenIn2018) {
  struct Case {
    std::optional<std::string> birth_date;
    int bucket;  // -1: none
  };
  // The buckets follow 2018 minus the birth year: 2016 gives 2 and bucket 1, 2011 gives 7 and
  // bucket 3, 2010 gives 8 and the open last bucket. Births after 2018 still land in bucket 0.
  const Case cases[] = {
      {"2019-03-01", 0}, {"2025-01-01", 0}, {"2018-12-31", 0}, {"2017-01-01", 0}, {"2016-06-01", 1},
      {"2014-01-01", 2}, {"2012-01-01", 3}, {"2011-01-01", 3}, {"2010-01-01", 4}, {"1990-01-01", 4},
      {std::nullopt, -1}, {"unknown", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.birth_date.value_or("<absent>"));
    Population p("test");
    add(p, person("C", true, c.birth_date));
    const PopulationFigures f = population_figures(p);
    std::array<std::size_t, 5> expected{};
    // With -1 the expected array stays all zero, yet the person must still count in `individuals`.
    if (c.bucket >= 0) expected[static_cast<std::size_t>(c.bucket)] = 1;
    EXPECT_EQ(f.age_buckets, expected);
    EXPECT_EQ(f.individuals, 1u);
  }
}

TEST(DomainModels, ParentsCountAsIndividualsButNotInTheAgeBuckets) {
  Population p("test");
  add(p, person("C1", true, "2012-01-01"));
  add(p, person("C2", true, std::nullopt, true));  // no birth year, dead
  add(p, person("M", false, "1980-01-01", true));
  add(p, person("F", false, "1978-01-01", true));
  // Four living persons bring the total to 8, so the three dead make 3 / 8 = 37.50%.
  for (const char* pnr : {"X1", "X2", "X3", "X4"}) add(p, person(pnr, false, std::nullopt));
  const PopulationFigures f = population_figures(p);
  // Only C1 is counted: 2018 - 2012 = 6, which is bucket 3.
  EXPECT_EQ(f.age_buckets, (std::array<std::size_t, 5>{0, 0, 0, 1, 0}));
  EXPECT_EQ(f.individuals, 8u);
  EXPECT_EQ(f.deceased, 3u);
  EXPECT_NE(format_population_analysis(f).find("\nDeceased individuals: 3 (37.50%)\n"), std::string::npos);
}

TEST(DomainModels, FamilyTypesOutsideTheThreeWithChildrenCountAsOther) {
  Population p("test");
  add_family(p, "1", FamilyType::TwoParentsWithChildren);
  add_family(p, "2", FamilyType::SingleMotherWithChildren);
  add_family(p, "3", FamilyType::SingleMotherWithChildren);
  add_family(p, "4", FamilyType::SingleFatherWithChildren);
  add_family(p, "5", FamilyType::TwoParentsNoChildren);
  add_family(p, "6", FamilyType::SingleParentNoChildren);
  add_family(p, "7", FamilyType::ChildrenWithoutParents);
  add_family(p, "8", FamilyType::EmptyFamily);
  // Families 5 to 8 share the last slot, hence the 4.
  EXPECT_EQ(population_figures(p).family_types, (std::array<std::size_t, 4>{1, 2, 1, 4}));
}

TEST(DomainModels, EmptyPopulationPrintsEveryLineWithZeros) {
  // With nobody in the population the share must print as 0.00%, not as the result of 0 / 0.
  EXPECT_EQ(format_population_analysis(population_figures(Population("empty"))),
            "\n=== Population Analysis ===\n"
            "Age distribution of children in the cohort:\n"
            "  0-1 year: 0 children\n"
            "  2-3 years: 0 children\n"
            "  4-5 years: 0 children\n"
            "  6-7 years: 0 children\n"
            "  8+ years: 0 children\n"
            "\nFamily type distribution:\n"
            "  Two Parents with Children: 0 families\n"
            "  Single Mother with Children: 0 families\n"
            "  Single Father with Children: 0 families\n"
            "  Other: 0 families\n"
            "\nDeceased individuals: 0 (0.00%)\n");
}

TEST(FormatDuration, TwoDecimalsInTheLargestUnitReached) {
  using std::chrono::nanoseconds;
  struct Case {
    long long ns;
    std::string text;
  };
  // Halves round up: 1'005 ns is 1.005 µs and prints 1.01. The unit is chosen before rounding, so
  // 999'996 ns stays in µs and prints 1000.00 instead of moving on to 1.00ms. Seconds have no
  // larger unit above them here.
  const Case cases[] = {
      {0, "0.00ns"},
      {999, "999.00ns"},
      {1'000, "1.00µs"},
      {1'004, "1.00µs"},
      {1'005, "1.01µs"},
      {999'994, "999.99µs"},
      {999'996, "1000.00µs"},
      {1'000'000, "1.00ms"},
      {1'235'000, "1.24ms"},
      {1'234'999, "1.23ms"},
      {999'996'000, "1000.00ms"},
      {1'000'000'000, "1.00s"},
      {61'505'000'000, "61.51s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ns);
    EXPECT_EQ(format_duration(nanoseconds(c.ns)), c.text);
  }
}

}  // namespace
}  // namespace plenrow::examples
