// The record of the readers' mappings: an address finds the file mapped over
// it and nothing else, lookups stay safe while other threads come and go, and
// a reader that finds the record full reads its file into memory.
#include "parquet/mapped_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "parquet/file_reader.h"
#include "support/columns.h"
#include "support/parquet_file.h"
#include "support/scratch.h"

namespace plenrow::parquet {
namespace {

namespace fs = std::filesystem;

// The path recorded over `address`, nullopt when there is none.
std::optional<std::string> file_at(const void* address) {
  char path[64];
  const auto length = mapped_file_at(address, path, sizeof path);
  if (!length) return std::nullopt;
  return std::string(path, std::min(*length, sizeof path));
}

TEST(MappedFilesTest, AnAddressFindsTheFileMappedOverIt) {
  static char space[300];
  const int a = remember_mapping(space, 100, "/data/bef/2020.parquet");
  const int b = remember_mapping(space + 150, 50, "b.parquet");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  const struct {
    const char* name;
    std::size_t offset;
    std::optional<std::string> path;
  } cases[] = {
      {"first byte", 0, "/data/bef/2020.parquet"},
      {"last byte", 99, "/data/bef/2020.parquet"},
      {"just past the end", 100, std::nullopt},
      {"just before the next", 149, std::nullopt},
      {"the next", 150, "b.parquet"},
      {"the next's last byte", 199, "b.parquet"},
      {"past both", 200, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(file_at(space + c.offset), c.path) << c.name;

  // A short buffer gets the path's first bytes and its whole length.
  char head[5];
  EXPECT_EQ(mapped_file_at(space + 10, head, sizeof head), std::optional<std::size_t>(22));
  EXPECT_EQ(std::string(head, sizeof head), "/data");

  forget_mapping(a);
  EXPECT_EQ(file_at(space), std::nullopt);
  EXPECT_EQ(file_at(space + 150), "b.parquet");
  forget_mapping(b);
  EXPECT_EQ(file_at(space + 150), std::nullopt);
}

// Lookups while other threads record and forget their ranges find each
// range's own path or nothing; a record freed under a lookup would show
// under the sanitizers.
TEST(MappedFilesTest, LookupsRaceRecordsComingAndGoing) {
  constexpr int kThreads = 4;
  static char space[kThreads][16];
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string path = fmt::format("/data/period-{}.parquet", t);
      while (!stop.load()) {
        const int slot = remember_mapping(space[t], sizeof space[t], path);
        if (slot >= 0) forget_mapping(slot);
      }
    });
  }
  for (int round = 0; round < 20000; ++round) {
    const int t = round % kThreads;
    if (const auto path = file_at(space[t] + round % 16)) {
      EXPECT_EQ(*path, fmt::format("/data/period-{}.parquet", t));
    }
  }
  stop = true;
  for (auto& thread : threads) thread.join();
  for (const auto& range : space) EXPECT_EQ(file_at(range), std::nullopt);
}

// Takes every free slot of the record while it lives.
class FullRecord {
 public:
  FullRecord() {
    static char filler;
    for (int slot; (slot = remember_mapping(&filler, 1, "filler")) >= 0;) slots_.push_back(slot);
  }
  ~FullRecord() {
    for (int slot : slots_) forget_mapping(slot);
  }
  std::size_t taken() const { return slots_.size(); }

 private:
  std::vector<int> slots_;
};

std::vector<columnar::RecordBatch> read_all(const std::string& path) {
  auto reader = FileReader::open(path, {1000});
  EXPECT_TRUE(reader) << reader.error().chain_text();
  if (!reader) return {};
  auto batches = (*reader)->read_all();
  EXPECT_TRUE(batches) << batches.error().chain_text();
  return batches ? *batches : std::vector<columnar::RecordBatch>();
}

// With no slot free the file is read, not mapped: the batches are those of a
// mapped read, and cutting the file short under the open reader changes
// nothing (a mapping would fault).
TEST(MappedFilesTest, AReaderFindingTheRecordFullReadsTheFileIntoMemory) {
  testing::ScratchDir dir;
  const std::string path = (dir.path() / "2020.parquet").string();
  testing::write_long_file(path);
  const std::vector<columnar::RecordBatch> mapped = read_all(path);
  ASSERT_EQ(mapped.size(), 20u);

  FullRecord full;
  ASSERT_GT(full.taken(), 0u);
  auto reader = FileReader::open(path, {1000});
  ASSERT_TRUE(reader) << reader.error().chain_text();
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  auto read = (*reader)->read_all();
  ASSERT_TRUE(read) << read.error().chain_text();
  ASSERT_EQ(read->size(), mapped.size());
  for (std::size_t b = 0; b < mapped.size(); ++b) {
    ASSERT_EQ((*read)[b].num_rows(), mapped[b].num_rows()) << "batch " << b;
    for (int c = 0; c < mapped[b].num_columns(); ++c)
      EXPECT_TRUE(columnar::array_equals(*(*read)[b].column(c), *mapped[b].column(c))) << "batch " << b << ", column " << c;
  }
}

}  // namespace
}  // namespace plenrow::parquet
