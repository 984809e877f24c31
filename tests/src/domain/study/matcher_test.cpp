/*
 * Exercises the matcher that finds controls for a case. Candidates are added to a pool indexed by
 * birth month. A search takes the months around the case's birth, applies the tolerances and other
 * criteria, removes the case's own family and draws at random up to the target. The tests start
 * from a base case and a twin candidate that matches it in everything, then change one thing at a
 * time, so a failure points to a single rule. Later tests cover draw size, fairness, the reported
 * metrics and reuse of the pool.
 */
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>

#include "domain/study/matching.h"

namespace plenrow::domain::study {
namespace {

using namespace std::chrono;

// Goes through a day count, so the shift rolls over month and year ends: 15 June 2010 plus 20 days
// is 5 July 2010.
Date shifted(Date date, int days_delta) { return Date(sys_days(date) + days(days_delta)); }

std::string text(Date d) {
  return std::to_string(static_cast<int>(d.year())) + "-" + std::to_string(static_cast<unsigned>(d.month())) + "-" +
         std::to_string(static_cast<unsigned>(d.day()));
}

MatchingCase base_case() {
  MatchingCase c;
  c.pnr = "case";
  c.case_id = "SCD_CASE_2010";
  c.family_id = "family_case";
  c.family_arrangement = "1";
  c.birth_date = 2010y / June / 15;
  c.mother_birth_date = 1980y / January / 1;
  c.father_birth_date = 1978y / March / 1;
  // About a year and a half after birth, which leaves room for candidates born somewhat later than
  // the case whose index date is still earlier than this one.
  c.index_date = 2012y / January / 1;
  return c;
}

// A candidate that passes every test against base_case().
MatchingCandidate twin_candidate(std::string pnr) {
  MatchingCandidate m;
  m.pnr = std::move(pnr);
  // Built from the member, since the parameter was moved from on the line above. Each twin gets a
  // family of its own, because a candidate from the case's family is rejected.
  m.family_id = "family_" + m.pnr;
  m.family_arrangement = "1";
  m.birth_date = 2010y / June / 15;
  m.mother_birth_date = 1980y / January / 1;
  m.father_birth_date = 1978y / March / 1;
  // Same as the birth date. Tests that move the birth date usually move this one along with it.
  m.index_date = 2010y / June / 15;
  return m;
}

// The tests rely on these widths: 30 days for the child and 365 for each parent, both inclusive.
MatchingCriteria criteria(std::size_t target = 10) {
  return MatchingCriteria{.child_birth_tolerance_days = 30,
                          .parent_birth_tolerance_days = 365,
                          .target_controls_per_case = target,
                          .max_controls_per_case = target * 2,
                          .require_family_arrangement_match = true};
}

// A set merges duplicates, so comparing its size with the number of controls also shows whether
// anyone was drawn twice.
std::set<std::string> pnrs_of(const MatchedCase& match) {
  std::set<std::string> out;
  for (const auto& control : match.controls) out.insert(control.pnr);
  return out;
}

// One candidate against one case: accepted, or which error.
struct EligibilityCase {
  const char* name;
  // Changes the matching pair before the search. A plain function pointer is enough because the
  // lambdas capture nothing.
  void (*change)(MatchingCase&, MatchingCandidate&);
  std::optional<MatchingError> error;  // none: the candidate is drawn
};

// Both tolerances are inclusive: 30 and 365 days apart are accepted, 31 and 366 are not. A value
// missing on both sides counts as agreement, but missing on one side only is a mismatch. The error
// tells the stages apart: failing a criterion gives NoCandidates, while a candidate that meets
// them all but belongs to the case's family gives NoEligibleControls.
TEST(CaseControlMatcherTest, EachTestOnOneCandidate) {
  const EligibilityCase cases[] = {
      {"identical", [](MatchingCase&, MatchingCandidate&) {}, std::nullopt},
      {"born tolerance days before",
       [](MatchingCase& c, MatchingCandidate& m) { m.birth_date = m.index_date = shifted(c.birth_date, -30); },
       std::nullopt},
      {"born tolerance days after",
       [](MatchingCase& c, MatchingCandidate& m) { m.birth_date = m.index_date = shifted(c.birth_date, 30); },
       std::nullopt},
      {"born a day before the window",
       [](MatchingCase& c, MatchingCandidate& m) { m.birth_date = m.index_date = shifted(c.birth_date, -31); },
       MatchingError::NoCandidates},
      {"born a day after the window",
       [](MatchingCase& c, MatchingCandidate& m) { m.birth_date = m.index_date = shifted(c.birth_date, 31); },
       MatchingError::NoCandidates},
      {"other family arrangement", [](MatchingCase&, MatchingCandidate& m) { m.family_arrangement = "2"; },
       MatchingError::NoCandidates},
      {"no family arrangement", [](MatchingCase&, MatchingCandidate& m) { m.family_arrangement.reset(); },
       MatchingError::NoCandidates},
      {"both without family arrangement",
       [](MatchingCase& c, MatchingCandidate& m) { c.family_arrangement.reset(), m.family_arrangement.reset(); },
       std::nullopt},
      {"case without arrangement, candidate with one",
       [](MatchingCase& c, MatchingCandidate&) { c.family_arrangement.reset(); }, MatchingError::NoCandidates},
      {"mother born tolerance days apart",
       [](MatchingCase& c, MatchingCandidate& m) { m.mother_birth_date = shifted(*c.mother_birth_date, 365); },
       std::nullopt},
      {"mother born a day beyond tolerance",
       [](MatchingCase& c, MatchingCandidate& m) { m.mother_birth_date = shifted(*c.mother_birth_date, -366); },
       MatchingError::NoCandidates},
      {"candidate without mother", [](MatchingCase&, MatchingCandidate& m) { m.mother_birth_date.reset(); },
       MatchingError::NoCandidates},
      {"case without mother", [](MatchingCase& c, MatchingCandidate&) { c.mother_birth_date.reset(); },
       MatchingError::NoCandidates},
      {"neither with mother",
       [](MatchingCase& c, MatchingCandidate& m) { c.mother_birth_date.reset(), m.mother_birth_date.reset(); },
       std::nullopt},
      {"father a day beyond tolerance",
       [](MatchingCase& c, MatchingCandidate& m) { m.father_birth_date = shifted(*c.father_birth_date, 366); },
       MatchingError::NoCandidates},
      {"candidate without father", [](MatchingCase&, MatchingCandidate& m) { m.father_birth_date.reset(); },
       MatchingError::NoCandidates},
      {"index date on the case's", [](MatchingCase& c, MatchingCandidate& m) { m.index_date = c.index_date; },
       std::nullopt},
      {"index date a day after the case's",
       [](MatchingCase& c, MatchingCandidate& m) { m.index_date = shifted(c.index_date, 1); },
       MatchingError::NoCandidates},
      // Incidence density sampling: a control born after the case, but before
      // the case's diagnosis, is at risk at the index date.
      {"born after the case, before its index date",
       [](MatchingCase& c, MatchingCandidate& m) {
         // Puts the index date at 1 January 2011, well after the candidate's birth on 5 July 2010.
         // Being born later than the case is no obstacle, as long as the candidate's index date
         // does not pass the case's.
         c.index_date = shifted(c.birth_date, 200);
         m.birth_date = m.index_date = shifted(c.birth_date, 20);
       },
       std::nullopt},
      {"same family", [](MatchingCase& c, MatchingCandidate& m) { m.family_id = c.family_id; },
       MatchingError::NoEligibleControls},
  };
  for (const auto& t : cases) {
    MatchingCase c = base_case();
    MatchingCandidate m = twin_candidate("m");
    t.change(c, m);
    CaseControlMatcher matcher(criteria());
    matcher.add_controls({m});
    // No generator is passed. With a single candidate in the pool the draw has no influence on the
    // outcome.
    auto result = matcher.find_matches(c);
    if (t.error) {
      ASSERT_FALSE(result.has_value()) << t.name;
      EXPECT_EQ(result.error(), *t.error) << t.name;
    } else {
      // The streamed text is evaluated only when the assertion fails, so error() is not called on
      // a successful result.
      ASSERT_TRUE(result.has_value()) << t.name << ": " << message(result.error());
      EXPECT_EQ(result->controls.size(), 1u) << t.name;
      // Compares the whole record, so a control has to come back exactly as it was added.
      EXPECT_EQ(result->controls[0], m) << t.name;
    }
  }
}

// The search covers whole calendar months, from two before the birth month to two after. For a
// birth on 15 June that is 1 April to 31 August, and for one on 15 January it starts on 1 November
// of the year before.
TEST(CaseControlMatcherTest, SearchesTheFiveCalendarMonthsAroundTheBirthMonth) {
  struct Case {
    Date case_birth;
    Date candidate_birth;
    bool drawn;
  };
  const Case cases[] = {
      // A wide window does not reach beyond the five months.
      {2010y / June / 15, 2010y / August / 31, true},
      {2010y / June / 15, 2010y / September / 1, false},
      {2010y / June / 15, 2010y / April / 1, true},
      {2010y / June / 15, 2010y / March / 31, false},
      // Across the turn of the year.
      {2010y / January / 15, 2009y / November / 1, true},
      {2010y / January / 15, 2009y / October / 31, false},
      {2009y / December / 15, 2010y / February / 28, true},
      {2009y / December / 15, 2010y / March / 1, false},
      // Only year and month of the shifted dates count.
      {2010y / March / 31, 2010y / January / 1, true},
      {2010y / March / 31, 2010y / May / 31, true},
      {2010y / March / 31, 2010y / June / 1, false},
      {2010y / March / 31, 2009y / December / 31, false},
  };
  for (const auto& t : cases) {
    MatchingCase c = base_case();
    c.birth_date = t.case_birth;
    // Set far ahead so that no candidate is turned away for having a later index date.
    c.index_date = 2020y / January / 1;
    MatchingCandidate m = twin_candidate("m");
    m.birth_date = m.index_date = t.candidate_birth;
    MatchingCriteria k = criteria();
    // Wide enough to admit every birth date in the table, so only the month range can exclude a
    // candidate. 1 September, for example, is just 78 days after 15 June and is still not drawn.
    k.child_birth_tolerance_days = 365;
    CaseControlMatcher matcher(k);
    matcher.add_controls({m});
    EXPECT_EQ(matcher.find_matches(c).has_value(), t.drawn)
        << text(t.case_birth) << " / " << text(t.candidate_birth);
  }
}

// Adding a huge number of days to a date would overflow, and INT64_MIN cannot even be negated in
// 64 bits. Huge positive tolerances must behave as "no limit", and negative ones must accept
// nobody.
TEST(CaseControlMatcherTest, ToleranceBeyondTheCalendarIsClampedNotWrapped) {
  struct Case {
    std::int64_t child;
    std::int64_t parent;
    bool drawn;
  };
  const Case cases[] = {
      {INT64_MAX, INT64_MAX, true},
      {INT64_MAX, 0, false},  // parents two days apart
      {INT64_MIN, INT64_MAX, false},
      {-1, INT64_MAX, false},
  };
  for (const auto& t : cases) {
    MatchingCase c = base_case();
    MatchingCandidate m = twin_candidate("m");
    // 40 days is outside the usual 30 but inside the five months searched, so the row's child
    // tolerance decides. The mothers are 2 days apart, which a parent tolerance of 0 refuses.
    m.birth_date = m.index_date = shifted(c.birth_date, -40);
    m.mother_birth_date = shifted(*c.mother_birth_date, 2);
    MatchingCriteria k = criteria();
    k.child_birth_tolerance_days = t.child;
    k.parent_birth_tolerance_days = t.parent;
    CaseControlMatcher matcher(k);
    matcher.add_controls({m});
    EXPECT_EQ(matcher.find_matches(c).has_value(), t.drawn) << t.child << " " << t.parent;
  }
}

// Switching the requirement off lets in a different or absent arrangement, but the metric still
// counts real agreement, which is 1 of the 3 controls.
TEST(CaseControlMatcherTest, ArrangementNotRequiredStillCountsAgreement) {
  MatchingCriteria k = criteria();
  k.require_family_arrangement_match = false;
  CaseControlMatcher matcher(k);
  MatchingCandidate same = twin_candidate("same");
  MatchingCandidate other = twin_candidate("other");
  other.family_arrangement = "3";
  MatchingCandidate none = twin_candidate("none");
  none.family_arrangement.reset();
  matcher.add_controls({same, other, none});
  auto match = matcher.find_matches(base_case());
  ASSERT_TRUE(match);
  EXPECT_EQ(pnrs_of(*match), (std::set<std::string>{"same", "other", "none"}));
  EXPECT_EQ(match->same_family_arrangement_matches, 1u);
}

// Too few eligible candidates is a success with a smaller result, not an error: 3 eligible for a
// target of 4 keeps 3. A target of 0 also succeeds, with no controls. controls_found is the number
// kept, not the number eligible, so 5 eligible with a target of 2 reports 2.
TEST(CaseControlMatcherTest, KeepsAtMostTheTargetAndReportsShortfallWithoutError) {
  struct Case {
    std::size_t eligible;
    std::size_t target;
    std::size_t kept;
  };
  const Case cases[] = {{3, 4, 3}, {5, 2, 2}, {5, 5, 5}, {2, 0, 0}};
  for (const auto& t : cases) {
    CaseControlMatcher matcher(criteria(t.target));
    std::vector<MatchingCandidate> pool;
    for (std::size_t i = 0; i < t.eligible; ++i) pool.push_back(twin_candidate("c" + std::to_string(i)));
    // Never eligible: another family arrangement.
    pool.push_back(twin_candidate("x"));
    // Changed in place after being added to the pool, so that one candidate must stay out however
    // many are still wanted.
    pool.back().family_arrangement = "9";
    matcher.add_controls(pool);
    CaseControlMatcher::Random random(7);
    auto match = matcher.find_matches(base_case(), random);
    ASSERT_TRUE(match) << t.eligible << "/" << t.target;
    EXPECT_EQ(match->controls.size(), t.kept);
    EXPECT_EQ(match->controls_found, t.kept);
    EXPECT_EQ(match->controls_target, t.target);
    EXPECT_EQ(pnrs_of(*match).size(), t.kept) << "drawn without replacement";
    EXPECT_FALSE(pnrs_of(*match).contains("x"));
  }
}

// Two out of five are drawn in each round. The first position is counted separately, because a
// draw could pick each candidate equally often and still favour some in its order.
TEST(CaseControlMatcherTest, EveryEligibleCandidateIsEquallyLikelyToBeDrawn) {
  CaseControlMatcher matcher(criteria(2));
  std::vector<MatchingCandidate> pool;
  for (int i = 0; i < 5; ++i) pool.push_back(twin_candidate("c" + std::to_string(i)));
  matcher.add_controls(pool);
  // Created once, outside the loop. A generator seeded afresh in each round would repeat the same
  // draw 5000 times.
  CaseControlMatcher::Random random(20240601);
  std::map<std::string, int> first_drawn, drawn;
  const int rounds = 5000;
  for (int round = 0; round < rounds; ++round) {
    auto match = matcher.find_matches(base_case(), random);
    ASSERT_TRUE(match);
    // Relies on the controls being returned in random order. Sorting them would leave the overall
    // counts even but break this one.
    ++first_drawn[match->controls[0].pnr];
    for (const auto& control : match->controls) ++drawn[control.pnr];
  }
  // Expected 1000 and 2000 per candidate; the bounds are many standard
  // deviations wide, so the fixed seed is not what makes this pass.
  for (const auto& candidate : pool) {
    EXPECT_GT(first_drawn[candidate.pnr], 850) << candidate.pnr;
    EXPECT_LT(first_drawn[candidate.pnr], 1150) << candidate.pnr;
    EXPECT_GT(drawn[candidate.pnr], 1800) << candidate.pnr;
    EXPECT_LT(drawn[candidate.pnr], 2200) << candidate.pnr;
  }
}

// Fathers are missing on both sides, so only the mothers enter the parent mean: differences of 0
// and 100 days give 50. The child differences of 0 and 10 days give 5.
TEST(CaseControlMatcherTest, MetricsOverTheKeptControls) {
  MatchingCase c = base_case();
  c.father_birth_date.reset();
  MatchingCandidate exact = twin_candidate("exact");
  exact.father_birth_date.reset();
  MatchingCandidate apart = twin_candidate("apart");
  apart.father_birth_date.reset();
  apart.birth_date = apart.index_date = shifted(c.birth_date, -10);
  apart.mother_birth_date = shifted(*c.mother_birth_date, 100);
  apart.family_arrangement = "1";
  MatchingCriteria k = criteria(2);
  CaseControlMatcher matcher(k);
  matcher.add_controls({exact, apart});
  auto match = matcher.find_matches(c);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->case_, c);
  EXPECT_EQ(match->exact_birth_date_matches, 1u);
  EXPECT_DOUBLE_EQ(match->mean_child_birth_difference_days, 5.0);
  // Counted per control, not per parent. The fathers missing on both sides do not stop the first
  // control from counting as exact.
  EXPECT_EQ(match->exact_parent_birth_date_matches, 1u);
  EXPECT_DOUBLE_EQ(match->mean_parent_birth_difference_days, 50.0);
  EXPECT_EQ(match->same_family_arrangement_matches, 2u);

  // No parent pair with both dates: a mean of 0.
  MatchingCase orphan = c;
  orphan.mother_birth_date.reset();
  MatchingCandidate orphan_control = exact;
  orphan_control.mother_birth_date.reset();
  CaseControlMatcher second(k);
  second.add_controls({orphan_control});
  auto alone = second.find_matches(orphan);
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->mean_parent_birth_difference_days, 0.0);
  // With both parents missing on both sides the control still counts as an exact match, although
  // there is no difference to average.
  EXPECT_EQ(alone->exact_parent_birth_date_matches, 1u);
}

// The index maps year and month to positions in the pool, and positions continue across calls to
// add_controls: "a" is 0, "b" is 1 and "c" is 2, so June 2010 holds {0, 2}. Because the index
// stores positions, reordering or removing candidates would invalidate it.
TEST(CaseControlMatcherTest, PoolIsIndexedByBirthMonthAndNeverConsumed) {
  CaseControlMatcher matcher(criteria(1));
  matcher.add_controls({twin_candidate("a")});
  MatchingCandidate later = twin_candidate("b");
  later.birth_date = 2011y / February / 3;
  matcher.add_controls({later, twin_candidate("c")});
  ASSERT_EQ(matcher.candidates().size(), 3u);
  using Key = CaseControlMatcher::MonthKey;
  EXPECT_EQ(matcher.birth_month_index(),
            (std::map<Key, std::vector<std::size_t>>{{{2010, 6}, {0, 2}}, {{2011, 2}, {1}}}));

  // The only eligible control serves two cases in turn.
  CaseControlMatcher single(criteria(1));
  single.add_controls({twin_candidate("only")});
  MatchingCase second = base_case();
  second.pnr = "case2";
  second.family_id = "family_case2";
  // The first search must leave the pool as it was. A control that has served one case remains
  // available to the next, so the second search finds the same candidate.
  ASSERT_TRUE(single.find_matches(base_case()));
  auto again = single.find_matches(second);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->controls[0].pnr, "only");
}

TEST(CaseControlMatcherTest, EmptyPoolAndErrorTexts) {
  CaseControlMatcher matcher(criteria());
  auto result = matcher.find_matches(base_case());
  ASSERT_FALSE(result);
  // An empty pool gives the same error as a pool in which nobody meets the criteria.
  EXPECT_EQ(result.error(), MatchingError::NoCandidates);
  EXPECT_EQ(message(MatchingError::NoCandidates), "No candidate controls found for case");
  EXPECT_EQ(message(MatchingError::NoEligibleControls), "No eligible controls found after filtering");
}

}  // namespace
}  // namespace plenrow::domain::study
