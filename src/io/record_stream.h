// A register directory read file by file and handed over as records, batch by
// batch, for callers that keep only part of each record: at most `window`
// files are held in memory at once (read in parallel, one worker task per
// file), and each batch is released once its records have been consumed.
//
// It fails as a whole-directory read followed by one conversion of all
// batches would: the directory must exist and be listable, and a directory
// without Parquet files gives the warning "No parquet files found in
// directory: {}" and no records; otherwise "Found {} parquet files in {}" is
// logged at debug. Every file is opened before the first is converted, and a
// file that cannot be read fails with "Error processing file {path}" over
// "Failed to read parquet file: {path}" over its own error, even when an
// earlier file's records could not be made; of several such files the first
// in file order is named. Records that cannot be made fail
// with "Failed to deserialize records from {path}" over "Failed to deserialize
// record batch {i}", i counting the batches of that file (see
// StreamOptions::as_one_conversion for the other form). Records reach
// `consume` in file, batch and row order; an error of `consume` ends the read.
// The result is the number of records handed over (one per row). Files are
// read, and records made, on the worker pool ahead of `consume` (io::ReadAhead),
// and their log lines come out as if each batch were made just before it is
// handed over. Memory that runs out anywhere in the read ends it with "Out of
// memory while loading {what} records from {directory}" (or "... while reading
// records from {directory}" without a name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "columnar/record_batch.h"
#include "records/bridge.h"

namespace plenrow::io {

struct StreamOptions {
  // Files read ahead at once; 0 picks the number of worker threads, at most 4.
  std::size_t window = 0;
  // What the records are: records that cannot be made fail under
  // "Failed to deserialize {what} records" (no such line when empty).
  std::string_view what = {};
  // Read failures under "Failed to load {what} records from {directory}".
  bool name_directory_on_read_failure = false;
  // Columns a row is of no use without: a file that lacks one, or holds only
  // nulls in it, is warned about once, with the number of its rows.
  std::vector<std::string_view> keys = {};
  // Records that cannot be made fail as one conversion of every batch of the
  // directory would: "Failed to deserialize record batch {i}", i counting the
  // batches of all files, with no line naming the file.
  bool as_one_conversion = false;
  // The files are read on worker threads, whose malloc arenas keep what a
  // file's batches freed, so that several arenas may each hold a file. With
  // this, that memory is handed back after each file, at a few percent of
  // time, and what the stream holds stays near its window of files.
  bool release_each_file = false;
};

// A register directory's Parquet files, listed once: the directory checked
// and listed as a stream does before it reads (with the same warnings, and
// "Found {} parquet files in {}" at debug). A directory streamed more than
// once is listed once, and each stream reads the listing.
struct FolderListing {
  std::filesystem::path directory;
  std::vector<std::filesystem::path> files;
};
Result<FolderListing> list_folder(const std::filesystem::path& directory);

namespace detail {

// One batch's records, made on a worker and handed over on the calling thread.
struct Converted {
  virtual ~Converted() = default;
};

// Makes the records of one batch. It runs on the worker pool, a few batches
// ahead of the one being handed over, and its log lines are held until the
// batch's turn comes; a batch whose turn never comes (the read ended
// earlier) has its lines dropped. Its error is the conversion's: the stream
// then reads the remaining files without handing anything over, so that a
// file that cannot be read still wins.
using ConvertStep = std::function<Result<std::unique_ptr<Converted>>(const columnar::RecordBatch&)>;
// Hands one batch's records over, in file and batch order, on the calling
// thread; its error ends the read at once.
using ConsumeStep = std::function<Status(Converted&)>;

Result<std::uint64_t> stream_directory(const std::filesystem::path& directory, const ConvertStep& convert,
                                       const ConsumeStep& consume, const StreamOptions& options);
Result<std::uint64_t> stream_directory(const FolderListing& listing, const ConvertStep& convert,
                                       const ConsumeStep& consume, const StreamOptions& options);

}  // namespace detail

// The records of every batch of the directory (a path, or a FolderListing),
// one batch at a time, each batch's records first handed to `prepare` on the
// worker that made them: what it gives reaches `consume` with them. `prepare`
// runs on several workers at once, for batches ahead of the one `consume`
// has, so it may only read what `consume` leaves alone.
template <class R, class Prepared, class Folder>
Result<std::uint64_t> stream_prepared_records(const Folder& directory,
                                              const std::function<Prepared(std::span<const R>)>& prepare,
                                              const std::function<Status(std::span<R>, Prepared&)>& consume,
                                              const StreamOptions& options = {}) {
  struct Records final : detail::Converted {
    std::vector<R> rows;
    Prepared prepared;
  };
  return detail::stream_directory(
      directory,
      [&](const columnar::RecordBatch& batch) -> Result<std::unique_ptr<detail::Converted>> {
        auto records = records::records_from_batches<R>(std::span<const columnar::RecordBatch>(&batch, 1));
        if (!records) return std::unexpected(std::move(records.error()));
        auto out = std::make_unique<Records>();
        out->rows = std::move(*records);
        out->prepared = prepare(std::span<const R>(out->rows));
        return out;
      },
      [&](detail::Converted& converted) {
        auto& records = static_cast<Records&>(converted);
        return consume(std::span<R>(records.rows), records.prepared);
      },
      options);
}

// The records of every batch of the directory (a path, or a FolderListing),
// one batch at a time.
template <class R, class Folder>
Result<std::uint64_t> stream_directory_records(const Folder& directory,
                                               const std::function<Status(std::span<R>)>& consume,
                                               const StreamOptions& options = {}) {
  struct Nothing {};
  return stream_prepared_records<R, Nothing>(
      directory, [](std::span<const R>) { return Nothing{}; },
      [&](std::span<R> records, Nothing&) { return consume(records); }, options);
}

}  // namespace plenrow::io
