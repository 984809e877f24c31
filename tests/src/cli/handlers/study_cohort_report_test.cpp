/*
 * Checks the study cohort texts and the case-control matching run through their exact output. The
 * text tests feed hand-filled StudyCohortResult values to the formatters. The matching tests build
 * cases and candidates with chosen birth dates, and most go through run(), which gathers the log
 * from stderr, the summary from stdout and the report from its file. Birth dates either coincide,
 * differ by a few days or lie months apart, so the number of matches is known beforehand whatever
 * the random draw picks.
 */
#include "cli/handlers/study_cohort_report.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/capture.h"
#include "support/scratch.h"

namespace plenrow::cli::handlers {
namespace {

using namespace std::chrono;
using domain::Individual;
using domain::study::Date;
using domain::study::EligibleChild;
using domain::study::MatchingCandidate;
using domain::study::MatchingCase;
using domain::study::MatchingCriteria;
using domain::study::StudyCohortResult;
using plenrow::testing::ScratchDir;
using plenrow::testing::slurp;
using plenrow::testing::StderrCapture;
using plenrow::testing::StdoutCapture;

namespace fs = std::filesystem;

EligibleChild child(std::string pnr, std::uint32_t birth_year, std::uint32_t followup) {
  EligibleChild c;
  // This copy has to come before the move into the Individual below, which leaves pnr in an
  // unspecified state.
  c.pnr = pnr;
  Individual i;
  i.pnr = std::move(pnr);
  c.individual = std::make_shared<const Individual>(std::move(i));
  c.birth_year = birth_year;
  c.followup_years = followup;
  return c;
}

// The group sizes differ where they can, so that a swapped count shows up in the text: 3 eligible
// children, 2 analyzed, 3 case families, 1 control family and 5 individuals. C3 is eligible but
// neither case nor control.
StudyCohortResult sample_result() {
  StudyCohortResult r;
  r.start_year = 2000;
  r.end_year = 2005;
  r.max_scd_age = 5;
  r.eligible_children = {child("C1", 2001, 25), child("C2", 2002, 24), child("C3", 2003, 23)};
  r.cases = {r.eligible_children[0]};
  r.controls = {r.eligible_children[1]};
  r.case_rate = 50;
  r.total_analyzed = 2;
  r.case_families = {"a", "b", "c"};
  r.control_families = {"d"};
  // M1 is inserted before F1, while the cohort listing expects F1 first, so the listing must come
  // out in key order and not in insertion order.
  for (std::string pnr : {"C1", "C2", "M1", "F1", "M2"}) {
    Individual i;
    i.pnr = pnr;
    r.individuals.emplace(pnr, i);
  }
  return r;
}

TEST(StudyCohortTextsTest, SummaryOfASampleCohort) {
  // Two figures are derived: 5 individuals over 3 + 1 families give 1.25, and 2 analyzed over 3
  // eligible give 66.67%. The text ends without a newline.
  EXPECT_EQ(format_study_summary(sample_result()),
            "=== STUDY COHORT ANALYSIS SUMMARY ===\n"
            "\n"
            "Study Period: 2000-2005\n"
            "SCD Age Threshold: 0-5 years\n"
            "\n"
            "ELIGIBLE CHILDREN:\n"
            "Total eligible: 3\n"
            "Cases (early SCD): 1\n"
            "Controls (no early SCD): 1\n"
            "Case rate: 50.00%\n"
            "\n"
            "FAMILIES:\n"
            "Case families: 3\n"
            "Control families: 1\n"
            "Total families: 4\n"
            "\n"
            "TOTAL COHORT:\n"
            "Total individuals: 5\n"
            "Average family size: 1.25\n"
            "\n"
            "DATA QUALITY:\n"
            "Total analyzed: 2\n"
            "Inclusion rate: 66.67%");
}

TEST(StudyCohortTextsTest, ZeroDenominatorsGiveZero) {
  // No children are eligible in these cases, so the inclusion rate always divides by zero, even
  // with 3 analyzed. The family size divides by zero in the first and third case, and is a true 0
  // / 2 in the second.
  struct Case {
    const char* name;
    std::size_t families;
    std::size_t individuals;
    std::size_t total_analyzed;
    const char* family_size;
    const char* inclusion;
  };
  const Case cases[] = {
      {"nothing", 0, 0, 0, "Average family size: 0.00", "Inclusion rate: 0.00%"},
      {"families without individuals", 2, 0, 3, "Average family size: 0.00", "Inclusion rate: 0.00%"},
      {"individuals without families", 0, 4, 0, "Average family size: 0.00", "Inclusion rate: 0.00%"},
  };
  for (const auto& t : cases) {
    StudyCohortResult r;
    for (std::size_t i = 0; i < t.families; ++i) r.case_families.push_back("f" + std::to_string(i));
    for (std::size_t i = 0; i < t.individuals; ++i) r.individuals.emplace("p" + std::to_string(i), Individual{});
    r.total_analyzed = t.total_analyzed;
    const std::string text = format_study_summary(r);
    // The added newline makes the match reach the end of the line, so a number with more digits
    // does not pass. The inclusion rate is the last line and has no newline, hence ends_with
    // below.
    EXPECT_NE(text.find(std::string(t.family_size) + "\n"), std::string::npos) << t.name;
    EXPECT_TRUE(text.ends_with(t.inclusion)) << t.name;
    EXPECT_NE(text.find("Total eligible: 0\n"), std::string::npos);
  }
}

TEST(StudyCohortTextsTest, ScdDetails) {
  // Without cases the text stops right after the heading, newline included.
  EXPECT_EQ(format_scd_details(StudyCohortResult{}),
            "=== DETAILED SCD ANALYSIS ===\n\nTotal Analyzed: 0\nCases: 0\nControls: 0\nCase Rate: 0.00%\n\n"
            "CASE DETAILS:\n");
  StudyCohortResult r = sample_result();
  // A second case shows how entries are joined: a newline between them and none after the last.
  // The rate stays at 50.00% although 2 cases and 1 control are now listed, because the formatter
  // prints the stored case_rate and does not work it out from the lists.
  r.cases.push_back(r.eligible_children[2]);
  EXPECT_EQ(format_scd_details(r),
            "=== DETAILED SCD ANALYSIS ===\n\nTotal Analyzed: 2\nCases: 2\nControls: 1\nCase Rate: 50.00%\n\n"
            "CASE DETAILS:\n"
            "  PNR: C1, Birth Year: 2001, Follow-up: 25 years\n"
            "  PNR: C3, Birth Year: 2003, Follow-up: 23 years");
}

TEST(StudyCohortTextsTest, CohortData) {
  // Child lines carry their own indent. Families and individuals are joined by a newline and two
  // spaces, so the first entry of those lists starts at the margin and only later ones are
  // indented.
  EXPECT_EQ(format_cohort_data(sample_result()),
            "=== STUDY COHORT DATA ===\n\n"
            "Study Period: 2000-2005\n"
            "SCD Age Threshold: 0-5 years\n\n"
            "ELIGIBLE CHILDREN:\n"
            "  PNR: C1, Birth Year: 2001, Follow-up: 25 years\n"
            "  PNR: C2, Birth Year: 2002, Follow-up: 24 years\n"
            "  PNR: C3, Birth Year: 2003, Follow-up: 23 years\n\n"
            "CASE FAMILIES:\n"
            "a\n  b\n  c\n\n"
            "CONTROL FAMILIES:\n"
            "d\n\n"
            "ALL COHORT INDIVIDUALS:\n"
            "C1\n  C2\n  F1\n  M1\n  M2");
  // Empty lists keep their headings and the blank lines around them, so the layout does not shift.
  EXPECT_EQ(format_cohort_data(StudyCohortResult{}),
            "=== STUDY COHORT DATA ===\n\nStudy Period: 0-0\nSCD Age Threshold: 0-0 years\n\n"
            "ELIGIBLE CHILDREN:\n\n\nCASE FAMILIES:\n\n\nCONTROL FAMILIES:\n\n\nALL COHORT INDIVIDUALS:\n");

  StudyCohortResult many;
  // The condition reads i before lowering it, so the body sees 24 down to 0 and inserts in reverse
  // order. The two-digit padding makes text order equal number order; without it P10 would sort
  // before P2.
  for (int i = 25; i-- > 0;) many.individuals.emplace(fmt::format("P{:02}", i), Individual{});
  const std::string text = format_cohort_data(many);
  // 24 is the length of the heading with its newline and has to change along with that text.
  const std::string listed = text.substr(text.find("ALL COHORT INDIVIDUALS:\n") + 24);
  std::string expected;
  // Of the 25 individuals only P00 to P19 are expected. The comparison covers the rest of the
  // text, so a closing remark about the other five would fail it.
  for (int i = 0; i < 20; ++i) expected += fmt::format("{}P{:02}", i == 0 ? "" : "\n  ", i);
  EXPECT_EQ(listed, expected);
}

TEST(StudyCohortTextsTest, OutputFilesAreWrittenWholeOrNamedInTheError) {
  ScratchDir dir;
  const std::string good = (dir.path() / "out.txt").string();
  ASSERT_TRUE(write_output_file(good, "first"));
  // Writing to an existing path must replace the content, not append to it or fail.
  ASSERT_TRUE(write_output_file(good, "second"));
  EXPECT_EQ(slurp(good), "second");
  // A default-constructed directory_iterator is the end iterator, so the distance is the number of
  // entries. Only out.txt may remain after two writes.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1) << "no temporary file left";

  // The parent directory does not exist and is not created by the writer. The error has to name
  // the full path in its message and keep the system's reason as its single cause.
  const std::string missing = (dir.path() / "no_such_dir" / "out.txt").string();
  auto status = write_output_file(missing, "text");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "Failed to write " + missing);
  ASSERT_EQ(status.error().causes().size(), 1u);
  EXPECT_NE(status.error().causes()[0].find("No such file or directory"), std::string::npos);
}

// Case i is born on day i of 2010 (i < 28 within January) in its own family.
MatchingCase make_case(int i, Date birth = 2010y / March / 10) {
  // The number i goes only into the ids. The birth date is the argument, 10 March 2010 by default,
  // so default cases and default candidates are zero days apart.
  return MatchingCase{fmt::format("CASE{:03}", i), "SCD_CASE_2010", fmt::format("fc{}", i), "1", birth,
                      std::nullopt, std::nullopt, 2013y / January / 1};
}

MatchingCandidate make_candidate(int i, Date birth = 2010y / March / 10) {
  // Candidates share the default birth date and the arrangement "1" with the cases, so the
  // arrangement rule excludes no pair here and only the birth date decides.
  return MatchingCandidate{fmt::format("CAND{:03}", i), fmt::format("fk{}", i), "1", birth, std::nullopt,
                           std::nullopt, birth};
}

MatchingCriteria make_criteria(std::size_t ratio) {
  // The tolerances are 30 days for the child and 365 for the parents. The maximum follows the
  // ratio: 4 gives 8, as the whole report shows, and 0 gives 0.
  return MatchingCriteria{30, 365, ratio, ratio * 2, true};
}

// Holds everything a run leaves behind, so that a test can check the three outputs against each
// other after the captures are gone.
struct RunOutput {
  Status status;
  std::vector<std::string> log;
  std::string out;
  std::string report;
};

RunOutput run(std::vector<MatchingCase> cases, std::vector<MatchingCandidate> candidates, std::size_t ratio,
              const std::string& path) {
  RunOutput r;
  // Both captures must be alive before the matching starts and be read before they go out of
  // scope, otherwise its output would miss the result.
  StdoutCapture out;
  StderrCapture err;
  // The fixed seed keeps the draw the same from one test run to the next.
  domain::study::CaseControlMatcher::Random random(11);
  r.status = run_case_control_matching(std::move(cases), std::move(candidates), make_criteria(ratio), path, &random);
  r.log = err.lines();
  r.out = out.text();
  // The file is read whatever the status says. Callers assert the status first, since the report
  // text means little after a failed run.
  r.report = slurp(path);
  return r;
}

// Counts lines, not occurrences: a line holding the text twice adds one.
std::size_t count_containing(const std::vector<std::string>& lines, const std::string& needle) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(needle) != std::string::npos; }));
}

bool contains(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }

TEST(MatchingRunTest, OneCaseWithoutCandidates) {
  ScratchDir dir;
  const std::string path = (dir.path() / "report.txt").string();
  // Case 3 is born more than two years after both candidates, far outside the 30 days, so it alone
  // has no candidate. Cases 1 and 2 take one control each, which gives 2 / 2 = 1.00 controls per
  // matched case and 2 / 3 = 66.7% success.
  std::vector<MatchingCase> cases = {make_case(1), make_case(2), make_case(3, 2012y / July / 1)};
  std::vector<MatchingCandidate> pool = {make_candidate(1), make_candidate(2)};
  RunOutput r = run(cases, pool, 1, path);
  ASSERT_TRUE(r.status) << r.status.error().report();
  // Starts with the logger's target and its closing bracket, so that the level, the target and the
  // start of the message are checked as one piece. WARN and INFO are followed by two spaces in the
  // log.
  const std::string target = "plenrow::cli::handlers::study_cohort] ";
  EXPECT_EQ(count_containing(r.log, "WARN  " + target + "Failed to find matches for case CASE003: No candidate controls found for case"), 1u);
  EXPECT_EQ(count_containing(r.log, "INFO  " + target + "  Successfully matched cases: 2"), 1u);
  EXPECT_EQ(count_containing(r.log, "INFO  " + target + "  Failed to match cases: 1"), 1u);
  EXPECT_TRUE(contains(r.report, "Total cases: 3\n"));
  EXPECT_TRUE(contains(r.report, "Matching success rate: 66.7%\n"));
  EXPECT_EQ(r.out,
            "\n=== CASE-CONTROL MATCHING SUMMARY ===\n"
            "Successfully matched cases: 2\n"
            "Failed to match cases: 1\n"
            "Total matched controls: 2\n"
            "Average controls per matched case: 1.00\n"
            "Case-control matching success rate: 66.7%\n");
}

TEST(MatchingRunTest, AtMostTenWarnings) {
  ScratchDir dir;
  const std::string path = (dir.path() / "report.txt").string();
  std::vector<MatchingCase> cases;
  for (int i = 0; i < 12; ++i) cases.push_back(make_case(i));
  // The only candidate is born in 2015, so all 12 cases fail. The log stops at 10 warnings, yet
  // the totals in the log and in the summary must still say 12.
  RunOutput r = run(cases, {make_candidate(0, 2015y / January / 1)}, 4, path);
  ASSERT_TRUE(r.status);
  EXPECT_EQ(count_containing(r.log, "Failed to find matches for case"), 10u);
  EXPECT_EQ(count_containing(r.log, "  Failed to match cases: 12"), 1u);
  EXPECT_TRUE(contains(r.out, "Failed to match cases: 12\n"));
  // With no matched pair the quality section is left out completely, while the baseline section
  // stays and says that there is nothing to compare.
  EXPECT_FALSE(contains(r.report, "MATCH QUALITY METRICS:"));
  EXPECT_TRUE(r.report.ends_with("BASELINE CHARACTERISTICS:\nBASELINE CHARACTERISTICS COMPARISON\n"
                                 "===================================\n\n"
                                 "No baseline characteristics available for comparison.\n"));
}

TEST(MatchingRunTest, RatioZeroKeepsNothing) {
  ScratchDir dir;
  const std::string path = (dir.path() / "report.txt").string();
  // Case 1 has a candidate within tolerance but may keep none, so it fails without a warning. Case
  // 2 has no candidate at all and gets one. Both count as failed, so warnings and failures differ:
  // 1 against 2.
  RunOutput r = run({make_case(1), make_case(2, 2014y / May / 5)}, {make_candidate(1)}, 0, path);
  ASSERT_TRUE(r.status);
  EXPECT_EQ(count_containing(r.log, "Failed to find matches for case"), 1u) << "only the case without candidates";
  EXPECT_EQ(count_containing(r.log, "Failed to find matches for case CASE002"), 1u);
  // No case is matched, so the average per matched case would be 0 / 0 and must print as 0.00.
  for (const char* line : {"Successfully matched cases: 0\n", "Average controls per matched case: 0.00\n",
                           "Matching success rate: 0.0%\n", "Maximum controls per case: 0\n"})
    EXPECT_TRUE(contains(r.report, line)) << line;
  EXPECT_FALSE(contains(r.report, "MATCH QUALITY METRICS:"));
  EXPECT_TRUE(contains(r.out, "Failed to match cases: 2\n"));
}

TEST(MatchingRunTest, ProgressEveryHundredCases) {
  ScratchDir dir;
  const std::string path = (dir.path() / "report.txt").string();
  std::vector<MatchingCase> cases;
  // 250 is deliberately not a multiple of 100: progress is expected after 100 and 200, and the end
  // of the run adds no line of its own.
  for (int i = 0; i < 250; ++i) cases.push_back(make_case(i));
  RunOutput r = run(cases, {make_candidate(0)}, 1, path);
  ASSERT_TRUE(r.status);
  EXPECT_EQ(count_containing(r.log, "Processed "), 2u);
  EXPECT_EQ(count_containing(r.log, "Processed 100 / 250 cases"), 1u);
  EXPECT_EQ(count_containing(r.log, "Processed 200 / 250 cases"), 1u);
}

TEST(MatchingRunTest, DistributionOfControlsPerCase) {
  ScratchDir dir;
  const std::string path = (dir.path() / "report.txt").string();
  // Two cases in March with four candidates, one in September with two.
  std::vector<MatchingCandidate> pool;
  // The two groups are 175 days apart, so a case can only draw from the candidates of its own
  // date.
  for (int i = 0; i < 4; ++i) pool.push_back(make_candidate(i));
  for (int i = 4; i < 6; ++i) pool.push_back(make_candidate(i, 2010y / September / 1));
  // Both March cases get the same four candidates, so a control can serve more than one case. The
  // total is 4 + 4 + 2 = 10, and 10 / 3 gives 3.33. The September case finds only two and still
  // counts as matched.
  RunOutput r = run({make_case(1), make_case(2), make_case(3, 2010y / September / 1)}, pool, 4, path);
  ASSERT_TRUE(r.status);
  EXPECT_TRUE(contains(r.report, "Total matched controls: 10\n"));
  EXPECT_TRUE(contains(r.report, "Average controls per matched case: 3.33\n"));
  // The distribution runs upward by number of controls, and its shares are taken over the 3
  // matched cases: 1 / 3 and 2 / 3.
  EXPECT_TRUE(contains(r.report,
                       "MATCH QUALITY METRICS:\n"
                       "Average controls matched per case: 3.33\n"
                       "Average child birth date difference: 0.0 days\n\n"
                       "Controls per case distribution:\n"
                       "  2 controls: 1 cases (33.3%)\n"
                       "  4 controls: 2 cases (66.7%)\n\n"
                       "BASELINE CHARACTERISTICS:\n"));
}

TEST(MatchingRunTest, WholeReportForOneMatch) {
  ScratchDir dir;
  const std::string path = (dir.path() / "report.txt").string();
  MatchingCase c = make_case(1);
  // Four days after the case's 10 March, which is the 4.0 days in the report. One control out of
  // the four wanted is enough for a match.
  MatchingCandidate k = make_candidate(1, 2010y / March / 14);
  RunOutput r = run({c}, {k}, 4, path);
  ASSERT_TRUE(r.status);
  // With one birth year per group the standard deviation is NaN, and so is the SMD, which has to
  // lead to the "cannot be assessed" line and not to a verdict on balance. The table cells are
  // padded by characters, not bytes: "2010.0 (±NaN)" gets three spaces to reach 16 although ±
  // takes two bytes in UTF-8. Trailing spaces in the table rows are part of the comparison.
  EXPECT_EQ(r.report,
            "=== CASE-CONTROL MATCHING ANALYSIS REPORT ===\n"
            "\n"
            "MATCHING SUMMARY:\n"
            "Total cases: 1\n"
            "Total potential controls: 1\n"
            "Successfully matched cases: 1\n"
            "Total matched controls: 1\n"
            "Average controls per matched case: 1.00\n"
            "Matching success rate: 100.0%\n"
            "\n"
            "MATCHING CRITERIA USED:\n"
            "Child birth tolerance: ±30 days\n"
            "Parent birth tolerance: ±365 days\n"
            "Require family arrangement match: true\n"
            "Target controls per case: 4\n"
            "Maximum controls per case: 8\n"
            "\n"
            "MATCH QUALITY METRICS:\n"
            "Average controls matched per case: 1.00\n"
            "Average child birth date difference: 4.0 days\n"
            "\n"
            "Controls per case distribution:\n"
            "  1 controls: 1 cases (100.0%)\n"
            "\n"
            "BASELINE CHARACTERISTICS:\n"
            "BASELINE CHARACTERISTICS COMPARISON\n"
            "===================================\n"
            "\n"
            "Variable                       Cases           Controls        SMD       \n"
            "----------------------------------------------------------------------\n"
            "Child Birth Year               2010.0 (±NaN)   2010.0 (±NaN)   NaN       \n"
            "Family Arrangement             1:100.0%        1:100.0%        0.000     \n"
            "\n"
            "SMD = Standardized Mean Difference\n"
            "SMD > 0.1 indicates potential imbalance\n"
            "SMD > 0.2 indicates substantial imbalance\n"
            "\n"
            "\n"
            "Child Birth Year\n"
            "================\n"
            "Cases:\n"
            "  Count: 1\n"
            "  Mean: 2010.00\n"
            "  Std Dev: NaN\n"
            "  Median: 2010.00\n"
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
            "  Count: 1\n"
            "  Distribution:\n"
            "    1: 1 (100.0%)\n"
            "Controls:\n"
            "  Count: 1\n"
            "  Distribution:\n"
            "    1: 1 (100.0%)\n"
            "✅ Good balance (SMD ≤ 0.1)\n"
            "\n");
}

TEST(MatchingRunTest, UnwritableReportEndsTheRunBeforeTheSummary) {
  ScratchDir dir;
  // The report's parent directory is missing, so the matching itself succeeds and only the write
  // fails.
  const std::string path = (dir.path() / "missing" / "report.txt").string();
  StdoutCapture out;
  StderrCapture err;
  // Called directly with its own captures instead of through run(), and without the random
  // generator argument.
  auto status = run_case_control_matching({make_case(1)}, {make_candidate(1)}, make_criteria(1), path);
  auto log = err.lines();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "Failed to write " + path);
  // Fixes the order of steps: the completion lines are logged before the write, while the "saved
  // to" line and the summary on stdout come after it and must not appear.
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(count_containing(log, "Case-control matching completed:"), 1u);
  EXPECT_EQ(count_containing(log, "saved to"), 0u);
}

}  // namespace
}  // namespace plenrow::cli::handlers
