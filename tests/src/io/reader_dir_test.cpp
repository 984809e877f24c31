// Directory checks, file listing and joining per-file results.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

#include <fmt/format.h>

#include "io/reader.h"
#include "support/capture.h"
#include "support/odd_entries.h"
#include "support/columns.h"
#include "support/scratch.h"

namespace plenrow::io {
namespace {

namespace fs = std::filesystem;

class TempDir : public plenrow::testing::ScratchDir {
 public:
  fs::path touch(const std::string& name) const {
    std::ofstream(path() / name) << "x";
    return path() / name;
  }
};

TEST(FindParquetFiles, SelectsOwnRegularParquetFilesInNameOrder) {
  TempDir dir;
  for (const char* name : {"2019.parquet", "2018.parquet", "201812.parquet", "x.PARQUET", ".parquet",
                           "x.parquet.bak", "2019.", "parquet", "a.b.parquet"})
    dir.touch(name);
  fs::create_directory(dir.path() / "y.parquet");
  dir.touch("y.parquet/inner.parquet");
  fs::create_symlink(dir.path() / "missing.parquet", dir.path() / "broken.parquet");
  fs::create_symlink(dir.path() / "2018.parquet", dir.path() / "link.parquet");
  auto files = find_parquet_files(dir.path());
  ASSERT_TRUE(files);
  std::vector<std::string> names;
  for (const auto& f : *files) names.push_back(f.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"2018.parquet", "201812.parquet", "2019.parquet", "a.b.parquet",
                                             "link.parquet"}));
}

// An entry named like a period file that cannot be read as one is left out,
// but never in silence: its period would be missing from every result.
TEST(FindParquetFiles, WarnsAboutEntriesNamedLikeFilesThatAreNone) {
  for (const auto& c : plenrow::testing::odd_entries()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.touch("2019.parquet");
    c.make(dir.path() / "2020\xff.parquet");
    plenrow::testing::StderrCapture capture;
    auto files = find_parquet_files(dir.path());
    const std::vector<std::string> log = capture.lines();
    ASSERT_TRUE(files);
    EXPECT_EQ(*files, std::vector<fs::path>{dir.path() / "2019.parquet"});
    EXPECT_EQ(log, std::vector<std::string>{"WARN  plenrow::io::reader] Skipping " +
                                            (dir.path() / "2020\xef\xbf\xbd.parquet").string() + ": " + c.reason});
  }
}

TEST(FindParquetFiles, EmptyAndMissingDirectories) {
  TempDir dir;
  dir.touch("x.PARQUET");
  auto files = find_parquet_files(dir.path());
  ASSERT_TRUE(files);
  EXPECT_TRUE(files->empty());
  auto missing = find_parquet_files(dir.path() / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Failed to read directory: " + (dir.path() / "nope").string());
  EXPECT_EQ(missing.error().causes().size(), 1u);
}

TEST(ValidateDirectory, NamesThePathAndThePurpose) {
  TempDir dir;
  auto file = dir.touch("f.parquet");
  struct Case {
    fs::path path;
    std::string message;
  };
  const std::vector<Case> cases = {
      {dir.path() / "missing", fmt::format("Directory not found (path: {}, purpose: reading parquet directory)",
                                           (dir.path() / "missing").string())},
      {file, fmt::format("Path is not a directory (path: {}, purpose: reading parquet directory)", file.string())},
  };
  for (const auto& c : cases) {
    auto st = validate_directory(c.path, "reading parquet directory");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.message);
    EXPECT_TRUE(st.error().causes().empty());
  }
  EXPECT_TRUE(validate_directory(dir.path(), "reading parquet directory"));

  // A name that is not UTF-8 is shown with U+FFFD in its place.
  auto odd = validate_directory(dir.path() / "20\xff", "reading parquet directory");
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().message(), fmt::format("Directory not found (path: {}, purpose: reading parquet directory)",
                                               (dir.path() / "20\xef\xbf\xbd").string()));
}

TEST(ReadFilesParallel, ReadsEveryFileAndReportsTheFirstFailureInListOrder) {
  std::vector<fs::path> files = {"a.parquet", "b.parquet", "c.parquet"};
  std::atomic<int> reads{0};
  auto results = for_each_file_parallel(
      files,
      [&](const fs::path& p) -> Result<Batches> {
        ++reads;
        if (p == "a.parquet") return Batches{testing::batch({{"PNR", testing::utf8({"1"})}})};
        return fail("corrupt " + p.string());
      },
      "Failed to read parquet file: ");
  EXPECT_EQ(reads.load(), 3);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[0]);
  auto combined = combine_file_results(files, std::move(results));
  ASSERT_FALSE(combined);
  EXPECT_EQ(combined.error().message(), "Error processing file b.parquet");
  EXPECT_EQ(combined.error().causes(),
            (std::vector<std::string>{"Failed to read parquet file: b.parquet", "corrupt b.parquet"}));
}

TEST(CombineFileResults, JoinsInListOrder) {
  std::vector<fs::path> files = {"1.parquet", "2.parquet"};
  FileResults results;
  results.push_back(Batches{testing::batch({{"v", testing::i32({1, 2})}}), testing::batch({{"v", testing::i32({3})}})});
  results.push_back(Batches{});
  results.push_back(Batches{testing::batch({{"v", testing::i32({4})}})});
  auto out = combine_file_results(files, std::move(results));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 3u);
  EXPECT_EQ((*out)[2].num_rows(), 1);
  FileResults failing;
  failing.push_back(Batches{});
  failing.push_back(Batches{});
  failing.push_back(std::unexpected(Error("bad")));
  auto unknown = combine_file_results(files, std::move(failing));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "Error processing file unknown");
}

}  // namespace
}  // namespace plenrow::io
