/*
 * Turns a study cohort into the cases and candidate controls that matching works on, and checks
 * what is carried over, what is left out and what is logged. A small Cohort builder fills the
 * eligible, case and control lists consistently, and the conversion result is then compared field
 * by field. Parents' birth dates come from the cohort's map of individuals, and a date that cannot
 * be read is never replaced by a guess. Log output is checked by capturing stderr around the call.
 * The last test covers the matching criteria derived from a control ratio.
 */
#include "domain/study/conversion.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/people.h"
#include "support/capture.h"

namespace plenrow::domain::study {
namespace {

using namespace std::chrono;
using temporal::PartialDate;
using plenrow::testing::has_line_containing;
using plenrow::testing::person;
using plenrow::testing::StderrCapture;

EligibleChild child(Individual individual, std::uint32_t birth_year) {
  EligibleChild c;
  // Must come before the next line, which moves the individual away.
  c.pnr = individual.pnr;
  c.individual = std::make_shared<const Individual>(std::move(individual));
  c.birth_year = birth_year;
  c.followup_years = 2026 - birth_year;
  return c;
}

// Keeps the cohort lists consistent: whichever method adds a child, it also lands in
// eligible_children, and cases and controls receive copies of the same record.
struct Cohort {
  StudyCohortResult result;
  void add_case(Individual i, std::uint32_t birth_year, std::optional<PartialDate> diagnosis) {
    EligibleChild c = child(std::move(i), birth_year);
    // Set before the two copies are made, so that the eligible entry and the case entry carry the
    // same diagnosis date.
    c.diagnosis_date = diagnosis;
    result.eligible_children.push_back(c);
    result.cases.push_back(c);
  }
  void add_control(Individual i, std::uint32_t birth_year) {
    EligibleChild c = child(std::move(i), birth_year);
    result.eligible_children.push_back(c);
    result.controls.push_back(c);
  }
  // The child is eligible but in neither group, so the conversion must not turn it into a
  // candidate.
  void add_neither(Individual i, std::uint32_t birth_year) { result.eligible_children.push_back(child(std::move(i), birth_year)); }
};

TEST(ConversionTest, CasesFromCasesAndCandidatesFromControls) {
  Cohort cohort;
  Individual a = person("A000000001", "2010-03-15");
  a.familie_id = "FAM1";
  a.family_arrangement = "1";
  a.mother_pnr = "M1";
  // No individual with this number is added to the map, so the case ends up without a father's
  // birth date.
  a.father_pnr = "F-unknown";
  cohort.add_case(a, 2010, PartialDate{2012, 5, 1});
  // The month has no leading zero and the date is still accepted, as the expected 20 March 2010
  // shows.
  Individual b = person("B000000002", "2010-3-20");
  b.mother_pnr = "M2";
  b.father_pnr = "F2";
  cohort.add_control(b, 2010);
  cohort.add_neither(person("C000000003", "2010-04-01"), 2010);
  // Year alone: the index date is the first day of the year.
  cohort.add_case(person("E000000005", "2009-12-30"), 2009, PartialDate::year_only(2011));

  auto& individuals = cohort.result.individuals;
  individuals.emplace("M1", person("M1", "1980-01-01"));
  // A date written with slashes is not accepted, so this mother is found but gives no birth date.
  // The father below is found too, but has no date at all.
  individuals.emplace("M2", person("M2", "01/01/1980"));
  individuals.emplace("F2", person("F2", std::nullopt));

  CaseControlData data = convert_to_case_control_data(cohort.result);
  ASSERT_EQ(data.cases.size(), 2u);
  // The case id is a fixed prefix followed by the birth year, so it does not identify one child.
  // The last field, the index date, is the diagnosis date.
  EXPECT_EQ(data.cases[0], (MatchingCase{"A000000001", "SCD_CASE_2010", "FAM1", "1", 2010y / March / 15,
                                         1980y / January / 1, std::nullopt, 2012y / May / 1}));
  EXPECT_EQ(data.cases[1].index_date, 2011y / January / 1);
  EXPECT_EQ(data.cases[1].case_id, "SCD_CASE_2009");
  EXPECT_EQ(data.cases[1].family_id, "E000000005") << "no family id: the PNR";
  ASSERT_EQ(data.candidates.size(), 1u) << "a child that is neither case nor control is no candidate";
  // A candidate has no diagnosis, so its index date is its own birth date. Without a family id the
  // PNR takes its place here as well.
  EXPECT_EQ(data.candidates[0], (MatchingCandidate{"B000000002", "B000000002", std::nullopt, 2010y / March / 20,
                                                   std::nullopt, std::nullopt, 2010y / March / 20}));
}

// A child whose birth date is absent or not a plain year-month-day date is left out with a
// warning, and so is a case without a diagnosis date. The row "with time" has a valid diagnosis
// date, so its birth date alone must be the reason for leaving it out.
TEST(ConversionTest, NoDateIsMadeUp) {
  struct Case {
    const char* name;
    std::optional<std::string> birth_date;
    bool as_case;
    std::optional<PartialDate> diagnosis;
    const char* warning;  // null: converted
  };
  const Case cases[] = {
      {"readable", "2005-03-15", false, std::nullopt, nullptr},
      {"absent", std::nullopt, false, std::nullopt, "Left out of matching: 1 eligible children whose birth date cannot be read"},
      {"day first", "15/03/2005", false, std::nullopt, "Left out of matching: 1 eligible children whose birth date cannot be read"},
      {"with time", "2005-03-15T00:00", true, PartialDate{2006, 1, 1},
       "Left out of matching: 1 eligible children whose birth date cannot be read"},
      {"case without diagnosis date", "2005-03-15", true, std::nullopt,
       "Left out of matching: 1 cases without a diagnosis date"},
  };
  for (const auto& t : cases) {
    Cohort cohort;
    if (t.as_case) cohort.add_case(person("P", t.birth_date), 2005, t.diagnosis);
    else cohort.add_control(person("P", t.birth_date), 2005);
    // Has to exist before the conversion runs, because the warnings are written during that call.
    StderrCapture capture;
    CaseControlData data = convert_to_case_control_data(cohort.result);
    auto lines = capture.lines();
    const std::size_t converted = data.cases.size() + data.candidates.size();
    // Each cohort holds a single child, so the total over both lists is 1 when it was converted
    // and 0 when it was left out.
    EXPECT_EQ(converted, t.warning ? 0u : 1u) << t.name;
    if (t.warning) EXPECT_TRUE(has_line_containing(lines, std::string("WARN  plenrow::domain::study::conversion] ") + t.warning)) << t.name;
    else EXPECT_FALSE(has_line_containing(lines, "WARN")) << t.name;
  }
}

// The log shows the first five eligible children only, so the sixth, X3, has no line. PNRs are cut
// to six characters, and "1234" is shorter and stays whole. Quotes inside a mark are escaped.
TEST(ConversionTest, LogLines) {
  Cohort cohort;
  Individual first = person("1234", "2010-01-01");
  first.family_arrangement = "a\"b";
  cohort.add_control(first, 2010);
  Individual empty_mark = person("ABCDEFGHIJ", "2010-01-02");
  // An empty mark is still a mark: it counts towards 2 of 6 and prints as Some(""), not None.
  empty_mark.family_arrangement = "";
  cohort.add_control(empty_mark, 2010);
  for (int i = 0; i < 4; ++i) cohort.add_control(person("X" + std::to_string(i) + "00000000", "2010-01-03"), 2010);
  StderrCapture capture;
  convert_to_case_control_data(cohort.result);
  auto lines = capture.lines();
  const std::string target = "INFO  plenrow::domain::study::conversion] ";
  EXPECT_EQ(lines, (std::vector<std::string>{
                       target + "Converting study cohort with 6 eligible children and 0 cases to case-control data",
                       target + "Eligible children with FM_MARK during conversion: 2/6 (33.3%)",
                       target + "Individual 1234: FM_MARK = Some(\"a\\\"b\")",
                       target + "Individual ABCDEF: FM_MARK = Some(\"\")",
                       target + "Individual X00000: FM_MARK = None",
                       target + "Individual X10000: FM_MARK = None",
                       target + "Individual X20000: FM_MARK = None",
                       target + "Converted to 0 cases and 6 potential controls",
                   }));

  StderrCapture empty_capture;
  convert_to_case_control_data(StudyCohortResult{});
  // With no children the share is 0 / 0, which must print as 0.0 and not as NaN.
  EXPECT_TRUE(has_line_containing(empty_capture.lines(), "Eligible children with FM_MARK during conversion: 0/0 (0.0%)"));
}

// The result is empty for each way the lookup can fail: a date that does not exist (30 February),
// an individual without a date, a number that is not in the map, and no number at all. 1980 is a
// leap year, so 29 February is a real date.
TEST(ConversionTest, ParentBirthDateOnlyFromCohortIndividuals) {
  IndividualMap individuals;
  individuals.emplace("M", person("M", "1980-02-29"));
  individuals.emplace("N", person("N", "1980-02-30"));
  individuals.emplace("O", person("O", std::nullopt));
  struct Case {
    std::optional<std::string> pnr;
    std::optional<Date> expected;
  };
  const Case cases[] = {{"M", 1980y / February / 29}, {"N", std::nullopt}, {"O", std::nullopt},
                        {"Q", std::nullopt},          {std::nullopt, std::nullopt}};
  for (const auto& t : cases) EXPECT_EQ(lookup_parent_birth_date(individuals, t.pnr), t.expected) << t.pnr.value_or("-");
}

// The maximum is twice the ratio, held at the largest size_t when doubling would overflow. The
// largest value is odd, so big / 2 doubles to big - 1 and still fits. One more would wrap round to
// 0, and a maximum of 0 would allow no controls.
TEST(ConversionTest, CriteriaMaximumIsClamped) {
  struct Case {
    std::size_t ratio;
    std::size_t maximum;
  };
  const std::size_t big = std::numeric_limits<std::size_t>::max();
  const Case cases[] = {{4, 8}, {0, 0}, {big / 2, big - 1}, {big / 2 + 1, big}, {big, big}};
  for (const auto& t : cases) {
    MatchingCriteria criteria = study_matching_criteria(30, 365, t.ratio);
    EXPECT_EQ(criteria.max_controls_per_case, t.maximum) << t.ratio;
    EXPECT_EQ(criteria.target_controls_per_case, t.ratio);
    EXPECT_EQ(criteria.child_birth_tolerance_days, 30);
    EXPECT_EQ(criteria.parent_birth_tolerance_days, 365);
    EXPECT_TRUE(criteria.require_family_arrangement_match);
  }
}

}  // namespace
}  // namespace plenrow::domain::study
