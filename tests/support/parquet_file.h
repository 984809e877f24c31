// A record batch written as a Parquet file with the project's own writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "columnar/record_batch.h"
#include "parquet/writer.h"
#include "support/columns.h"

namespace plenrow::testing {

// Writes `batch` to `path`, making the folders on the way; a failure fails
// the test.
inline void write_parquet(const std::filesystem::path& path, const columnar::RecordBatch& batch) {
  std::filesystem::create_directories(path.parent_path());
  auto written = parquet::write_parquet_file(path.string(), batch);
  ASSERT_TRUE(written) << written.error().chain_text();
}

// A file of 20,000 rows (PNR and a number) over many more than 16 pages of
// 4 KiB: long enough to be cut short under an open reader.
inline void write_long_file(const std::filesystem::path& path) {
  Cells<int64_t> numbers;
  Cells<std::string> pnrs;
  for (int64_t i = 0; i < 20000; ++i) {
    numbers.push_back(i * 7919 % 100003);
    char pnr[16];
    std::snprintf(pnr, sizeof pnr, "%010lld", static_cast<long long>(i * 104729));
    pnrs.push_back(pnr);
  }
  write_parquet(path, batch({{"PNR", utf8(pnrs)}, {"n", i64(numbers)}}));
  ASSERT_GT(std::filesystem::file_size(path), 16u * 4096);
}

}  // namespace plenrow::testing
