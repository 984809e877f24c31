// Steps 2 and 4 of the pipeline on small register directories.
#include <gtest/gtest.h>

#include <fstream>

#include "cli/processors/pipeline.h"
#include "support/people.h"
#include "support/plain_status.h"
#include "support/register_fixture.h"
#include "support/capture.h"

namespace plenrow::cli::processors {
namespace {

using domain::Individual;
using domain::family::FamilyRelation;
using domain::family::FamilyRole;
using domain::temporal::PartialDate;
using plenrow::testing::adm_table;
using plenrow::testing::diag_table;
using plenrow::testing::has_line_containing;
using plenrow::testing::person;
using plenrow::testing::kPlain;
using plenrow::testing::mfr_table;
using plenrow::testing::ScratchDir;
using plenrow::testing::StderrCapture;
using plenrow::testing::write_parquet;

// Settings for steps 2 and 4. The follow-up length keeps its default, since no test here selects
// eligible children.
PipelineConfig config(std::uint32_t start, std::uint32_t end) {
  PipelineConfig c;
  c.start_year = start;
  c.end_year = end;
  c.max_scd_age = 5;
  return c;
}

// Persons are put into the pipeline directly, so step 2 runs without step 1. A missing mfr
// directory gives a warning, and the links already present in the persons are used alone.
TEST(FamilyLinkageStepTest, WithoutMfrTheLinksComeFromBefAlone) {
  ASSERT_TRUE(kPlain);
  ScratchDir data;
  DataProcessingPipeline pipeline(config(2008, 2012), 2026);
  pipeline.individuals().emplace("C", person("C", "2010-01-01", "M"));
  pipeline.individuals().emplace("M", person("M", "1980-01-01"));
  StderrCapture capture;
  ASSERT_TRUE(pipeline.build_family_linkages(data.str()));
  auto log = capture.lines();
  EXPECT_TRUE(has_line_containing(log, "WARN  plenrow::cli::processors::pipeline] MFR directory not found at " +
                                           (data.path() / "mfr").string()));
  // The two relationships are C as a child and M as a mother in the one family they share.
  EXPECT_TRUE(has_line_containing(log, "Built family network with 1 families and 2 relationships"));
  ASSERT_TRUE(pipeline.family_data());
  EXPECT_TRUE(pipeline.family_data()->families.contains("family_M_single"));

  // With no persons the step still succeeds and stores family data that is present but empty,
  // which differs from a step that has not run. The missing share of 0 out of 0 is printed as
  // 0.0%.
  DataProcessingPipeline empty(config(2008, 2012), 2026);
  StderrCapture empty_capture;
  ASSERT_TRUE(empty.build_family_linkages(data.str()));
  auto empty_log = empty_capture.lines();
  EXPECT_TRUE(has_line_containing(empty_log, "BEF relationships: 0 parent-child links extracted"));
  EXPECT_TRUE(has_line_containing(empty_log, "Parent linkage statistics (unique PNRs): 0/0 parents found (0.0% missing)"));
  EXPECT_TRUE(has_line_containing(empty_log, "Built family network with 0 families and 0 relationships"));
  ASSERT_TRUE(empty.family_data());
  EXPECT_TRUE(empty.family_data()->families.empty());
}

// MFR supplements the links found in BEF and does not override them. C1 keeps its mother M1
// although MFR names another, and gains the father that BEF lacks. The birth year that decides
// whether a record is in the study period comes from FOEDSELSAAR if that can be read as a number,
// and from the date otherwise.
TEST(FamilyLinkageStepTest, MfrCompletesAndAddsLinks) {
  ScratchDir data;
  write_parquet(data.path() / "mfr" / "2010.parquet",
                mfr_table({
                    // Completes the BEF link of C1 with its father; its birth date stays BEF's.
                    {"C1", "OTHER_MOTHER", "F1", "2010", "2010-03-03"},
                    // A new link; the blank father id is no father.
                    {"C2", "M2", " ", std::nullopt, "2009-05-05"},
                    // FOEDSELSAAR decides over the date.
                    {"C3", "M3", std::nullopt, "2010", "2005-01-01"},
                    // A letter in FOEDSELSAAR: the date decides, and it is outside.
                    {"C4", "M4", std::nullopt, "201O", "2005-01-01"},
                    {"C5", "M5", std::nullopt, "2015", "2010-01-01"},
                    {std::nullopt, "M6", std::nullopt, "2010", std::nullopt},
                }));
  DataProcessingPipeline pipeline(config(2008, 2012), 2026);
  // BEF gives C1 a mother and no father, the gap that the first MFR row fills.
  pipeline.individuals().emplace("C1", person("C1", "2010-02-02", "M1"));
  pipeline.individuals().emplace("M1", person("M1", "1980-01-01"));
  pipeline.individuals().emplace("F1", person("F1", "1979-01-01"));
  // Known as a person but without parents, so its link can come from MFR alone.
  pipeline.individuals().emplace("C2", person("C2", "2009-05-05"));
  pipeline.individuals().emplace("M2", person("M2", "1981-01-01"));
  StderrCapture capture;
  ASSERT_TRUE(pipeline.build_family_linkages(data.str()));
  auto log = capture.lines();

  // The path appears both in the status line and in the log line.
  const std::string mfr = (data.path() / "mfr").string();
  const std::string target = "INFO  plenrow::cli::processors::pipeline] ";
  // Six records are loaded and four remain: C1, C2, C3 and the row without a child. C4 falls back
  // to its 2005 date, and C5 is out by its year 2015 although its date is in 2010. Of the four, C2
  // and C3 are new links, C1 is an update, and the row without a child gives no link. Record 5 in
  // the sample shows that the sample is taken before the filter.
  for (const std::string& line : {
           "ℹ Loading MFR (birth register) data from " + mfr,
           target + "Loading MFR (birth register) data from " + mfr + " to supplement BEF relationships",
           std::string("ℹ Deserializing MFR records..."),
           std::string("ℹ Loaded 6 MFR records"),
           target + "Loaded 6 MFR records",
           target + "Sample MFR record birth year data:",
           target + "  Record 1: FOEDSELSAAR=Some(\"2010\"), FOEDSELSDATO=Some(\"2010-03-03\")",
           target + "  Record 2: FOEDSELSAAR=None, FOEDSELSDATO=Some(\"2009-05-05\")",
           target + "  Record 5: FOEDSELSAAR=Some(\"2015\"), FOEDSELSDATO=Some(\"2010-01-01\")",
           target + "Filtered to 4 MFR records in study period",
           std::string("INFO  plenrow::domain::family::linkage] MFR relationships: 2 new, 1 updated existing BEF links"),
       })
    EXPECT_TRUE(has_line_containing(log, line)) << line;
  // The sample ends after five records although six were loaded.
  EXPECT_FALSE(has_line_containing(log, "Record 6:"));

  const auto& data_ = *pipeline.family_data();
  // A family id joins the mother and the father, with "single" where no father is known. This id
  // therefore proves both that M1 was kept and that F1 was added.
  EXPECT_TRUE(data_.families.contains("family_M1_F1"));
  EXPECT_TRUE(data_.families.contains("family_M2_single"));
  EXPECT_TRUE(data_.families.contains("family_M3_single"));
  // The letter O in "201O" must not be read as a year; a lenient reading would let C4 in.
  EXPECT_FALSE(data_.families.contains("family_M4_single"));
  EXPECT_EQ(data_.relationships.at("C1").front(), (FamilyRelation{"family_M1_F1", FamilyRole::Child}));
  EXPECT_EQ(data_.relationships.at("F1").front(), (FamilyRelation{"family_M1_F1", FamilyRole::Father}));
  EXPECT_FALSE(data_.relationships.contains("C3")) << "an MFR child who is no person has no Child relation";
}

// Diagnoses are joined to admissions by record number, and admissions to persons by PNR, both by
// exact match. An admission becomes an event if at least one of its codes qualifies, and it then
// carries all of its codes. Here R1 and R2 qualify for P; the other rows each miss on one
// condition.
TEST(TimelineStepTest, QualifyingAdmissionsWithAllTheirCodes) {
  ScratchDir data;
  // The two codes of R1 are not adjacent, so collecting them must not depend on neighbouring rows.
  // The last row has no record number; it is still counted among the 8 loaded.
  write_parquet(data.path() / "lpr_diag" / "2012.parquet",
                diag_table({{"R1", "DZ001"}, {"R2", "DC910"}, {"123", "DE109"}, {"R1", "DE109"}, {"R3", "DZ001"},
                            {"R4", "DE109"}, {"R5", "DE109"}, {std::nullopt, "DC1"}}));
  write_parquet(data.path() / "lpr_adm" / "2012.parquet",
                adm_table({{"R1", "P", "2012-03-04", "1301", "50", "A"},
                           {"R1", "P", "2012-03-04", std::nullopt, std::nullopt, std::nullopt},
                           {"R2", "P", "2015", std::nullopt, std::nullopt, std::nullopt},
                           // "LPR123" is not the record number "123".
                           {"LPR123", "P", "2013-01-01", std::nullopt, std::nullopt, std::nullopt},
                           // Only ordinary codes.
                           {"R3", "P", "2013-01-02", std::nullopt, std::nullopt, std::nullopt},
                           // Not exactly a person's PNR.
                           {"R4", "P-", "2013-01-03", std::nullopt, std::nullopt, std::nullopt},
                           {"R5", "Q", "not a date", std::nullopt, std::nullopt, std::nullopt}}));
  DataProcessingPipeline pipeline(config(2008, 2012), 2026);
  pipeline.individuals().emplace("P", person("P", "2010-06-15"));
  // Without a birth date Q still gets a timeline, just one with no birth date in it.
  pipeline.individuals().emplace("Q", person("Q", std::nullopt));
  StderrCapture capture;
  ASSERT_TRUE(pipeline.create_longitudinal_timelines(data.str()));
  auto log = capture.lines();
  EXPECT_TRUE(has_line_containing(log, "Loaded 8 LPR diagnosis records"));
  EXPECT_TRUE(has_line_containing(log, "Loaded 7 LPR admission records"));

  ASSERT_TRUE(pipeline.longitudinal_analyzer());
  const auto& timelines = pipeline.longitudinal_analyzer()->timelines;
  // One timeline for each person, with or without events. The unknown PNR "P-" does not create
  // one.
  ASSERT_EQ(timelines.size(), 2u);
  EXPECT_TRUE(timelines.at("Q").events.empty());
  EXPECT_FALSE(timelines.at("Q").birth_date);
  const auto& events = timelines.at("P").events;
  // Events are grouped by date. The two R1 admissions share a day, and R2 has a date with only a
  // year, so there are three events under two dates.
  ASSERT_EQ(events.size(), 2u);
  const auto& same_day = events.at(PartialDate{2012, 3, 4});
  ASSERT_EQ(same_day.size(), 2u);
  // DZ001 does not qualify by itself, as R3 shows, but it is kept beside DE109 on both admissions,
  // in the order of the register.
  for (const auto& e : same_day) EXPECT_EQ(e.diagnosis_codes, (std::vector<std::string>{"DZ001", "DE109"}));
  EXPECT_EQ(same_day[0].description, "Hospital admission (RECNUM: R1)");
  EXPECT_EQ(same_day[0].hospital_code, "1301");
  // Speciality and department go into the metadata, while the hospital code has a field of its
  // own.
  EXPECT_EQ(same_day[0].metadata, (std::map<std::string, std::string>{{"department", "A"}, {"speciality", "50"}}));
  EXPECT_EQ(same_day[0].source, "LPR_ADM");
  EXPECT_EQ(same_day[0].category, "admission");
  // The second row has the same record number and day but no hospital; the values of the first row
  // must not carry over to it.
  EXPECT_FALSE(same_day[1].hospital_code);
  EXPECT_TRUE(events.contains(PartialDate::year_only(2015)));

  // The earliest qualifying admission makes P a case at age 1.
  auto status = domain::temporal::LongitudinalAnalyzer::classify(timelines.at("P"), 5, 2026);
  ASSERT_TRUE(status.scd_case);
  EXPECT_EQ(status.scd_case->diagnosis_date, (PartialDate{2012, 3, 4}));
  // Born on 2010-06-15, P has not yet had a birthday in 2012 by 4 March, so the age is 1 and not
  // 2.
  EXPECT_EQ(status.scd_case->age_at_diagnosis, 1);
}

// Unlike a missing bef or mfr directory, missing patient registers do not even give a warning. The
// step stores an analyzer with an empty timeline for each person.
TEST(TimelineStepTest, MissingPatientRegistersAreNoError) {
  ScratchDir data;
  DataProcessingPipeline pipeline(config(2008, 2012), 2026);
  pipeline.individuals().emplace("P", person("P", "2010-06-15"));
  StderrCapture capture;
  ASSERT_TRUE(pipeline.create_longitudinal_timelines(data.str()));
  auto log = capture.lines();
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty log.
  EXPECT_TRUE(log.empty()) << log.front();
  ASSERT_TRUE(pipeline.longitudinal_analyzer());
  EXPECT_EQ(pipeline.longitudinal_analyzer()->timelines.size(), 1u);
  // The study start is the configured start year as a date without month and day.
  EXPECT_EQ(pipeline.longitudinal_analyzer()->study_start, PartialDate::year_only(2008));

  // A directory that exists but cannot be read ends the step.
  std::filesystem::create_directories(data.path() / "lpr_diag");
  // The stream is a temporary that is closed at the end of the statement, so the bytes are on disk
  // before the step reads them. It does not create directories, hence the line before.
  std::ofstream(data.path() / "lpr_diag" / "2012.parquet") << "garbage";
  DataProcessingPipeline broken(config(2008, 2012), 2026);
  StderrCapture broken_capture;
  auto status = broken.create_longitudinal_timelines(data.str());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "Error processing file " + (data.path() / "lpr_diag" / "2012.parquet").string());
  // A failed step leaves the analyzer unset instead of storing a partial one.
  EXPECT_FALSE(broken.longitudinal_analyzer());
}

// LPR_ADM is read before LPR_DIAG: its lines come first, and when both are
// unreadable its error is the one returned.
TEST(TimelineStepTest, AdmissionsAreReadBeforeDiagnoses) {
  // The lines hold {adm} and {diag} in place of the paths, because each case gets its own scratch
  // directory.
  struct Case {
    const char* name;
    bool adm_readable;
    bool diag_readable;
    std::vector<std::string> lines;  // the step's log lines, without their prefix
    const char* failing;             // the register whose error ends the step, if any
  };
  // A "Loading" line is written before its register is read and a "Loaded" line after, so an
  // unreadable register leaves the first without the second. With both unreadable the step stops
  // at the admissions and does not announce the diagnoses at all.
  const Case cases[] = {
      {"both readable", true, true,
       {"Loading LPR_ADM data from {adm}", "Loaded 2 LPR admission records", "Loading LPR_DIAG data from {diag}",
        "Loaded 3 LPR diagnosis records"},
       nullptr},
      {"diagnoses unreadable", true, false,
       {"Loading LPR_ADM data from {adm}", "Loaded 2 LPR admission records", "Loading LPR_DIAG data from {diag}"},
       "lpr_diag"},
      {"both unreadable", false, false, {"Loading LPR_ADM data from {adm}"}, "lpr_adm"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    ScratchDir data;
    const auto adm = data.path() / "lpr_adm";
    const auto diag = data.path() / "lpr_diag";
    if (t.adm_readable) {
      write_parquet(adm / "2012.parquet", adm_table({{"R1", "P", "2012-03-04", std::nullopt, std::nullopt, std::nullopt},
                                                     {"R2", "P", "2012-05-06", std::nullopt, std::nullopt, std::nullopt}}));
    } else {
      std::filesystem::create_directories(adm);
      std::ofstream(adm / "2012.parquet") << "not parquet";
    }
    if (t.diag_readable) {
      write_parquet(diag / "2012.parquet", diag_table({{"R1", "DZ001"}, {"R1", "DE109"}, {"R2", "DZ001"}}));
    } else {
      std::filesystem::create_directories(diag);
      std::ofstream(diag / "2012.parquet") << "not parquet";
    }
    DataProcessingPipeline pipeline(config(2008, 2012), 2026);
    pipeline.individuals().emplace("P", person("P", "2010-06-15"));
    StderrCapture capture;
    auto status = pipeline.create_longitudinal_timelines(data.str());
    std::vector<std::string> expected;
    for (std::string line : t.lines) {
      // 5 and 6 are the lengths of "{adm}" and "{diag}". The loop variable is a copy, so the table
      // of cases stays unchanged.
      if (auto at = line.find("{adm}"); at != std::string::npos) line.replace(at, 5, adm.string());
      if (auto at = line.find("{diag}"); at != std::string::npos) line.replace(at, 6, diag.string());
      expected.push_back("INFO  plenrow::cli::processors::pipeline] " + line);
    }
    // Each log line is cut to start at "INFO  ", and lines without it, such as status lines, are
    // dropped. Comparing whole vectors then fixes the order and also refuses any extra INFO line.
    std::vector<std::string> logged;
    for (const std::string& line : capture.lines())
      if (auto at = line.find("INFO  "); at != std::string::npos) logged.push_back(line.substr(at));
    EXPECT_EQ(logged, expected);
    if (!t.failing) {
      ASSERT_TRUE(status);
      const auto& events = pipeline.longitudinal_analyzer()->timelines.at("P").events;
      // R2 has only DZ001, which does not qualify, so the admission of R1 is the single event.
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events.at(PartialDate{2012, 3, 4}).front().diagnosis_codes,
                (std::vector<std::string>{"DZ001", "DE109"}));
      continue;
    }
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), "Error processing file " + (data.path() / t.failing / "2012.parquet").string());
  }
}

// A register that exists but cannot be read ends its step with the reader's
// error, and the step stores nothing: what the pipeline held stays.
TEST(RegisterStepsTest, UnreadableRegisterLeavesThePipelineAsItWas) {
  struct Case {
    const char* name;
    const char* broken;  // the register directory holding the unreadable file
    bool family_step;    // step 2, else step 4
  };
  const Case cases[] = {
      {"MFR in family linkage", "mfr", true},
      {"LPR_ADM in the timelines", "lpr_adm", false},
      {"LPR_DIAG in the timelines", "lpr_diag", false},
  };
  for (const auto& t : cases) {
    ScratchDir data;
    // The other patient register is readable and holds a qualifying code.
    if (std::string_view(t.broken) == "lpr_adm")
      write_parquet(data.path() / "lpr_diag" / "2012.parquet", diag_table({{"R1", "DE109"}}));
    // The admissions are read first and have to succeed, or the step would end before it reaches
    // the broken diagnoses.
    if (std::string_view(t.broken) == "lpr_diag")
      write_parquet(data.path() / "lpr_adm" / "2012.parquet",
                    adm_table({{"R1", "P", "2012-03-04", std::nullopt, std::nullopt, std::nullopt}}));
    const auto broken = data.path() / t.broken / "2012.parquet";
    std::filesystem::create_directories(broken.parent_path());
    std::ofstream(broken) << "not parquet";

    DataProcessingPipeline pipeline(config(2008, 2012), 2026);
    // The mother link alone would be enough for a family from BEF, so the empty families below
    // show that the step did not store links it could have made without MFR.
    pipeline.individuals().emplace("P", person("P", "2010-06-15", "M"));
    // What earlier runs of the steps stored.
    domain::family::FamilyData earlier_families;
    // A marker that step 2 would not produce from these persons, to tell the earlier result from a
    // new one.
    earlier_families.unassigned_pnrs.push_back("earlier");
    pipeline.family_data() = earlier_families;
    // The years differ from the configured 2008 to 2012, so the study start reveals whether the
    // analyzer was replaced.
    domain::temporal::LongitudinalAnalyzer earlier_timelines(1990, 1991);
    pipeline.longitudinal_analyzer() = earlier_timelines;

    StderrCapture capture;
    auto status = t.family_step ? pipeline.build_family_linkages(data.str())
                                : pipeline.create_longitudinal_timelines(data.str());
    ASSERT_FALSE(status) << t.name;
    EXPECT_EQ(status.error().message(), "Error processing file " + broken.string()) << t.name;
    // Both results are checked in each case, including the one that belongs to the step that did
    // not run.
    ASSERT_TRUE(pipeline.family_data()) << t.name;
    EXPECT_EQ(pipeline.family_data()->unassigned_pnrs, std::vector<std::string>{"earlier"}) << t.name;
    EXPECT_TRUE(pipeline.family_data()->families.empty()) << t.name;
    ASSERT_TRUE(pipeline.longitudinal_analyzer()) << t.name;
    EXPECT_EQ(pipeline.longitudinal_analyzer()->study_start, PartialDate::year_only(1990)) << t.name;
    EXPECT_TRUE(pipeline.longitudinal_analyzer()->timelines.empty()) << t.name;
  }
}

// One patient register without the other: no error, and no admission can
// qualify without its codes.
TEST(TimelineStepTest, OnePatientRegisterAlone) {
  // The flags say which register is written; the other directory is not created by the test.
  struct Case {
    const char* name;
    bool with_adm;
    bool with_diag;
  };
  const Case cases[] = {{"admissions without diagnoses", true, false}, {"diagnoses without admissions", false, true}};
  for (const auto& t : cases) {
    ScratchDir data;
    if (t.with_adm)
      write_parquet(data.path() / "lpr_adm" / "2012.parquet",
                    adm_table({{"R1", "P", "2012-03-04", std::nullopt, std::nullopt, std::nullopt}}));
    // DE109 would qualify, but a diagnosis row has no patient or date of its own, so without an
    // admission it cannot become an event.
    if (t.with_diag) write_parquet(data.path() / "lpr_diag" / "2012.parquet", diag_table({{"R1", "DE109"}}));
    DataProcessingPipeline pipeline(config(2008, 2012), 2026);
    pipeline.individuals().emplace("P", person("P", "2010-06-15"));
    StderrCapture capture;
    ASSERT_TRUE(pipeline.create_longitudinal_timelines(data.str())) << t.name;
    auto log = capture.lines();
    // Compared with the flag, so the line must appear when the register is there and must be
    // absent when it is not.
    EXPECT_EQ(has_line_containing(log, "Loaded 1 LPR admission records"), t.with_adm) << t.name;
    EXPECT_EQ(has_line_containing(log, "Loaded 1 LPR diagnosis records"), t.with_diag) << t.name;
    EXPECT_FALSE(has_line_containing(log, "WARN")) << t.name;
    ASSERT_TRUE(pipeline.longitudinal_analyzer()) << t.name;
    // P has a timeline in both cases; it is just empty.
    EXPECT_TRUE(pipeline.longitudinal_analyzer()->timelines.at("P").events.empty()) << t.name;
  }
}

}  // namespace
}  // namespace plenrow::cli::processors
