/*
 * Compares the text reports on joined registers with their expected output, down to blanks and
 * newlines. Each test stores small datasets in a JoinedDataset, a list of periods plus records
 * keyed by period, and then formats a summary, a sample record or the analyses. Which sections
 * appear depends on the registers that were stored, and the figures are taken at one period, the
 * last in the tests that have any.
 */
#include "cli/handlers/join_report.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/register_records.h"

namespace plenrow::cli::handlers {
namespace {

using model::temporal::JoinedDataset;
using model::temporal::testing::bef;
using model::temporal::testing::dataset;
using model::temporal::testing::ind;
using model::temporal::testing::uddf;
using registers::BefRecord;
using registers::IndRecord;
using registers::UddfRecord;
using registers::VndsRecord;

TEST(JoinReportTest, Summary) {
  JoinedDataset empty;
  // With nothing stored the heading for the periods still appears, with no lines below it.
  EXPECT_EQ(format_join_summary(empty), "Loaded 0 registers with data for 0 common PNRs\n\nTime periods across all registers:\n");

  JoinedDataset jd;
  jd.store(dataset<BefRecord>({"2019", "2020"}, {{"2019", bef("A", 1, "G")}}));
  jd.store(dataset<BefRecord>({"2021"}, {{"2021", bef("A", 1, "G")}}));  // the same register twice
  // Storing BEF again adds its period to those already known but does not raise the register
  // count: 2019 and 2020 plus 2021 give three periods and one register.
  EXPECT_EQ(format_join_summary(jd),
            "Loaded 1 registers with data for 1 common PNRs\n\nTime periods across all registers:\n"
            "  2019\n  2020\n  2021\n");
}

TEST(JoinReportTest, SampleRecordShowsEveryBlockAndNoneForAbsentValues) {
  JoinedDataset jd;
  jd.store(dataset<BefRecord>({"2020"}, {{"2020", bef("A", std::nullopt, nullptr)}}));
  jd.store(dataset<IndRecord>({"2020"}, {{"2020", ind("A", std::nullopt, std::nullopt)}}));
  // Two kinds of absence are told apart: a register that was not stored gets a `No ... data
  // available` line, while a stored record with empty fields shows `None` for each.
  EXPECT_EQ(format_sample_joined_record(jd),
            "\nSample joined record for PNR A in period 2020:\n"
            "  Bef data available:\n    KOM: None\n    CIVST: None\n"
            "  No VNDS data available\n"
            "  No UDDF data available\n"
            "  IND data available:\n    BESKST13: None\n    PERINDKIALT_13: None\n");

  JoinedDataset full;
  full.store(dataset<BefRecord>({"2020"}, {{"2020", bef("A", 101, "G")}}));
  VndsRecord v;
  v.PNR.assign("A");
  v.INDUD_KODE.assign("I");
  full.store(dataset<VndsRecord>({"2020"}, {{"2020", v}}));
  full.store(dataset<UddfRecord>({"2020"}, {{"2020", uddf("A", "1234")}}));
  full.store(dataset<IndRecord>({"2020"}, {{"2020", ind("A", 5, 1234.565)}}));  // 1234.56500000000005 in binary
  EXPECT_EQ(format_sample_joined_record(full),
            "\nSample joined record for PNR A in period 2020:\n"
            "  Bef data available:\n    KOM: 101\n    CIVST: G\n"
            "  VNDS data available:\n    INDUD_KODE: I\n"
            "  UDDF data available:\n    HFAUDD: 1234\n"
            "  IND data available:\n    BESKST13: 5\n    PERINDKIALT_13: 1234.57\n");
}

TEST(JoinReportTest, NoSampleWithoutCommonPersonsOrPeriods) {
  JoinedDataset jd;
  jd.store(dataset<BefRecord>({}, {}));
  jd.store(dataset<IndRecord>({}, {}));
  EXPECT_EQ(format_sample_joined_record(jd), "");
  // Both registers are loaded: the married count runs, at the default period.
  EXPECT_EQ(format_join_analyses(jd), "\nFound 0 married people with income > 500,000 in period 2022\n");

  // Both registers cover 2020 but hold different people, A and B. With no common person there is
  // no sample, and the report is an empty string.
  JoinedDataset disjoint;
  disjoint.store(dataset<BefRecord>({"2020"}, {{"2020", bef("A", 1, "G")}}));
  disjoint.store(dataset<IndRecord>({"2020"}, {{"2020", ind("B", 1, 1.0)}}));
  EXPECT_EQ(format_sample_joined_record(disjoint), "");
}

TEST(JoinReportTest, MarriedWithHighIncome) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    const char* civst;
    std::optional<double> income;
    int counted;
  };
  // Counting needs a CIVST of exactly `G` and a finite income strictly above 500000. Infinity
  // would pass a bare comparison, so it has a row of its own.
  const Case cases[] = {
      {"exactly 500000 is not above", "G", 500000.0, 0},
      {"just above", "G", 500000.01, 1},
      {"infinite", "G", inf, 0},
      {"not a number", "G", nan, 0},
      {"absent income", "G", std::nullopt, 0},
      {"lower-case g", "g", 1e6, 0},
      {"G with a blank", "G ", 1e6, 0},
      {"not married", "U", 1e6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JoinedDataset jd;
    jd.store(dataset<BefRecord>({"2019", "2020"}, {{"2020", bef("A", 1, c.civst)}}));
    jd.store(dataset<IndRecord>({"2020"}, {{"2020", ind("A", 1, c.income)}}));
    std::string out = format_join_analyses(jd);
    // Cuts the timeline off, which is not under test here. If it is missing, find gives npos and
    // substr keeps the whole text.
    EXPECT_EQ(out.substr(0, out.find("\nTimeline")),
              fmt::format("\nFound {} married people with income > 500,000 in period 2020\n", c.counted));
  }
}

TEST(JoinReportTest, DetailedAnalyses) {
  JoinedDataset jd;
  // A period may be listed without a record, as 2019 to 2021 are here. In 2018 the absent KOM is
  // dropped from the timeline line, whereas the sample record would print `None`.
  jd.store(dataset<BefRecord>({"2016", "2017", "2018", "2019", "2020", "2021"},
                              {{"2016", bef("A", 101, "U")}, {"2018", bef("A", std::nullopt, "G")}}));
  jd.store(dataset<UddfRecord>({"2016", "2018"}, {{"2016", uddf("A", "10")}, {"2018", uddf("A", "20")}}));
  // The 600000 in 2021 is above the limit, but A has no BEF record that year to show a marriage,
  // so the count stays 0. It is missing from the timeline too, which shows the first five of the
  // six periods, 2016 to 2020.
  jd.store(dataset<IndRecord>({"2017", "2021"}, {{"2017", ind("A", 1, 250000.5)}, {"2021", ind("A", 1, 600000.0)}}));
  // The analysis period is the last one, 2021, where A has neither a BEF nor
  // a UDDF record: nobody is counted or grouped there.
  EXPECT_EQ(format_join_analyses(jd),
            "\nFound 0 married people with income > 500,000 in period 2021\n"
            "\nEducation levels and employment in period 2021:\n"
            "\nTimeline for sample person A:\n"
            "  2016: KOM: 101, CIVST: U, Education: 10\n"
            "  2017: Income: 250000.50\n"
            "  2018: CIVST: G, Education: 20\n"
            "  2019: \n"
            "  2020: \n");
}

TEST(JoinReportTest, EducationGroupsAtMostFive) {
  JoinedDataset jd;
  std::vector<std::pair<std::string, UddfRecord>> u;
  std::vector<std::pair<std::string, IndRecord>> i;
  // Seven people with seven different education codes make seven groups of one, two more than the
  // report prints.
  for (int k = 0; k < 7; ++k) {
    std::string pnr = fmt::format("P{}", k);
    u.emplace_back("2020", uddf(pnr.c_str(), std::to_string(k).c_str()));
    i.emplace_back("2020", ind(pnr.c_str(), 1, 1.0));
  }
  jd.store(dataset<UddfRecord>({"2020"}, std::move(u)));
  jd.store(dataset<IndRecord>({"2020"}, std::move(i)));
  std::string out = format_join_analyses(jd);
  const std::string heading = "\nEducation levels and employment in period 2020:\n";
  // rfind with position 0 tests for a prefix. The education heading can come first because no BEF
  // data is stored and so no married count is printed.
  ASSERT_EQ(out.rfind(heading, 0), 0u) << out;
  std::string groups = out.substr(heading.size(), out.find("\nTimeline") - heading.size());
  // Each group takes one line, so newlines count groups. Which five of the seven are shown is left
  // open.
  EXPECT_EQ(std::count(groups.begin(), groups.end(), '\n'), 5);
  EXPECT_NE(groups.find(": 1 people\n"), std::string::npos);
}

}  // namespace
}  // namespace plenrow::cli::handlers
