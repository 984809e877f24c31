/*
 * Checks how a directory with one file per time period becomes a dataset that holds a timeline for
 * each person. The tests write small text files under names ending in .parquet and hand load_with
 * a reader, read_test_file or a lambda, so no real Parquet data is decoded and a test controls
 * what a read returns, logs or throws. The first tests cover the steps below loading: which
 * directory entries count as period files and what key a file name gives. The dataset tests then
 * load a directory or fill a Dataset directly with add_record.
 */
#include "model/temporal/longitudinal.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "log/log.h"
#include "support/capture.h"
#include "support/odd_entries.h"
#include "support/scratch.h"
#include "support/test_records.h"

namespace plenrow::model::temporal {
namespace {

namespace fs = std::filesystem;
using testing::TestRecord;
using Dataset = LongitudinalDataset<TestRecord>;

// A temporary register directory removed at the end of the test.
class TempDir : public plenrow::testing::ScratchDir {
 public:
  // A file whose lines are records "PNR,tag" ("-" for no PNR).
  void write(const std::string& name, const std::string& content = "") const {
    // The stream is a temporary that closes at the end of this statement, so the content is
    // written out before a test loads the directory.
    std::ofstream(path() / name) << content;
  }
};

// Reads the test files: one record per line, "-" standing for an absent PNR;
// a first line "FAIL" fails the file.
Result<std::vector<TestRecord>> read_test_file(const std::string& path) {
  // A file that cannot be opened gives an empty record list, not an error, because getline fails
  // at once.
  std::ifstream in(path);
  std::vector<TestRecord> records;
  std::string line;
  while (std::getline(in, line)) {
    if (line == "FAIL") return fail(Error("Failed to deserialize records from " + path, {"missing field `X`"}));
    // With no comma, find gives npos and substr(0, npos) takes the whole line: "A" becomes PNR "A"
    // with an empty tag, while "A,a2020" becomes PNR "A" with tag "a2020".
    auto comma = line.find(',');
    std::string pnr = line.substr(0, comma);
    std::string tag = comma == std::string::npos ? "" : line.substr(comma + 1);
    TestRecord r;
    // Only "-" leaves the PNR unset. A line such as ",3" sets it to empty text, which counts as a
    // key of its own in PersonKeysAreTakenExactly.
    if (pnr != "-") r.PNR = pnr;
    r.tag = tag;
    records.push_back(std::move(r));
  }
  return records;
}

Result<Dataset> load(const std::string& dir) { return Dataset::load_with(dir, read_test_file); }

std::vector<std::string> file_names(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  for (const auto& p : paths) names.push_back(fs::path(p).filename().string());
  return names;
}

TEST(ListPeriodFilesTest, SelectsParquetFilesSortedByName) {
  TempDir dir;
  // Five of these names must drop out: the ending has to be .parquet in lower case and last in the
  // name, and ".parquet" alone counts as a name without an extension.
  for (const char* name : {"2021.parquet", "202001.parquet", "2020.parquet", "2020.csv", "2020.PARQUET",
                           "2020.parquet.bak", ".parquet", "2019.", "notes.parquet", "2020.old.parquet"})
    dir.write(name);
  fs::create_directory(dir.path() / "2018.parquet");  // a directory is no period file
  fs::create_symlink(dir.path() / "2021.parquet", dir.path() / "2022.parquet");
  fs::create_symlink(dir.path() / "missing", dir.path() / "2023.parquet");  // broken link

  auto files = list_period_files(dir.str());
  ASSERT_TRUE(files.has_value()) << files.error().chain_text();
  // The order is by the bytes of the name: "2020.parquet" comes before "202001.parquet" because
  // '.' (0x2E) is less than '0' (0x30), and "2020.old.parquet" comes first because 'o' is less
  // than 'p'.
  EXPECT_EQ(file_names(*files), (std::vector<std::string>{"2020.old.parquet", "2020.parquet", "202001.parquet",
                                                          "2021.parquet", "2022.parquet", "notes.parquet"}));
  EXPECT_EQ(files->front(), (dir.path() / "2020.old.parquet").string());
}

TEST(ListPeriodFilesTest, MissingDirectoryFails) {
  TempDir dir;
  std::string missing = dir.str() + "/nope";
  auto files = list_period_files(missing);
  ASSERT_FALSE(files.has_value());
  EXPECT_EQ(files.error().message(), "Failed to read directory: " + missing);
  ASSERT_EQ(files.error().causes().size(), 1u);
  EXPECT_FALSE(files.error().causes()[0].empty());

  // A path that exists but is a regular file fails with the same message as a missing one.
  dir.write("2020.parquet");
  auto not_dir = list_period_files(dir.str() + "/2020.parquet");
  ASSERT_FALSE(not_dir.has_value());
  EXPECT_EQ(not_dir.error().message(), "Failed to read directory: " + dir.str() + "/2020.parquet");
}

// A period file that cannot be read as one is left out, but never in silence:
// its period would be missing from every result.
TEST(ListPeriodFilesTest, WarnsAboutEntriesNamedLikePeriodFilesThatAreNone) {
  for (const auto& c : plenrow::testing::odd_entries()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("2019.parquet");
    // Entries not named like period files stay unmentioned.
    fs::create_directory(dir.path() / "notes");
    fs::create_symlink(dir.path() / "gone", dir.path() / "old.bak");
    // The byte 0xFF is not valid UTF-8, so each case also checks that the warning shows the name
    // with U+FFFD (EF BF BD) in its place.
    c.make(dir.path() / "2020\xff.parquet");
    plenrow::testing::StderrCapture capture;
    auto files = list_period_files(dir.str());
    const std::vector<std::string> log = capture.lines();
    ASSERT_TRUE(files.has_value()) << files.error().chain_text();
    EXPECT_EQ(*files, std::vector<std::string>{dir.str() + "/2019.parquet"});
    EXPECT_EQ(log, std::vector<std::string>{"WARN  plenrow::io::reader] Skipping " + dir.str() +
                                            "/2020\xef\xbf\xbd.parquet: " + c.reason});
  }
}

TEST(PeriodKeyTest, NameWithoutFinalExtension) {
  // Only the last extension is cut, so "2020.old.parquet" gives "2020.old". The rest is taken as
  // it is: "notes" is a valid key although it is no date.
  EXPECT_EQ(*period_key_of("d/2020.parquet"), "2020");
  EXPECT_EQ(*period_key_of("d/2020.old.parquet"), "2020.old");
  EXPECT_EQ(*period_key_of("d/notes.parquet"), "notes");
  // A name that is not valid text is an error; it is not turned into a key with a replacement
  // character, which two different names could share.
  auto bad = period_key_of("d/20\xff.parquet");
  ASSERT_FALSE(bad.has_value());
  // The path is shown as text: an invalid byte becomes U+FFFD.
  EXPECT_EQ(bad.error().message(), "Failed to extract time period from filename: d/20\xef\xbf\xbd.parquet");
}

TEST(LongitudinalDatasetTest, LoadsTimelinesPerPersonAndPeriod) {
  TempDir dir;
  // The files are written in another order than their names sort, so the sorted time_periods below
  // cannot come from the order of creation.
  dir.write("2021.parquet", "A,a2021\nC,c2021\n");
  dir.write("202001.parquet", "A,a202001\n");
  dir.write("2020.parquet", "A,a2020\nB,b2020\nA,a2020-later\n");

  auto loaded = load(dir.str());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().chain_text();
  const Dataset& ds = *loaded;
  EXPECT_EQ(ds.register_kind(), RegisterKind::Bef);
  EXPECT_EQ(ds.time_periods(), (std::vector<std::string>{"2020", "202001", "2021"}));
  ASSERT_EQ(ds.persons().size(), 3u);

  const auto& a = ds.persons().find("A")->second;
  EXPECT_EQ(a.pnr(), "A");
  EXPECT_EQ(testing::periods_of(a), (std::vector<std::string>{"2020", "202001", "2021"}));
  EXPECT_EQ(a.data("2020")->tag, "a2020-later");  // the later row of the file wins
  EXPECT_EQ(a.data("2021")->tag, "a2021");
  EXPECT_EQ(testing::periods_of(ds.persons().find("B")->second), (std::vector<std::string>{"2020"}));

  // Every timeline's key is the map key, and its periods are dataset periods.
  for (const auto& [key, timeline] : ds.persons()) {
    EXPECT_EQ(timeline.pnr(), key);
    for (const auto& p : timeline.time_periods()) EXPECT_TRUE(find_sorted_key(ds.time_periods(), p));
  }
}

TEST(LongitudinalDatasetTest, PersonKeysAreTakenExactly) {
  TempDir dir;
  dir.write("2020.parquet", "A,1\n A,2\n,3\n-,4\n-,5\n");
  ::testing::internal::CaptureStderr();
  auto loaded = load(dir.str());
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded.has_value());
  // "A", " A" and the empty key are three persons; the two without key are dropped.
  EXPECT_EQ(loaded->persons().size(), 3u);
  EXPECT_TRUE(loaded->persons().contains(std::string_view("")));
  EXPECT_TRUE(loaded->persons().contains(std::string_view(" A")));
  std::size_t warnings = 0;
  for (std::size_t at = 0; (at = log.find("Skipping record without PNR in period 2020", at)) != std::string::npos;
       ++at)
    ++warnings;
  EXPECT_EQ(warnings, 2u);
  // The logged count is of rows read, 5, and includes the two without a key; the summary line
  // counts the 3 persons kept.
  EXPECT_NE(log.find("Loaded 5 records for period 2020"), std::string::npos);
  EXPECT_NE(log.find("Loaded bef longitudinal dataset with 1 time periods and 3 unique persons"), std::string::npos);
}

TEST(LongitudinalDatasetTest, PeriodsWithoutRecordsStayListed) {
  TempDir dir;
  dir.write("2019.parquet", "");         // no rows
  dir.write("2020.parquet", "-,x\n");    // only a record without key
  dir.write("2021.parquet", "A,1\n");
  auto loaded = load(dir.str());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->time_periods(), (std::vector<std::string>{"2019", "2020", "2021"}));
  EXPECT_EQ(loaded->persons_per_period(), (std::vector<std::size_t>{0, 0, 1}));
}

TEST(LongitudinalDatasetTest, FilesReadTogetherLogInFileOrder) {
  // Files are read on the worker pool; the earlier a file, the slower its
  // read, yet each file's own log line appears between its "Loading" and
  // "Loaded" lines, in file order.
  TempDir dir;
  const std::vector<std::string> periods = {"2015", "2016", "2017", "2018", "2019", "2020"};
  for (const auto& p : periods) dir.write(p + ".parquet", "A," + p + "\n");
  auto slow_reader = [&](const std::string& path) {
    const auto index = static_cast<int>(std::find(periods.begin(), periods.end(), fs::path(path).stem()) -
                                        periods.begin());
    // 2015 has index 0 and sleeps 60 ms, 2020 has index 5 and sleeps 10 ms, so reads that start
    // together end in reverse order. The 6 is the number of periods and must grow with the list,
    // or the factor drops to zero or below.
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * (6 - index)));
    log::warn("test", "reading {}", fs::path(path).stem().string());
    return read_test_file(path);
  };
  ::testing::internal::CaptureStderr();
  auto loaded = Dataset::load_with(dir.str(), slow_reader);
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().chain_text();
  // Each search starts where the last match ended, so the loop proves the order of the lines and
  // not just that they are there.
  std::size_t at = 0;
  for (const auto& p : periods) {
    for (const std::string& line : {"Loading bef data for period: " + p, "WARN  test] reading " + p,
                                    "Loaded 1 records for period " + p}) {
      std::size_t found = log.find(line, at);
      ASSERT_NE(found, std::string::npos) << line << "\n" << log;
      at = found + line.size();
    }
  }
}

// Files are read ahead on the pool: memory that runs out reading the first,
// a middle or the last of them still ends the load with the error naming the
// register, and nothing waits for ever.
TEST(LongitudinalDatasetTest, RunningOutOfMemoryNamesTheRegisterAndDirectory) {
  TempDir dir;
  const std::vector<std::string> periods = {"2015", "2016", "2017", "2018", "2019", "2020"};
  for (const auto& p : periods) dir.write(p + ".parquet", "A," + p + "\n");
  for (const std::string failing : {"2015", "2017", "2020"}) {
    SCOPED_TRACE(failing);
    // This reader throws where the others return an error, so the loader has to catch
    // std::bad_alloc itself and turn it into a failed Result.
    auto loaded = Dataset::load_with(dir.str(), [&](const std::string& path) -> Result<std::vector<TestRecord>> {
      if (fs::path(path).stem() == failing) throw std::bad_alloc();
      return read_test_file(path);
    });
    ASSERT_FALSE(loaded.has_value());
    // The report is the same whichever file fails: it names the register and the directory, not
    // the period being read.
    EXPECT_EQ(loaded.error().report(), "Error: Out of memory while loading bef data from " + dir.str() +
                                           "\n\nCaused by:\n    the system could not provide more memory (memory "
                                           "allocation failed)\n");
  }
}

TEST(LongitudinalDatasetTest, EmptyDirectoryIsAnEmptyDataset) {
  TempDir dir;
  // Neither a file with another extension nor a subdirectory counts, so there are no period files
  // although the directory is not empty.
  dir.write("2020.csv", "A,1\n");
  fs::create_directory(dir.path() / "sub");
  ::testing::internal::CaptureStderr();
  auto loaded = load(dir.str());
  std::string log = ::testing::internal::GetCapturedStderr();
  // Finding no period files gives a warning and an empty dataset, not an error.
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->time_periods().empty());
  EXPECT_TRUE(loaded->persons().empty());
  EXPECT_NE(log.find("WARN  plenrow::model::temporal::longitudinal] No parquet files found in directory: " + dir.str()),
            std::string::npos);
  EXPECT_EQ(log.find("Loaded bef longitudinal dataset"), std::string::npos);
}

TEST(LongitudinalDatasetTest, FailingFileEndsTheLoad) {
  TempDir dir;
  dir.write("2019.parquet", "A,1\n");
  dir.write("2020.parquet", "FAIL\n");
  dir.write("2021.parquet", "B,1\n");
  ::testing::internal::CaptureStderr();
  auto loaded = load(dir.str());
  std::string log = ::testing::internal::GetCapturedStderr();
  // One failing file fails the whole load; the rows of 2019 are not handed back as a partial
  // dataset.
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message(), "Failed to deserialize records from " + dir.str() + "/2020.parquet");
  // Files after the failing one in name order are never read.
  EXPECT_EQ(log.find("Loading bef data for period: 2021"), std::string::npos);
  EXPECT_NE(log.find("Loading bef data for period: 2019"), std::string::npos);
}

TEST(LongitudinalDatasetTest, MissingDirectoryFails) {
  auto loaded = load("/nonexistent/plenrow/bef");
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message(), "Failed to read directory: /nonexistent/plenrow/bef");
  EXPECT_EQ(loaded.error().causes().size(), 1u);
}

TEST(LongitudinalDatasetTest, PersonsInPeriodComparesWholeKeys) {
  Dataset ds(RegisterKind::Bef);
  for (const char* p : {"2020", "202001", "202002"}) ds.add_time_period(p);
  ds.add_record("202001", TestRecord{"A", {}, {}, ""});
  ds.add_record("202002", TestRecord{"A", {}, {}, ""});
  ds.add_record("202002", TestRecord{"B", {}, {}, ""});
  ds.add_record("2020", TestRecord{"C", {}, {}, ""});

  struct Case {
    std::string period;
    std::set<std::string> pnrs;
  };
  // A period matches only as a whole: "2020" must not pick up A or B from 202001 and 202002, and
  // "20200", a prefix of both months, finds nobody. An unknown period gives an empty result, not
  // an error.
  const Case cases[] = {
      {"2020", {"C"}}, {"202001", {"A"}}, {"202002", {"A", "B"}}, {"2021", {}}, {"20200", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    std::set<std::string> got;
    for (const auto* t : ds.persons_in_period(c.period)) got.insert(std::string(t->pnr()));
    EXPECT_EQ(got, c.pnrs);
  }
  // Counts follow the period order and not the order of adding: C was added last but is counted
  // first.
  EXPECT_EQ(ds.persons_per_period(), (std::vector<std::size_t>{1, 1, 2}));
}

TEST(LongitudinalDatasetTest, TimelinesSurviveMovingTheDataset) {
  Dataset ds(RegisterKind::Bef);
  for (int i = 0; i < 1000; ++i) ds.add_record("2020", TestRecord{fmt::format("P{}", i), {}, {}, ""});
  Dataset moved = std::move(ds);
  // Each timeline must still report the key it is filed under; one that referred to memory left
  // behind in ds could fail here.
  for (const auto& [key, timeline] : moved.persons()) ASSERT_EQ(timeline.pnr(), key);
}

}  // namespace
}  // namespace plenrow::model::temporal
