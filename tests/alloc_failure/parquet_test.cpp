// A small file written with the project's writer and read back with its
// reader, with the allocations of the whole round trip failing in turn.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/parquet/writer_test_util.h"
#include "parquet/file_reader.h"
#include "parquet/writer.h"
#include "support/failing_alloc.h"
#include "support/scratch.h"

namespace plenrow::parquet {
namespace {

namespace cn = columnar;
using plenrow::testing::Outcome;

// With 24 rows, two row groups of two pages each; a dictionary and a
// list column.
cn::RecordBatch small_batch(int rows) {
  auto list_type = cn::list(cn::Field("element", cn::utf8()));
  auto schema = cn::schema({{"id", cn::int64()}, {"code", cn::utf8()}, {"codes", list_type}});
  std::vector<testing::Opt<int64_t>> ids;
  testing::Texts codes;
  testing::TextLists lists;
  for (int i = 0; i < rows; ++i) {
    // Rows 3, 10 and 17 of 24 have no id.
    ids.push_back(i % 7 == 3 ? std::nullopt : testing::Opt<int64_t>(i * 1000003));
    // Nine distinct codes, DZ0 to DZ8, recur over the rows, which gives a dictionary repeated
    // values. Rows 1, 6, 11, 16 and 21 are null.
    codes.push_back(i % 5 == 1 ? std::nullopt : testing::Opt<std::string>("DZ" + std::to_string(i % 9)));
    // Null and empty lists both occur and must stay distinct: row 2 is null, row 3 is empty, row 4
    // holds one text of 24 letters and row 5 two of 25.
    if (i % 6 == 2) lists.push_back(std::nullopt);
    else lists.push_back(testing::Texts(static_cast<std::size_t>(i % 3), std::string(20 + i, 'a' + i % 26)));
  }
  return testing::batch(schema, {testing::numbers(ids), testing::texts(codes), testing::text_lists(list_type, lists)});
}

WriterOptions small_pieces(CompressionCodec codec) {
  WriterOptions o;
  o.compression = codec;
  o.max_row_group_rows = 12;
  o.data_page_row_limit = 6;
  o.write_batch_size = 6;
  return o;
}

// Whether the batches read hold exactly the rows written.
Outcome same_rows(const std::vector<cn::RecordBatch>& got, const cn::RecordBatch& want) {
  // `row` is where the current batch starts in the written rows. Batches of 7, 7, 7 and 3 rows
  // would be compared with slices starting at 0, 7, 14 and 21.
  int64_t row = 0;
  for (const auto& b : got) {
    if (b.num_columns() != want.num_columns()) return Outcome::Wrong;
    for (int c = 0; c < b.num_columns(); ++c)
      if (!cn::array_equals(*cn::slice(want.column(c), row, b.num_rows()), *b.column(c))) return Outcome::Wrong;
    row += b.num_rows();
  }
  // Without this count, missing rows at the end, or no batches at all, would pass as equal.
  return row == want.num_rows() ? Outcome::Succeeded : Outcome::Wrong;
}

// The reader is taken by value, so it is destroyed with each run, whether that returns or throws,
// and the descriptor count after a sweep does not include it.
Outcome read_back(Result<std::unique_ptr<FileReader>> reader, const cn::RecordBatch& want) {
  if (!reader) return Outcome::Failed;
  auto batches = (*reader)->read_all();
  if (!batches) return Outcome::Failed;
  return same_rows(*batches, want);
}

std::size_t open_descriptors() {
  std::size_t n = 0;
  // The iteration itself holds a descriptor on the directory. It is counted in every call alike
  // and cancels out when two counts are compared.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

struct Case {
  const char* name;
  CompressionCodec codec;
};

const Case kCases[] = {
    {"uncompressed", CompressionCodec::UNCOMPRESSED},
    {"snappy", CompressionCodec::SNAPPY},
    {"gzip", CompressionCodec::GZIP},
};

TEST(ParquetAllocationFailure, RoundTripInMemoryEndsInTheRowsOrAFailure) {
  // Built before the sweep, so that only the writer's, the reader's and the comparison's
  // allocations are made to fail.
  const cn::RecordBatch batch = small_batch(24);
  for (bool keep_failing : {false, true}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(keep_failing ? "every allocation from the nth on failing" : "the nth allocation failing");
      const WriterOptions options = small_pieces(c.codec);
      auto sweep = plenrow::testing::fail_each_allocation(
          [&] {
            // Each run writes its own bytes, because opening the reader moves them away.
            auto bytes = write_parquet_buffer(batch, options);
            if (!bytes) return Outcome::Failed;
            // Batches of 7 rows do not line up with pages of 6 or row groups of 12, so reading has
            // to carry on across both boundaries.
            return read_back(FileReader::open_buffer(std::move(*bytes), "small.parquet", {.batch_size = 7}), batch);
          },
          keep_failing);
      plenrow::testing::expect_failures_handled(sweep, c.name);
    }
  }
}

// Opening a file for writing or reading owns a descriptor and a mapping
// besides memory; the codecs are the in-memory sweep's.
TEST(ParquetAllocationFailure, RoundTripThroughAFileEndsInTheRowsOrAFailureAndClosesTheFile) {
  // Twelve rows fit a single row group, of two pages.
  const cn::RecordBatch batch = small_batch(12);
  plenrow::testing::ScratchDir dir("alloc_failure");
  // All runs share this path, so a run may find the file an earlier one left.
  const std::string path = (dir.path() / "small.parquet").string();
  const WriterOptions options = small_pieces(CompressionCodec::UNCOMPRESSED);
  for (bool keep_failing : {false, true}) {
    SCOPED_TRACE(keep_failing ? "every allocation from the nth on failing" : "the nth allocation failing");
    // Taken anew for each sweep, so that descriptors left open by the first are not charged to the
    // second.
    const std::size_t descriptors = open_descriptors();
    auto sweep = plenrow::testing::fail_each_allocation(
        [&] {
          if (!write_parquet_file(path, batch, options)) return Outcome::Failed;
          return read_back(FileReader::open(path, {.batch_size = 7}), batch);
        },
        keep_failing);
    plenrow::testing::expect_failures_handled(sweep, path);
    // Compared once after all runs: a descriptor leaked by any of them shows here, but not which
    // run leaked it.
    EXPECT_EQ(open_descriptors(), descriptors);
  }
}

}  // namespace
}  // namespace plenrow::parquet
