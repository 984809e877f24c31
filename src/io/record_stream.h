// A register directory read file by file and handed over batch by batch, for
// callers that keep only part of each record: at most `window` files are held
// in memory at once (read in parallel, one worker task per file), and each
// batch is released once its records have been consumed.
//
// Files, their order and the errors are those of a whole-directory read: the
// directory must exist and be listable; a directory without Parquet files
// gives the warning "No parquet files found in directory: {}" and no records;
// a file that cannot be read fails with "Error processing file {path}" over
// "Failed to read parquet file: {path}"; records that cannot be made fail with
// "Failed to deserialize record batch {i}", i counting batches over the whole
// directory. Records reach `consume` in file, batch and row order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "base/error.h"
#include "columnar/record_batch.h"
#include "records/bridge.h"

namespace plenrow::io {

struct StreamOptions {
  // Files read ahead at once; 0 picks the number of worker threads, at most 4.
  std::size_t window = 0;
  // Read and fail exactly as read_parquet_dir does: each file through
  // read_parquet_file under "Failed to read parquet file: {path}", and the
  // debug line "Found {} parquet files in {}".
  bool as_directory_read = false;
};

// Every batch of the directory with its position over the whole directory.
Status stream_directory_batches(const std::filesystem::path& directory,
                                const std::function<Status(const columnar::RecordBatch&, std::int64_t)>& consume,
                                StreamOptions options = {});

// The error of batch `index` when its records could not be made (the bridge
// numbers the batches it was given; this numbers them over the directory).
Error renumber_batch_error(Error error, std::int64_t index);

// The records of every batch of the directory, one batch at a time.
template <class R>
Status stream_directory_records(const std::filesystem::path& directory,
                                const std::function<Status(std::span<R>)>& consume, StreamOptions options = {}) {
  return stream_directory_batches(
      directory,
      [&](const columnar::RecordBatch& batch, std::int64_t index) -> Status {
        auto records = records::records_from_batches<R>(std::span<const columnar::RecordBatch>(&batch, 1));
        if (!records) return std::unexpected(renumber_batch_error(std::move(records.error()), index));
        return consume(std::span<R>(*records));
      },
      options);
}

}  // namespace plenrow::io
