/*
 * Checks how registers with different period keys are joined into one dataset and queried by
 * person and period. Each test stores small in-memory register datasets in a JoinedDataset, or
 * loads them from disk to provoke failures, and then reads periods, common persons or joined
 * records back. Records are reached in two ways, as a JoinedRecord of pointers or through a
 * JoinedAt that reads single fields, and one test holds the two against each other. The analyzer
 * tests build on the same data: they search, group and follow persons over the joined registers.
 */
#include "model/temporal/joined.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "model/temporal/analyzer.h"
#include "support/register_records.h"
#include "support/scratch.h"

namespace plenrow::model::temporal {
namespace {

// A joined view refers to its period keys: made from a temporary it would
// dangle, so that does not compile.
static_assert(!std::is_constructible_v<JoinedAt, const JoinedDataset&, std::string_view, PeriodKeys&&>);
// A temporary dataset is refused too; a const reference alone would have accepted it.
static_assert(!std::is_constructible_v<JoinedAt, JoinedDataset&&, std::string_view, const PeriodKeys&>);
// Guards the two asserts above: they would also pass if the constructor did not fit these
// arguments at all.
static_assert(std::is_constructible_v<JoinedAt, const JoinedDataset&, std::string_view, const PeriodKeys&>);


namespace fs = std::filesystem;
using registers::BefRecord;
using registers::FaikRecord;
using registers::IndRecord;
using registers::UddfRecord;
using testing::bef;
using testing::dataset;
using testing::ind;
using testing::uddf;

FaikRecord faik(const char* pnr) {
  FaikRecord r;
  r.PNR.assign(pnr);
  return r;
}

// Copies the keys into an ordered set, so that the tests depend neither on the order of the common
// persons nor on the lifetime of the dataset.
std::set<std::string> common(const JoinedDataset& jd) {
  std::set<std::string> out;
  for (std::string_view k : jd.common_pnrs()) out.emplace(k);
  return out;
}

TEST(JoinedDatasetTest, NewIsEmpty) {
  // An empty list of kinds means that no directory is read, so the path does not matter.
  auto jd = JoinedDataset::load_registers("unused", {});
  ASSERT_TRUE(jd.has_value());
  EXPECT_TRUE(jd->loaded_registers().empty());
  EXPECT_TRUE(jd->time_periods().empty());
  EXPECT_TRUE(jd->common_pnrs().empty());
}

// Each case fills a fresh dataset and then checks three results together, because one store
// affects the period list, the common persons and the list of loaded registers.
TEST(JoinedDatasetTest, PeriodsAndCommonPersons) {
  struct Case {
    std::string name;
    std::function<void(JoinedDataset&)> fill;
    std::vector<std::string> periods;
    std::set<std::string> common;
    std::vector<RegisterKind> loaded;
  };
  const Case cases[] = {
      {"union of periods, intersection of persons",
       [](JoinedDataset& jd) {
         // Only B occurs in both registers, although in the same year by chance of the data: the
         // intersection is over persons, whatever their periods.
         jd.store(dataset<BefRecord>({"2019", "2020"}, {{"2019", bef("A")}, {"2020", bef("B")}}));
         jd.store(dataset<IndRecord>({"2020", "2021"}, {{"2020", ind("B")}, {"2021", ind("C")}}));
       },
       {"2019", "2020", "2021"}, {"B"}, {RegisterKind::Bef, RegisterKind::IND}},
      {"one register: all its persons",
       [](JoinedDataset& jd) { jd.store(dataset<BefRecord>({"2020"}, {{"2020", bef("A")}, {"2020", bef("B")}})); },
       {"2020"}, {"A", "B"}, {RegisterKind::Bef}},
      {"a filled slot without persons empties the common set",
       [](JoinedDataset& jd) {
         jd.store(dataset<BefRecord>({"2020"}, {{"2020", bef("A")}}));
         // No rows and no periods still fill the slot. The register counts as loaded, and an
         // intersection with nobody leaves nobody.
         jd.store(dataset<IndRecord>({}, {}));
       },
       {"2020"}, {}, {RegisterKind::Bef, RegisterKind::IND}},
      {"FAIK alone is listed but joins nobody",
       [](JoinedDataset& jd) { jd.store(dataset<FaikRecord>({"2020"}, {{"2020", faik("A")}})); },
       {"2020"}, {}, {RegisterKind::FAIK}},
      {"FAIK takes no part in the intersection",
       [](JoinedDataset& jd) {
         // C occurs only in FAIK. If FAIK took part, the common set would be empty instead of A
         // and B.
         jd.store(dataset<BefRecord>({"2020"}, {{"2020", bef("A")}, {"2020", bef("B")}}));
         jd.store(dataset<FaikRecord>({"2020"}, {{"2020", faik("C")}}));
       },
       {"2020"}, {"A", "B"}, {RegisterKind::Bef, RegisterKind::FAIK}},
      {"slot order, not load order",
       [](JoinedDataset& jd) {
         // IND is stored first, yet BEF is expected first in the list of loaded registers.
         jd.store(dataset<IndRecord>({"2020"}, {{"2020", ind("A")}}));
         jd.store(dataset<BefRecord>({"2020"}, {{"2020", bef("A")}}));
       },
       {"2020"}, {"A"}, {RegisterKind::Bef, RegisterKind::IND}},
      {"a replaced slot keeps its periods but not its persons",
       [](JoinedDataset& jd) {
         // The second store replaces the first one's rows, so A is gone. The year 2018 stays in
         // the period list even though no stored register covers it any longer.
         jd.store(dataset<BefRecord>({"2018", "2020"}, {{"2018", bef("A")}}));
         jd.store(dataset<BefRecord>({"2020", "2021"}, {{"2021", bef("B")}}));
       },
       {"2018", "2020", "2021"}, {"B"}, {RegisterKind::Bef}},
      {"persons are matched by exact key",
       [](JoinedDataset& jd) {
         // The key " B" keeps its leading space and so does not match B. Keys have to be
         // normalised before they are stored.
         jd.store(dataset<BefRecord>({"2020"}, {{"2020", bef("A")}, {"2020", bef(" B")}}));
         jd.store(dataset<IndRecord>({"2020"}, {{"2020", ind("A")}, {"2020", ind("B")}}));
       },
       {"2020"}, {"A"}, {RegisterKind::Bef, RegisterKind::IND}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JoinedDataset jd;
    c.fill(jd);
    EXPECT_EQ(jd.time_periods(), c.periods);
    EXPECT_EQ(common(jd), c.common);
    EXPECT_EQ(jd.loaded_registers(), c.loaded);
  }
}

// Any views behind the common set must stay valid when the dataset changes its address. If they
// pointed into storage that a move relocates, the lookups below would miss or read freed memory.
TEST(JoinedDatasetTest, CommonPersonsSurviveMovingTheDataset) {
  JoinedDataset jd;
  std::vector<std::pair<std::string, BefRecord>> rows;
  for (int i = 0; i < 500; ++i) rows.emplace_back("2020", bef(fmt::format("P{}", i).c_str()));
  jd.store(dataset<BefRecord>({"2020"}, std::move(rows)));
  JoinedDataset moved = std::move(jd);
  ASSERT_EQ(moved.common_pnrs().size(), 500u);
  for (std::string_view key : moved.common_pnrs()) EXPECT_TRUE(moved.bef()->persons().contains(key));
}

TEST(JoinedDatasetTest, RefusedKinds) {
  struct Case {
    RegisterKind kind;
    std::string message;
  };
  // Both kinds hold diagnoses that depend on another register, so they cannot be loaded alone into
  // a slot.
  const Case cases[] = {
      {RegisterKind::LprDiag, "LprDiag register is related to LPR_ADM and requires special handling"},
      {RegisterKind::Lpr3Diagnoser, "Lpr3Diagnoser register is related to Lpr3Kontakter and requires special handling"},
  };
  for (const Case& c : cases) {
    JoinedDataset jd;
    jd.store(dataset<BefRecord>({"2020"}, {{"2020", bef("A")}}));
    // The kind is refused with its own message and no cause, although the directory does not exist
    // either.
    auto st = jd.load_register(c.kind, "/nonexistent");
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), c.message);
    EXPECT_TRUE(st.error().causes().empty());
    // The register stored earlier is still there after the refusal.
    EXPECT_EQ(jd.loaded_registers(), std::vector<RegisterKind>{RegisterKind::Bef});
  }
}

TEST(JoinedDatasetTest, LoadRegistersStopsAtTheFirstFailure) {
  const plenrow::testing::ScratchDir scratch("plenrow_joined");
  const fs::path& base = scratch.path();
  // The directory exists but is empty, which is only logged. Loading goes on to the second kind,
  // and that one fails.
  fs::create_directories(base / "bef");
  ::testing::internal::CaptureStderr();
  const std::vector<RegisterKind> kinds = {RegisterKind::Bef, RegisterKind::LprDiag, RegisterKind::VNDS};
  auto jd = JoinedDataset::load_registers(base.string(), kinds);
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(jd.has_value());
  // The outer message names the register, and the reason is kept as its cause. Calling
  // load_register directly gives the reason itself as the message.
  EXPECT_EQ(jd.error().message(), "Failed to load lpr_diag dataset");
  EXPECT_EQ(jd.error().causes(),
            std::vector<std::string>{"LprDiag register is related to LPR_ADM and requires special handling"});
  EXPECT_NE(log.find("No parquet files found in directory: " + (base / "bef").string()), std::string::npos);
  // VNDS comes after the failing kind, so it must leave no trace in the log.
  EXPECT_EQ(log.find("vnds"), std::string::npos);

  // The path is the base, "/" and the directory name, joined as text.
  auto missing = JoinedDataset::load_registers(base.string() + "/", std::vector{RegisterKind::Lpr3Kontakter});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "Failed to load lpr3_kontakter dataset");
  // Further causes may follow the first, so only a lower bound is checked before it is read.
  ASSERT_GE(missing.error().causes().size(), 1u);
  EXPECT_EQ(missing.error().causes()[0], "Failed to read directory: " + base.string() + "//lpr3_kontakter");
}

TEST(JoinedDatasetTest, FailedLoadChangesNothing) {
  JoinedDataset jd;
  jd.store(dataset<BefRecord>({"2020"}, {{"2020", bef("A")}}));
  // The load has to succeed completely before it touches the slot or the period list. Otherwise a
  // failure would lose the BEF rows or add periods without data.
  auto st = jd.load_register(RegisterKind::IND, "/nonexistent/plenrow/ind");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "Failed to read directory: /nonexistent/plenrow/ind");
  EXPECT_EQ(jd.loaded_registers(), std::vector<RegisterKind>{RegisterKind::Bef});
  EXPECT_EQ(jd.time_periods(), std::vector<std::string>{"2020"});
  EXPECT_EQ(common(jd), std::set<std::string>{"A"});
}

class JoinedRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // BEF is keyed by month and IND below by year, so one requested period has to be matched to a
    // different key in each register. The values 101, 202 and 303 tell which row was found.
    jd.store(dataset<BefRecord>({"202002", "202003"},
                                {{"202002", bef("A", 101)}, {"202003", bef("A", 202)}, {"202003", bef("B", 303)}}));
    jd.store(dataset<IndRecord>({"2019", "2020"}, {{"2019", ind("A", 1)}, {"2020", ind("A", 2)}}));
    jd.store(dataset<FaikRecord>({"2020"}, {{"2020", faik("A")}}));
  }
  JoinedDataset jd;
};

TEST_F(JoinedRecordTest, EachRegisterFindsItsOwnKey) {
  struct Case {
    std::string pnr;
    std::string period;
    std::optional<int32_t> bef_kom;      // none: no BEF record
    std::optional<int32_t> ind_beskst;   // none: no IND record
  };
  // For A and 202003, BEF has that very month and gives 202, while IND only has years and gives 2
  // from 2020. For 2020, BEF goes to 202002, its first month of that year, and gives 101.
  const Case cases[] = {
      {"A", "202003", 202, 2},                     // month key; the month falls back to IND's year
      {"A", "2020", 101, 2},                       // year: BEF's earliest month of the year
      {"A", "202001", std::nullopt, 2},            // no other month of BEF is tried
      {"A", "2019", std::nullopt, 1},
      {"A", "2021", std::nullopt, std::nullopt},
      {"B", "202003", 303, std::nullopt},          // B has no IND timeline
      {" A", "202003", std::nullopt, std::nullopt},  // keys are looked up unchanged
      {"a", "2020", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pnr + " " + c.period);
    JoinedRecord r = jd.joined_record(c.pnr, c.period);
    // The record carries the person and period as they were asked for, not the keys that matched
    // in the registers.
    EXPECT_EQ(r.pnr, c.pnr);
    EXPECT_EQ(r.period, c.period);
    // Stops the test on a mismatch, so that the pointer is not read when it is null.
    ASSERT_EQ(r.bef != nullptr, c.bef_kom.has_value());
    if (r.bef) {
      EXPECT_EQ(r.bef->KOM, c.bef_kom);
    }
    ASSERT_EQ(r.ind != nullptr, c.ind_beskst.has_value());
    if (r.ind) {
      EXPECT_EQ(r.ind->BESKST13, c.ind_beskst);
    }
    // Slots that were never filled give null, just like a person without a record.
    EXPECT_EQ(r.vnds, nullptr);
    EXPECT_EQ(r.dodsaasg, nullptr);
  }
}

// A bad period is no hard failure: the caller gets a record with null pointers, and only the log
// tells it apart from a period without data.
TEST_F(JoinedRecordTest, UnparseablePeriodIsReportedAndFindsNothing) {
  for (const char* period : {"20x0", "2020-1", "notes"}) {
    SCOPED_TRACE(period);
    ::testing::internal::CaptureStderr();
    JoinedRecord r = jd.joined_record("A", period);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.period, period);
    EXPECT_EQ(r.bef, nullptr);
    EXPECT_EQ(r.ind, nullptr);
    EXPECT_NE(log.find(std::string("WARN  plenrow::model::temporal::joined] Invalid period ") + period),
              std::string::npos)
        << log;
  }
}

TEST(JoinedRecordEmptyTest, NoFilledSlot) {
  JoinedDataset jd;
  // With no register loaded the request is still echoed back, and its pointers are null.
  JoinedRecord r = jd.joined_record("A", "2020");
  EXPECT_EQ(r.pnr, "A");
  EXPECT_EQ(r.period, "2020");
  EXPECT_EQ(r.bef, nullptr);
  EXPECT_EQ(r.ind, nullptr);
}

TEST(TemporalAnalyzerTest, FindPersons) {
  JoinedDataset jd;
  jd.store(dataset<BefRecord>({"2020"}, {{"2020", bef("A", 1, "G")}, {"2020", bef("B", 1, "U")}}));
  const TemporalAnalyzer without_ind(jd);
  int calls = 0;
  // IND is asked for but not loaded, so nobody can qualify. The condition is not called at all,
  // although BEF has two persons.
  auto none = without_ind.find_persons("2020", {RegisterKind::Bef, RegisterKind::IND}, [&](const JoinedRecord&) {
    ++calls;
    return true;
  });
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(calls, 0);

  jd.store(dataset<IndRecord>({"2020"}, {{"2020", ind("A")}, {"2020", ind("B")}}));
  const TemporalAnalyzer analyzer(jd);
  // Now A and B are in both registers, and the condition alone decides. It checks the pointer
  // first, since a person can lack a record for the period.
  auto married = analyzer.find_persons("2020", {RegisterKind::Bef, RegisterKind::IND},
                                       [](const JoinedRecord& r) { return r.bef && r.bef->CIVST == "G"; });
  ASSERT_EQ(married.size(), 1u);
  EXPECT_EQ(married[0], "A");
}

TEST(TemporalAnalyzerTest, GroupPersonsNeedsEducationAndEmploymentStatus) {
  JoinedDataset jd;
  // The codes "10" and "10 " differ by a trailing blank and are expected as separate groups, so
  // codes are compared untrimmed.
  jd.store(dataset<UddfRecord>({"2020"}, {{"2020", uddf("A", "10")},
                                          {"2020", uddf("B", "10")},
                                          {"2020", uddf("C", "20")},
                                          {"2020", uddf("D", nullptr)},
                                          {"2020", uddf("E", "10 ")}}));
  // Without IND no person has a status, and the result is empty rather than grouped by education
  // alone.
  EXPECT_TRUE(TemporalAnalyzer(jd).group_persons("2020").empty());  // no IND
  // B has status 0, which is a value and keeps B in the group. C has no status and D no education
  // code, so both are left out.
  jd.store(dataset<IndRecord>({"2020"}, {{"2020", ind("A", 1)},
                                         {"2020", ind("B", 0)},
                                         {"2020", ind("C", std::nullopt)},
                                         {"2020", ind("D", 1)},
                                         {"2020", ind("E", 1)}}));
  auto groups = TemporalAnalyzer(jd).group_persons("2020");
  std::map<std::string, std::set<std::string>> got;
  // Sets make the comparison independent of the order of persons within a group.
  for (auto& [k, v] : groups) got[k] = std::set<std::string>(v.begin(), v.end());
  EXPECT_EQ(got, (std::map<std::string, std::set<std::string>>{{"10", {"A", "B"}}, {"10 ", {"E"}}}));
}

TEST(TemporalAnalyzerTest, PersonTimelineCoversEveryPeriod) {
  JoinedDataset jd;
  // The year 2021 is listed as a period but has no row. The timeline must still have an entry for
  // it.
  jd.store(dataset<BefRecord>({"2019", "2021"}, {{"2019", bef("A", 1)}}));
  jd.store(dataset<IndRecord>({"2020"}, {{"2020", ind("A")}}));
  auto timeline = TemporalAnalyzer(jd).person_timeline("A");
  // There is one entry for each of 2019, 2020 and 2021, in that order, including years where a
  // register has nothing on the person.
  ASSERT_EQ(timeline.size(), 3u);
  EXPECT_EQ(timeline[0].period, "2019");
  EXPECT_NE(timeline[0].bef, nullptr);
  EXPECT_EQ(timeline[1].period, "2020");
  EXPECT_EQ(timeline[1].bef, nullptr);
  EXPECT_NE(timeline[1].ind, nullptr);
  EXPECT_EQ(timeline[2].bef, nullptr);
}

// A register's record found at the period's matched key, unmade, and read a
// field at a time: empty where the joined record has null.
TEST(JoinedAtTest, FindsTheRecordAtTheMatchedKey) {
  JoinedDataset jd;
  // BEF mixes a year key and a month key. A request for 2020 matches 202003, where only B has a
  // row, so A gets nothing from BEF for that year.
  jd.store(dataset<BefRecord>({"2019", "202003"}, {{"2019", bef("A", 7, "G")}, {"202003", bef("B", 8)}}));
  jd.store(dataset<IndRecord>({"2020"}, {{"2020", ind("A", 1, 2.5)}}));
  const Field kom(&BefRecord::KOM);
  const Field civst(&BefRecord::CIVST);
  const Field income(&IndRecord::PERINDKIALT_13);
  struct Case {
    const char* pnr;
    const char* period;
    std::optional<int32_t> kom;  // nullopt: no BEF record
    std::optional<double> income;  // nullopt: no IND record
  };
  const Case cases[] = {
      {"A", "2019", 7, std::nullopt},          // IND does not cover 2019
      {"A", "2020", std::nullopt, 2.5},        // BEF has no record of A in its 2020 key
      {"B", "202003", 8, std::nullopt},        // IND has no record of B
      {"C", "2019", std::nullopt, std::nullopt},  // in neither register
      {"A", "not a period", std::nullopt, std::nullopt},
  };
  ::testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pnr) + " " + c.period);
    // Periods are matched once and the keys are used for both ways of reading. They are a named
    // variable because JoinedAt refers to them and must not outlive them.
    const PeriodKeys keys = jd.match_period(c.period);
    // The joined record serves as the reference for what the field-wise access below must find.
    const JoinedRecord made = jd.joined_record(c.pnr, c.period, keys);
    const JoinedAt at(jd, c.pnr, keys);
    const auto b = at.record<RegisterKind::Bef>();
    const auto i = at.record<RegisterKind::IND>();
    EXPECT_EQ(static_cast<bool>(b), made.bef != nullptr);
    EXPECT_EQ(static_cast<bool>(i), made.ind != nullptr);
    // The record is tested before a field is read, so a missing record and the expected nullopt
    // compare equal.
    EXPECT_EQ(b ? b.value(kom) : std::nullopt, c.kom);
    EXPECT_EQ(i ? i.value(income) : std::nullopt, c.income);
    if (b) {
      EXPECT_EQ(b.value(civst), made.bef->CIVST.opt());
    }
    // UDDF was never stored, and asking for it gives an empty result, not an error.
    EXPECT_FALSE(at.record<RegisterKind::UDDF>());  // slot not filled
  }
  ::testing::internal::GetCapturedStderr();

  // A condition over unmade records sees the common persons only (A).
  auto with_kom = [&](int32_t value) {
    // The condition takes a JoinedAt here and a JoinedRecord in the tests above; find_persons
    // accepts both.
    return TemporalAnalyzer(jd).find_persons("2019", {RegisterKind::Bef, RegisterKind::IND}, [&](const JoinedAt& r) {
      const auto b = r.record<RegisterKind::Bef>();
      return b && b.value(kom) == value;
    });
  };
  // A is found although IND has no 2019 data. The listed registers must know the person, but need
  // not have a record for the period, so conditions must check for one.
  EXPECT_EQ(with_kom(7), (std::vector<std::string_view>{"A"}));
  // The value 8 belongs to B, who is missing from IND and whose BEF row lies in 202003, not 2019.
  EXPECT_TRUE(with_kom(8).empty());
}

}  // namespace
}  // namespace plenrow::model::temporal
