// The synthetic register generator: what it writes must read back through the
// register layer, hang together across registers and repeat for a seed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include <unistd.h>

#include "generator.h"
#include "io/reader.h"
#include "parquet/file_reader.h"
#include "records/bridge.h"
#include "registers/akm.h"
#include "registers/bef.h"
#include "registers/bfl.h"
#include "registers/dod.h"
#include "registers/dodsaars.h"
#include "registers/dodsaasg.h"
#include "registers/faik.h"
#include "registers/ilme.h"
#include "registers/ind.h"
#include "registers/lpr3_diagnoser.h"
#include "registers/lpr3_kontakter.h"
#include "registers/lpr_adm.h"
#include "registers/lpr_bes.h"
#include "registers/lpr_diag.h"
#include "registers/mfr.h"
#include "registers/morbarnforloeb.h"
#include "registers/ras.h"
#include "registers/uddf.h"
#include "registers/vnds.h"

namespace plenrow::gen {
namespace {

namespace fs = std::filesystem;
using namespace plenrow::registers;

// Generates small synthetic register data sets once per fixture and checks the Parquet files by
// reading them back into typed records. One fixture writes a tiny set and keeps the generator's
// Summary, so its tests can hold row counts, paths and cross-register keys against what was
// written. The other writes a larger population and compares yearly snapshots of the same people.
// Each fixture shares its directory through a static pointer, set before its first test and freed
// after its last, so tests must leave the generated files unchanged and put further sets in
// subdirectories of their own. The last test needs no data and checks that generate refuses bad
// options.
class GeneratedRegisters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes running side by side out of each other's files.
    root_ = new fs::path(fs::temp_directory_path() /
                         ("plenrow_gen_" + std::to_string(::getpid())));
    // A directory left by an earlier process that had the same id would otherwise mix old files
    // into the ones read back.
    fs::remove_all(*root_);
    // The shared set goes into "a" so that the seed test can write "b" and "c" beside it, and one
    // removal of the root clears all three.
    summary_ = new Summary(*generate(tiny(*root_ / "a")));
  }
  static void TearDownTestSuite() {
    // The files go first, because the path is read from root_ before it is deleted.
    fs::remove_all(*root_);
    delete summary_;
    delete root_;
  }
  // LPR2 and LPR3 years both, a few hundred people.
  static Options tiny(const fs::path& out) {
    // With last_year 2021, three bef years give 2019 to 2021 and six birth years give 2016 to
    // 2021, so the change of patient register after 2018 falls inside the range.
    Options o;
    o.output_dir = out.string();
    o.persons = 400;
    o.last_year = 2021;
    o.bef_years = 3;
    o.birth_years = 6;
    o.seed = 7;
    return o;
  }
  // Reads all files of one register into a single list. The checks are EXPECT and not ASSERT
  // because gtest's fatal assertions need a function returning void. An unreadable file therefore
  // fails the test but is skipped, and the caller gets the batches of the rest.
  static io::Batches read_dir(const std::string& dir) {
    io::Batches all;
    auto files = io::find_parquet_files(*root_ / "a" / dir);
    EXPECT_TRUE(files.has_value()) << dir;
    if (!files) return all;
    for (const auto& f : *files) {
      auto reader = parquet::FileReader::open(f.string());
      EXPECT_TRUE(reader.has_value()) << f;
      if (!reader) continue;
      auto batches = (*reader)->read_all();
      EXPECT_TRUE(batches.has_value()) << f << ": " << (batches ? "" : batches.error().report());
      if (batches) std::move(batches->begin(), batches->end(), std::back_inserter(all));
    }
    return all;
  }
  // Converts the whole directory at once, so the result spans all periods of the register. A
  // failed conversion fails the test and yields an empty vector, which callers can loop over
  // without a check of their own.
  template <class R>
  static std::vector<R> records(const std::string& dir) {
    auto r = records::records_from_batches<R>(read_dir(dir));
    EXPECT_TRUE(r.has_value()) << dir << ": " << (r ? "" : r.error().report());
    return r ? std::move(*r) : std::vector<R>{};
  }

  static fs::path* root_;
  static Summary* summary_;
};
fs::path* GeneratedRegisters::root_ = nullptr;
Summary* GeneratedRegisters::summary_ = nullptr;

TEST_F(GeneratedRegisters, EveryRegisterReadsBackWithItsRowCount) {
  // The record type is a template argument and cannot vary in a loop, so each entry wraps one
  // instantiation and reduces it to a row count.
  const std::vector<std::pair<std::string, std::function<std::size_t(const std::string&)>>> cases = {
      {"bef", [](const std::string& d) { return records<BefRecord>(d).size(); }},
      {"vnds", [](const std::string& d) { return records<VndsRecord>(d).size(); }},
      {"bfl", [](const std::string& d) { return records<BflRecord>(d).size(); }},
      {"akm", [](const std::string& d) { return records<AkmRecord>(d).size(); }},
      {"ras", [](const std::string& d) { return records<RasRecord>(d).size(); }},
      {"uddf", [](const std::string& d) { return records<UddfRecord>(d).size(); }},
      {"lpr_adm", [](const std::string& d) { return records<LprAdmRecord>(d).size(); }},
      {"lpr_diag", [](const std::string& d) { return records<LprDiagRecord>(d).size(); }},
      {"lpr_bes", [](const std::string& d) { return records<LprBesRecord>(d).size(); }},
      {"lpr3_kontakter", [](const std::string& d) { return records<Lpr3KontakterRecord>(d).size(); }},
      {"lpr3_diagnoser", [](const std::string& d) { return records<Lpr3DiagnoserRecord>(d).size(); }},
      {"mfr", [](const std::string& d) { return records<MfrRecord>(d).size(); }},
      {"morbarnforloeb", [](const std::string& d) { return records<MorbarnforloebRecord>(d).size(); }},
      {"ind", [](const std::string& d) { return records<IndRecord>(d).size(); }},
      {"ilme", [](const std::string& d) { return records<IlmeRecord>(d).size(); }},
      {"dod", [](const std::string& d) { return records<DodRecord>(d).size(); }},
      {"dodsaars", [](const std::string& d) { return records<DodsaarsRecord>(d).size(); }},
      {"dodsaasg", [](const std::string& d) { return records<DodsaasgRecord>(d).size(); }},
      {"faik", [](const std::string& d) { return records<FaikRecord>(d).size(); }},
  };
  for (const auto& [dir, read] : cases) {
    const int64_t expected = summary_->rows(dir);
    // Without this, a register that was written empty would pass by matching a count of zero.
    EXPECT_GT(expected, 0) << dir;
    EXPECT_EQ(static_cast<int64_t>(read(dir)), expected) << dir;
  }
}

TEST_F(GeneratedRegisters, FilesArePerPeriodWithLprBeforeAndLpr3After2018) {
  std::set<std::string> paths;
  for (const auto& f : summary_->files) paths.insert(f.path);
  // Yearly registers name their files by year and bfl by month, 202101 to 202112; uddf is looked
  // up by a year and month too.
  for (const char* p : {"bef/2019.parquet", "bef/2021.parquet", "mfr/2016.parquet", "mfr/2021.parquet",
                        "lpr_adm/2018.parquet", "lpr_diag/2016.parquet", "lpr3_kontakter/2019.parquet",
                        "lpr3_diagnoser/2021.parquet", "bfl/202101.parquet", "bfl/202112.parquet",
                        "uddf/202109.parquet"})
    EXPECT_TRUE(paths.contains(p)) << p;
  // These lie just outside each range: bef starts in 2019, lpr_adm ends with 2018 and
  // lpr3_kontakter begins with 2019.
  for (const char* p : {"bef/2018.parquet", "lpr_adm/2019.parquet", "lpr3_kontakter/2018.parquet"})
    EXPECT_FALSE(paths.contains(p)) << p;
  // Paths in the summary are relative to the output directory, and each one reported must exist on
  // disk.
  for (const auto& p : paths) EXPECT_TRUE(fs::is_regular_file(*root_ / "a" / p)) << p;
}

TEST_F(GeneratedRegisters, ParentsOfEveryBirthAreKnownToThePopulationRegisters) {
  // A person counts as known when the PNR occurs in any of the three registers in any period, so
  // someone absent from all bef snapshots can still be found through dod or vnds.
  std::set<std::string> known;
  for (const auto& r : records<BefRecord>("bef")) known.insert(std::string(r.PNR.view()));
  for (const auto& r : records<DodRecord>("dod")) known.insert(std::string(r.PNR.view()));
  for (const auto& r : records<VndsRecord>("vnds")) known.insert(std::string(r.PNR.view()));
  int live = 0, fathers = 0;
  for (const auto& r : records<MfrRecord>("mfr")) {
    ASSERT_TRUE(r.CPR_MODER.has_value());
    EXPECT_TRUE(known.contains(std::string(r.CPR_MODER.view()))) << r.CPR_MODER.view();
    // A birth may lack a father, but one that is named must be known.
    if (r.CPR_FADER.has_value()) {
      ++fathers;
      EXPECT_TRUE(known.contains(std::string(r.CPR_FADER.view()))) << r.CPR_FADER.view();
    }
    // A missing value is treated like "L". For any other value the child need not be known.
    if (!r.LEVENDE_ELLER_DOEDFOEDT.has_value() || r.LEVENDE_ELLER_DOEDFOEDT.view() == "L") {
      ++live;
      EXPECT_TRUE(known.contains(std::string(r.CPR_BARN.view()))) << r.CPR_BARN.view();
    }
  }
  // The checks above run only under conditions, so these counts prove that they ran at least once.
  EXPECT_GT(live, 0);
  EXPECT_GT(fathers, 0);
}

TEST_F(GeneratedRegisters, EveryDiagnosisBelongsToAnAdmissionOrContact) {
  std::set<std::string> recnums, contacts;
  // insert reports false for a repeated key, so this also requires RECNUM to be unique across all
  // years.
  for (const auto& r : records<LprAdmRecord>("lpr_adm")) EXPECT_TRUE(recnums.insert(std::string(r.RECNUM.view())).second);
  for (const auto& r : records<Lpr3KontakterRecord>("lpr3_kontakter")) contacts.insert(std::string(r.DW_EK_KONTAKT.view()));
  for (const auto& r : records<LprDiagRecord>("lpr_diag")) {
    EXPECT_TRUE(recnums.contains(std::string(r.RECNUM.view())));
    // substr on an empty view gives an empty view, so a blank code fails the comparison instead of
    // throwing.
    EXPECT_EQ(r.C_DIAG.view().substr(0, 1), "D");
  }
  for (const auto& r : records<Lpr3DiagnoserRecord>("lpr3_diagnoser"))
    EXPECT_TRUE(contacts.contains(std::string(r.DW_EK_KONTAKT.view())));
}

// Reads the file unchanged, in binary mode. A file that cannot be opened gives an empty string.
std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(GeneratedRegisters, TheSameSeedWritesTheSameFilesAndAnotherSeedDoesNot) {
  // Only the output directory differs from the shared set, so equal bytes also show that the path
  // does not find its way into the files.
  auto again = generate(tiny(*root_ / "b"));
  ASSERT_TRUE(again.has_value());
  Options other = tiny(*root_ / "c");
  other.seed = 8;
  ASSERT_TRUE(generate(other).has_value());
  for (const char* p : {"bef/2021.parquet", "mfr/2020.parquet", "lpr_diag/2017.parquet", "lpr3_diagnoser/2020.parquet"}) {
    EXPECT_EQ(bytes_of(*root_ / "a" / p), bytes_of(*root_ / "b" / p)) << p;
    // This fails too if both files are missing, since both would then read as empty.
    EXPECT_NE(bytes_of(*root_ / "a" / p), bytes_of(*root_ / "c" / p)) << p;
  }
}

// Several years of a few thousand people: enough for every kind of change.
class LivingPopulation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new fs::path(fs::temp_directory_path() / ("plenrow_gen_life_" + std::to_string(::getpid())));
    fs::remove_all(*root_);
    ASSERT_TRUE(generate(options(*root_)).has_value());
  }
  static Options options(const fs::path& out) {
    // Eight bef years ending in 2023 start in 2016, the first and last snapshots that the tests
    // compare.
    Options o;
    o.output_dir = out.string();
    o.persons = 3000;
    o.last_year = 2023;
    o.bef_years = 8;
    o.birth_years = 8;
    o.diagnoses_per_person = 1;
    o.seed = 11;
    return o;
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root_);
    delete root_;
  }
  // Reads a single period's file, where the other fixture's records reads a whole directory. Any
  // failure is reported and gives an empty vector.
  template <class R>
  static std::vector<R> period(const std::string& dir, const std::string& name) {
    auto reader = parquet::FileReader::open((*root_ / dir / (name + ".parquet")).string());
    EXPECT_TRUE(reader.has_value()) << dir << "/" << name;
    if (!reader) return {};
    auto batches = (*reader)->read_all();
    EXPECT_TRUE(batches.has_value());
    if (!batches) return {};
    auto r = records::records_from_batches<R>(*batches);
    EXPECT_TRUE(r.has_value());
    return r ? std::move(*r) : std::vector<R>{};
  }
  // Indexes one year's snapshot by PNR so that people can be looked up across years and by partner
  // or mother. If a PNR occurred twice, emplace would keep the first row.
  static std::map<std::string, BefRecord> bef(int year) {
    std::map<std::string, BefRecord> by_pnr;
    for (auto& r : period<BefRecord>("bef", std::to_string(year))) by_pnr.emplace(std::string(r.PNR.view()), r);
    return by_pnr;
  }

  static fs::path* root_;
};
fs::path* LivingPopulation::root_ = nullptr;

// Turns a missing field into an empty string, so two missing values compare equal and a value that
// appears or disappears counts as a difference.
std::string text(const auto& field) { return field.has_value() ? std::string(field.view()) : std::string(); }

TEST_F(LivingPopulation, PeopleChangeBetweenTheFirstAndTheLastYear) {
  const auto first = bef(2016), last = bef(2023);
  struct Change {
    const char* what;
    std::function<bool(const BefRecord&, const BefRecord&)> changed;
  };
  // KOM and FAMILIE_TYPE count as changed only when both years have a value, while the comparisons
  // through text also count a value gained or lost.
  const std::vector<Change> cases = {
      {"municipality", [](const BefRecord& a, const BefRecord& b) { return a.KOM && b.KOM && *a.KOM != *b.KOM; }},
      {"civil status", [](const BefRecord& a, const BefRecord& b) { return text(a.CIVST) != text(b.CIVST); }},
      {"family id", [](const BefRecord& a, const BefRecord& b) { return text(a.FAMILIE_ID) != text(b.FAMILIE_ID); }},
      {"family type",
       [](const BefRecord& a, const BefRecord& b) {
         return a.FAMILIE_TYPE && b.FAMILIE_TYPE && *a.FAMILIE_TYPE != *b.FAMILIE_TYPE;
       }},
      {"left home", [](const BefRecord& a, const BefRecord& b) { return text(a.FM_MARK) == "1" && text(b.FM_MARK) == "0"; }},
      {"married", [](const BefRecord& a, const BefRecord& b) { return text(a.CIVST) != "G" && text(b.CIVST) == "G"; }},
      {"divorced", [](const BefRecord& a, const BefRecord& b) { return text(a.CIVST) == "G" && text(b.CIVST) == "F"; }},
      {"widowed", [](const BefRecord& a, const BefRecord& b) { return text(a.CIVST) == "G" && text(b.CIVST) == "E"; }},
  };
  for (const auto& c : cases) {
    int both = 0, changed = 0;
    for (const auto& [pnr, a] : first) {
      auto b = last.find(pnr);
      // Only people present in both snapshots are compared; those who joined or left in between
      // say nothing about change.
      if (b == last.end()) continue;
      ++both;
      changed += c.changed(a, b->second) ? 1 : 0;
    }
    EXPECT_GT(changed, 0) << c.what;
    // Change must occur but stay the exception. With 2001 people in both years, both / 2 is 1000,
    // so at most 999 may have changed.
    EXPECT_LT(changed, both / 2) << c.what;
  }
}

TEST_F(LivingPopulation, PartnersNameEachOtherAndChildrenLiveWithTheirMother) {
  for (int year : {2016, 2020, 2023}) {
    const auto people = bef(year);
    int couples = 0, children = 0;
    for (const auto& [pnr, r] : people) {
      // AEGTE_ID takes precedence, and E_FAELLE_ID is used only when it is empty.
      const std::string partner = text(r.AEGTE_ID).empty() ? text(r.E_FAELLE_ID) : text(r.AEGTE_ID);
      if (!partner.empty()) {
        // Each partner is visited in turn, so this counts partnered people, two for each pair.
        ++couples;
        auto q = people.find(partner);
        // Fatal, because q is dereferenced next. It also requires the partner to be in the same
        // year's snapshot.
        ASSERT_NE(q, people.end()) << year << " " << pnr;
        // Joining the two fields checks two things at once: one of them must name this person and
        // the other must be empty, since two filled fields would give a longer string.
        EXPECT_EQ(text(q->second.AEGTE_ID) + text(q->second.E_FAELLE_ID), pnr) << year;
        EXPECT_EQ(text(q->second.FAMILIE_ID), text(r.FAMILIE_ID)) << year << " " << pnr;
      }
      auto mother = people.find(text(r.MOR_ID));
      // Children whose mother is not in this year's snapshot are passed over, as there is no row
      // to compare with.
      if (text(r.FM_MARK) == "1" && mother != people.end()) {
        ++children;
        EXPECT_EQ(text(mother->second.FAMILIE_ID), text(r.FAMILIE_ID)) << year << " " << pnr;
        if (r.KOM && mother->second.KOM) {
          EXPECT_EQ(*mother->second.KOM, *r.KOM) << year << " " << pnr;
        }
      }
    }
    EXPECT_GT(couples, 0) << year;
    EXPECT_GT(children, 0) << year;
  }
}

TEST_F(LivingPopulation, AgesReachTheNinetiesAndStopAtAHundred) {
  int oldest = 0, nineties = 0;
  for (const auto& [pnr, r] : bef(2023)) {
    // stoi throws on an empty string, so a row without ALDER fails the test.
    const int age = std::stoi(text(r.ALDER));
    oldest = std::max(oldest, age);
    nineties += age >= 90 ? 1 : 0;
  }
  EXPECT_GT(nineties, 0);
  // An age of 101 still passes and 102 fails.
  EXPECT_LE(oldest, 101);
}

TEST_F(LivingPopulation, IncomeRisesWithEducationAndDiffersByMunicipality) {
  std::map<std::string, std::string> education;  // the highest level, the one still open
  // Only the row with the open end date counts. If a person had several, the last one read would
  // win.
  for (const auto& r : period<UddfRecord>("uddf", "202309"))
    if (text(r.HF_VTIL) == "9999-12-31") education[std::string(r.PNR.view())] = text(r.HFAUDD);
  const auto people = bef(2023);
  // Each pair holds a running sum and the number of rows in it, which mean divides below.
  std::map<std::string, std::pair<double, int>> by_education;
  std::map<int32_t, std::pair<double, int>> by_kom;
  for (const auto& r : period<IndRecord>("ind", "2023")) {
    // Rows without an income or with another BESKST13 are left out, so that the means compare like
    // with like.
    if (!r.PERINDKIALT_13 || r.BESKST13 != 1) continue;
    const std::string pnr(r.PNR.view());
    // Someone without an open education gets an empty entry here and lands in a group that no
    // expectation below reads.
    auto& e = by_education[education[pnr]];
    e.first += *r.PERINDKIALT_13;
    ++e.second;
    auto b = people.find(pnr);
    if (b != people.end() && b->second.KOM) {
      auto& k = by_kom[*b->second.KOM];
      k.first += *r.PERINDKIALT_13;
      ++k.second;
    }
  }
  // A group without rows gives 0 instead of a division by zero.
  auto mean = [](const std::pair<double, int>& s) { return s.second ? s.first / s.second : 0.0; };
  // The factors ask for a clear gap, not just any difference: if "1021" averages 300000, "2011"
  // must exceed 315000.
  EXPECT_GT(mean(by_education["2011"]), mean(by_education["1021"]) * 1.05);
  EXPECT_GT(mean(by_education["5080"]), mean(by_education["3035"]) * 1.1);
  EXPECT_GT(mean(by_education["6590"]), mean(by_education["5080"]) * 1.1);
  // The starting values make the first municipality that qualifies set both ends. If none did,
  // high would stay 0 and the final check would fail.
  double low = 1e12, high = 0;
  for (const auto& [kom, s] : by_kom) {
    // A mean over a handful of people could be extreme by chance, so small municipalities may not
    // set either end.
    if (s.second < 30) continue;
    low = std::min(low, mean(s));
    high = std::max(high, mean(s));
  }
  EXPECT_GT(high, low * 1.15);
}

TEST_F(LivingPopulation, TheSameSeedRepeatsTheLifeHistories) {
  // The second set lies inside the fixture's root, so the teardown removes it as well.
  ASSERT_TRUE(generate(options(*root_ / "again")).has_value());
  for (const char* p : {"bef/2016.parquet", "bef/2023.parquet", "ind/2023.parquet", "uddf/202309.parquet"})
    EXPECT_EQ(bytes_of(*root_ / p), bytes_of(*root_ / "again" / p)) << p;
}

TEST(GeneratorOptions, OutOfRangeScalesAreRefused) {
  // Each case spoils one option and leaves the others at their defaults, so a refusal can be
  // traced to that option.
  const std::vector<std::function<void(Options&)>> cases = {
      [](Options& o) { o.persons = 0; },
      [](Options& o) { o.bef_years = 0; },
      [](Options& o) { o.birth_years = 101; },
      [](Options& o) { o.diagnoses_per_person = -1; },
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Options o;
    o.output_dir = (fs::temp_directory_path() / "plenrow_gen_refused").string();
    cases[i](o);
    EXPECT_FALSE(generate(o).has_value()) << i;
  }
  // Checked after all the cases: a refusal must come before the output directory is created.
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "plenrow_gen_refused"));
}

}  // namespace
}  // namespace plenrow::gen
