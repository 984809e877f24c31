/*
 * Checks the two steps that prepare case-control matching: copying the command's options into
 * MatchingCriteria, and turning a map of people into dated candidates. People without a usable
 * birth date are left out but counted.
 */
#include "cli/handlers/case_control.h"

#include <gtest/gtest.h>

#include <chrono>

namespace plenrow::cli::handlers {
namespace {

using namespace std::chrono;
using domain::Individual;
using domain::study::Date;

Individual person(std::string pnr) {
  Individual p;
  p.pnr = std::move(pnr);
  return p;
}

TEST(CaseControlCriteria, FilledFromTheOptions) {
  commands::CaseControlCommand command{};
  // The four numbers all differ, so two fields copied crosswise would be noticed.
  command.child_birth_tolerance_days = -5;
  command.parent_birth_tolerance_days = 365;
  command.require_family_arrangement_match = true;
  command.target_control_ratio = 4;
  command.max_control_ratio = 8;
  const domain::study::MatchingCriteria criteria = case_control_criteria(command);
  EXPECT_EQ(criteria.child_birth_tolerance_days, -5);
  EXPECT_EQ(criteria.parent_birth_tolerance_days, 365);
  EXPECT_TRUE(criteria.require_family_arrangement_match);
  EXPECT_EQ(criteria.target_controls_per_case, 4u);
  EXPECT_EQ(criteria.max_controls_per_case, 8u);
}

TEST(CohortCandidates, OnePerPersonWithAYearMonthDayBirthDate) {
  struct Case {
    const char* name;
    std::optional<std::string> birth_date;
    std::optional<std::string> familie_id;
    std::optional<std::string> arrangement;
    std::optional<Date> expected;  // none: left out
    std::string family_id;
  };
  // A date must be year-month-day, exist in the calendar and end after the day. `2003-7-5` passes
  // without leading zeros; 30 February and a trailing time do not.
  const Case cases[] = {
      {"own family", "2003-07-15", "FAM1", "3", Date{2003y, July, 15d}, "FAM1"},
      {"no family id", "2003-07-15", std::nullopt, std::nullopt, Date{2003y, July, 15d}, "P"},
      {"one-digit month and day", "2003-7-5", std::nullopt, std::nullopt, Date{2003y, July, 5d}, "P"},
      {"day/month/year", "15/07/2003", std::nullopt, std::nullopt, std::nullopt, ""},
      {"text after the day", "2003-07-15T00:00", std::nullopt, std::nullopt, std::nullopt, ""},
      {"no such day", "2003-02-30", std::nullopt, std::nullopt, std::nullopt, ""},
      {"absent", std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    domain::IndividualMap people;
    Individual p = person("P");
    p.birth_date = c.birth_date;
    p.familie_id = c.familie_id;
    p.family_arrangement = c.arrangement;
    people.emplace("P", p);
    const CohortCandidates out = cohort_candidates(people);
    // An unreadable date counts the same as an absent one. The `continue` is needed because there
    // is no candidates[0] to look at.
    if (!c.expected) {
      EXPECT_TRUE(out.candidates.empty());
      EXPECT_EQ(out.without_birth_date, 1u);
      continue;
    }
    ASSERT_EQ(out.candidates.size(), 1u);
    EXPECT_EQ(out.without_birth_date, 0u);
    const auto& k = out.candidates[0];
    EXPECT_EQ(k.pnr, "P");
    // Without a family id the person's own pnr takes its place, here `P`.
    EXPECT_EQ(k.family_id, c.family_id);
    EXPECT_EQ(k.family_arrangement, c.arrangement);
    EXPECT_EQ(k.birth_date, *c.expected);
    // The index date starts out equal to the birth date.
    EXPECT_EQ(k.index_date, *c.expected);
    // The map holds no one but P, so there is no parent to take a date from.
    EXPECT_FALSE(k.mother_birth_date);
    EXPECT_FALSE(k.father_birth_date);
  }
}

}  // namespace
}  // namespace plenrow::cli::handlers
