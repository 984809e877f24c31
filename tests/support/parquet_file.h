// A record batch written as a Parquet file with the project's own writer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "columnar/record_batch.h"
#include "parquet/writer.h"

namespace plenrow::testing {

// Writes `batch` to `path`, making the folders on the way; a failure fails
// the test.
inline void write_parquet(const std::filesystem::path& path, const columnar::RecordBatch& batch) {
  std::filesystem::create_directories(path.parent_path());
  auto written = parquet::write_parquet_file(path.string(), batch);
  ASSERT_TRUE(written) << written.error().chain_text();
}

}  // namespace plenrow::testing
