/*
 * Checks the console status lines, the date parser and the later pipeline steps without reading
 * any register. Persons, family links and timelines are placed in the pipeline by hand, so each
 * step is tested apart from the loading steps. Selecting eligible children moves them out of the
 * pipeline's persons; the analysis then sorts such children into cases and controls in a
 * StudyCohortResult, and the final step adds families and members to that same result. The
 * analysis needs timelines to be set first, while the final step copes without family data.
 */
#include <gtest/gtest.h>

#include "cli/processors/pipeline.h"
#include "support/people.h"
#include "support/plain_status.h"
#include "support/capture.h"

namespace plenrow::cli::processors {
namespace {

using namespace std::chrono;
using domain::Individual;
using domain::family::FamilyData;
using domain::family::FamilyRelation;
using domain::family::FamilyRole;
using domain::family::LinkedFamily;
using domain::study::EligibleChild;
using domain::study::StudyCohortResult;
using domain::temporal::HealthEvent;
using domain::temporal::LongitudinalAnalyzer;
using domain::temporal::PartialDate;
using plenrow::testing::has_line_containing;
using plenrow::testing::person;
using plenrow::testing::kPlain;
using plenrow::testing::StderrCapture;

// The current year is not part of the settings: each test passes 2026 to the constructor, so
// follow-up and ages do not depend on the clock.
PipelineConfig config(std::uint32_t start, std::uint32_t end, std::uint32_t followup, std::uint32_t max_age = 5) {
  PipelineConfig c;
  c.start_year = start;
  c.end_year = end;
  c.min_followup_years = followup;
  c.max_scd_age = max_age;
  return c;
}

// The whole captured text is compared, so colour codes, a second space or an extra line would fail
// the test.
TEST(PipelineStatusTest, StatusLinesCarryOnlyTheIcon) {
  ASSERT_TRUE(kPlain);
  StderrCapture capture;
  print_step_status("Step 1/6: Loading core register data...");
  print_done_status("Core register data loaded");
  print_info_status("Starting multi-register data processing pipeline");
  print_pipeline_complete();
  EXPECT_EQ(capture.text(),
            "⏳ Step 1/6: Loading core register data...\n"
            "✓ Core register data loaded\n"
            "ℹ Starting multi-register data processing pipeline\n"
            "🎉 Pipeline completed successfully!\n");
}

// The order of patterns settles texts that fit more than one. "01/02/2020" is read day first, as 1
// February; "12/31/2020" has no month 31 and falls through to month first. "20200115" fails as day
// and month, since there is no month 20, and is then read year first. Outer blanks are ignored,
// but text left over after the date makes it unreadable.
TEST(FlexibleDateTest, PatternsInOrder) {
  struct Case {
    const char* text;
    std::optional<domain::temporal::Date> date;
  };
  const Case cases[] = {
      {" 2020-01-15\t", 2020y / January / 15},
      {"15012020", 2020y / January / 15},
      {"20200115", 2020y / January / 15},
      {"01/02/2020", 2020y / February / 1},
      {"12/31/2020", 2020y / December / 31},
      {"null", std::nullopt},
      {"NULL", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"2020-02-30", std::nullopt},
      {"2020-01-15T00:00", std::nullopt},
  };
  for (const auto& t : cases) EXPECT_EQ(parse_flexible_date(t.text), t.date) << t.text;
}

// A child needs a birth year within the study period and enough years up to the current one. Only
// years count: 2026 - 2021 = 5 is enough even for a birth in June, while 2022 gives 4 and fails
// although it is inside the period. An unusable date makes the child not eligible and is no error.
TEST(EligibleChildrenTest, StudyPeriodAndFollowUp) {
  struct Case {
    const char* name;
    std::optional<std::string> birth_date;
    bool eligible;
    std::uint32_t followup;
  };
  // Run in 2026, study period 2000-2022, five years of follow-up.
  const Case cases[] = {
      {"born 2021", "2021-06-01", true, 5},
      {"born 2022", "2022-01-01", false, 0},
      {"born 2000", "2000-01-01", true, 26},
      {"born 1999", "1999-12-31", false, 0},
      {"day-first date", "15/03/2010", true, 16},
      {"absent", std::nullopt, false, 0},
      {"empty", "", false, 0},
      {"null", "null", false, 0},
      {"unreadable", "2010", false, 0},
  };
  for (const auto& t : cases) {
    DataProcessingPipeline pipeline(config(2000, 2022, 5), 2026);
    pipeline.individuals().emplace("P", person("P", t.birth_date));
    auto eligible = pipeline.identify_eligible_children();
    // Stops the test on a wrong size, so that eligible[0] below is not read from an empty list.
    ASSERT_EQ(eligible.size(), t.eligible ? 1u : 0u) << t.name;
    if (t.eligible) {
      EXPECT_EQ(eligible[0].followup_years, t.followup) << t.name;
      EXPECT_EQ(eligible[0].pnr, "P");
      // The person itself, moved out of the persons.
      EXPECT_EQ(*eligible[0].individual, person("P", t.birth_date));
      EXPECT_FALSE(pipeline.individuals().contains("P"));
    }
  }
  // A birth year after the current one is never eligible.
  DataProcessingPipeline future(config(2000, 2100, 0), 2026);
  future.individuals().emplace("P", person("P", "2030-01-01"));
  EXPECT_TRUE(future.identify_eligible_children().empty());
}

// A and B were born in the study period and M was not. The second FM_MARK share covers all three
// persons, so it has to include those that the step moves out.
TEST(EligibleChildrenTest, FamilyFromTheFirstRelationAndLogLines) {
  DataProcessingPipeline pipeline(config(2000, 2010, 0), 2026);
  Individual a = person("A", "2005-01-01");
  a.family_arrangement = "1";
  pipeline.individuals().emplace("A", a);
  pipeline.individuals().emplace("B", person("B", "2006-01-01"));
  pipeline.individuals().emplace("M", person("M", "1975-01-01"));
  FamilyData data;
  data.relationships["A"] = {{"family_M_single", FamilyRole::Child}, {"B", FamilyRole::Sibling}};
  pipeline.family_data() = data;
  StderrCapture capture;
  auto eligible = pipeline.identify_eligible_children();
  auto log = capture.lines();
  ASSERT_EQ(eligible.size(), 2u);
  EXPECT_EQ(eligible[0].pnr, "A");
  EXPECT_EQ(eligible[0].family_id, "family_M_single");
  // B appears in A's sibling relation but has no relations of its own, so no family is set.
  EXPECT_EQ(eligible[1].family_id, std::nullopt);
  const std::string target = "INFO  plenrow::cli::processors::pipeline] ";
  EXPECT_EQ(log, (std::vector<std::string>{target + "Identified 2 eligible children",
                                           target + "Eligible children with FM_MARK: 1/2 (50.0%)",
                                           target + "Source individuals with FM_MARK: 1/3 (33.3%)"}));

  // A start year after the end year is not an error; no birth year can lie in such a period. With
  // no persons either, both shares are 0 out of 0.
  DataProcessingPipeline reversed(config(2010, 2000, 0), 2026);
  StderrCapture empty_capture;
  EXPECT_TRUE(reversed.identify_eligible_children().empty());
  auto empty_log = empty_capture.lines();
  EXPECT_TRUE(has_line_containing(empty_log, "Eligible children with FM_MARK: 0/0 (0.0%)"));
  EXPECT_TRUE(has_line_containing(empty_log, "Source individuals with FM_MARK: 0/0 (0.0%)"));
}

// A Child relation decides wherever it stands in the list, so a young mother is placed in the
// family she was born into. If there is none, the first relation gives the family. A Sibling
// relation holds the sibling's PNR instead of a family id, so taking it blindly would yield "S" as
// a family.
TEST(EligibleChildrenTest, FamilyIsTheOneInWhichThePersonIsAChild) {
  struct Case {
    const char* name;
    std::vector<FamilyRelation> relations;
    std::optional<std::string> family_id;
  };
  const Case cases[] = {
      {"child relation first", {{"family_G_single", FamilyRole::Child}, {"S", FamilyRole::Sibling}}, "family_G_single"},
      {"young mother met first as a mother",
       {{"family_Y_single", FamilyRole::Mother}, {"family_G_single", FamilyRole::Child}},
       "family_G_single"},
      {"young father after a sibling", {{"S", FamilyRole::Sibling}, {"family_G_F", FamilyRole::Child}}, "family_G_F"},
      {"parent only", {{"family_Y_F", FamilyRole::Mother}, {"family_Y_F2", FamilyRole::Mother}}, "family_Y_F"},
      {"no relations", {}, std::nullopt},
  };
  for (const auto& t : cases) {
    DataProcessingPipeline pipeline(config(2000, 2010, 0), 2026);
    pipeline.individuals().emplace("Y", person("Y", "2001-01-01"));
    FamilyData data;
    data.relationships["Y"] = t.relations;
    pipeline.family_data() = data;
    StderrCapture capture;
    auto eligible = pipeline.identify_eligible_children();
    ASSERT_EQ(eligible.size(), 1u) << t.name;
    EXPECT_EQ(eligible[0].family_id, t.family_id) << t.name;
  }
}

// The PNR is copied into the child before it is moved into the person; swapping the two steps
// would leave the child's PNR unspecified.
EligibleChild eligible_child(std::string pnr, std::optional<std::string> family_id) {
  EligibleChild c;
  c.pnr = pnr;
  Individual i;
  i.pnr = std::move(pnr);
  c.individual = std::make_shared<const Individual>(std::move(i));
  c.family_id = std::move(family_id);
  return c;
}

// Sets the date and a single code and leaves every other field at its default.
HealthEvent admission(PartialDate date, std::string code) {
  HealthEvent e;
  e.date = date;
  e.diagnosis_codes = {std::move(code)};
  return e;
}

// Without timelines no child can be judged, so the step reports an error instead of counting
// everyone as a control.
TEST(ScdStepTest, WithoutTimelinesTheStepFails) {
  DataProcessingPipeline pipeline(config(2000, 2010, 0), 2026);
  StudyCohortResult result;
  StderrCapture capture;
  auto status = pipeline.perform_scd_analysis({eligible_child("A", std::nullopt)}, result);
  auto log = capture.lines();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "Data processing error: Longitudinal analyzer not available");
  EXPECT_TRUE(has_line_containing(log, "ERROR plenrow::cli::processors::pipeline] Longitudinal analyzer not initialized"));
}

// CASE is admitted at age 2, within the limit of 5. CONTROL is well past that age without an
// admission. YOUNG is only about 4 in 2026 and could still become a case, and NOBIRTH has no age
// to judge, so both are left out of the two groups.
TEST(ScdStepTest, CasesControlsAndChildrenWhoAreNeither) {
  DataProcessingPipeline pipeline(config(2000, 2025, 0, 5), 2026);
  LongitudinalAnalyzer analyzer(2000, 2025);
  // Adds a finished timeline to the analyzer, which is captured by reference.
  auto timeline = [&](std::string pnr, std::optional<PartialDate> birth, std::vector<HealthEvent> events) {
    domain::temporal::HealthTimeline t;
    t.pnr = pnr;
    t.birth_date = birth;
    for (auto& e : events) t.add_event(e);
    analyzer.timelines.emplace(pnr, std::move(t));
  };
  timeline("CASE", PartialDate{2010, 1, 1}, {admission(PartialDate{2012, 3, 4}, "DE109")});
  timeline("CONTROL", PartialDate{2010, 1, 1}, {});
  timeline("YOUNG", PartialDate{2022, 1, 1}, {});
  timeline("NOBIRTH", std::nullopt, {admission(PartialDate{2012, 3, 4}, "DE109")});
  // A parent with a qualifying admission does not count: not an eligible child.
  timeline("PARENT", PartialDate{1980, 1, 1}, {admission(PartialDate{1982, 3, 4}, "DC910")});
  // Assigned after the last timeline is added, since the pipeline must hold all of them when the
  // analysis runs.
  pipeline.longitudinal_analyzer() = analyzer;

  std::vector<EligibleChild> eligible = {eligible_child("CASE", "f1"), eligible_child("CONTROL", "f2"),
                                         eligible_child("YOUNG", "f3"), eligible_child("NOBIRTH", "f4")};
  StudyCohortResult result;
  StderrCapture capture;
  ASSERT_TRUE(pipeline.perform_scd_analysis(eligible, result));
  auto log = capture.lines();
  // The list keeps all four children, including the two that are neither case nor control.
  EXPECT_EQ(result.eligible_children.size(), 4u);
  ASSERT_EQ(result.cases.size(), 1u);
  EXPECT_EQ(result.cases[0].pnr, "CASE");
  EXPECT_EQ(result.cases[0].diagnosis_date, (PartialDate{2012, 3, 4}));
  ASSERT_EQ(result.controls.size(), 1u);
  EXPECT_EQ(result.controls[0].pnr, "CONTROL");
  // Cases plus controls, not eligible children: 1 + 1 = 2, which makes the rate 1 of 2, or 50
  // percent.
  EXPECT_EQ(result.total_analyzed, 2u);
  EXPECT_DOUBLE_EQ(result.case_rate, 50.0);
  EXPECT_TRUE(has_line_containing(log, "SCD Analysis: 1 cases, 1 controls"));
  EXPECT_TRUE(has_line_containing(log, "Neither case nor control: 2 eligible children"));
  EXPECT_TRUE(has_line_containing(log, "ℹ Analyzing severe chronic diseases in children..."));

  // With nobody to analyze the rate is 0.0 rather than a division by zero, even though the
  // pipeline still holds timelines.
  StudyCohortResult empty;
  ASSERT_TRUE(pipeline.perform_scd_analysis({}, empty));
  EXPECT_EQ(empty.case_rate, 0.0);
  EXPECT_EQ(empty.total_analyzed, 0u);
}

// Families are collected from the cases and controls, and the individuals from the members of
// those families. GONE is a member but no person and is skipped, which leaves C1, M and C2. The id
// "unknown" is listed although no such family exists, and adds no one.
TEST(FinalCohortTest, FamiliesAndTheirMembers) {
  DataProcessingPipeline pipeline(config(2000, 2025, 0), 2026);
  Individual child = person("C1", "2010-01-01");
  // This flag, not being a case or control, puts a person in the "Primary children" count: C2 has
  // no flag, so the share is 1/1.
  child.is_primary_subject = true;
  child.family_arrangement = "1";
  pipeline.individuals().emplace("C1", child);
  pipeline.individuals().emplace("C2", person("C2", "2011-01-01"));
  pipeline.individuals().emplace("M", person("M", "1980-01-01"));
  FamilyData data;
  data.families.emplace("fa", LinkedFamily{"fa", {"C1", "M"}});
  data.families.emplace("fb", LinkedFamily{"fb", {"C2", "GONE"}});
  pipeline.family_data() = data;

  StudyCohortResult result;
  result.cases = {eligible_child("C1", "fa")};
  // A family shared by a case and a control is a case family only; a control
  // family named twice is listed once; a child without a family adds none.
  result.controls = {eligible_child("C3", "fa"), eligible_child("C2", "fb"), eligible_child("C4", "fb"),
                     eligible_child("C5", std::nullopt), eligible_child("C6", "unknown")};
  StderrCapture capture;
  pipeline.create_final_cohort(result);
  auto log = capture.lines();
  EXPECT_EQ(result.case_families, std::vector<std::string>{"fa"});
  EXPECT_EQ(result.control_families, (std::vector<std::string>{"fb", "unknown"}));
  EXPECT_EQ(result.individuals.size(), 3u);
  EXPECT_EQ(result.individuals.at("M").birth_date, "1980-01-01");
  EXPECT_EQ(result.individuals.at("C1").family_arrangement, "1");
  const std::string target = "INFO  plenrow::cli::processors::pipeline] ";
  EXPECT_EQ(log, (std::vector<std::string>{
                     target + "Final cohort: 3 families (1 case families, 2 control families), 3 individuals",
                     target + "FM_MARK availability in final cohort:",
                     target + "  Total individuals with FM_MARK: 1/3 (33.3%)",
                     target + "  Primary children with FM_MARK: 1/1 (100.0%)"}));

  // Without family data the family ids still come from the children themselves, but there are no
  // member lists from which to take individuals.
  DataProcessingPipeline without(config(2000, 2025, 0), 2026);
  StudyCohortResult bare;
  bare.cases = {eligible_child("C1", "fa")};
  StderrCapture bare_capture;
  without.create_final_cohort(bare);
  EXPECT_TRUE(bare.individuals.empty());
  EXPECT_EQ(bare.case_families, std::vector<std::string>{"fa"});
  EXPECT_TRUE(has_line_containing(bare_capture.lines(), "  Primary children with FM_MARK: 0/0 (0.0%)"));
}

}  // namespace
}  // namespace plenrow::cli::processors
