#include "io/record_stream.h"

#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "base/worker_pool.h"
#include "io/read_ahead.h"
#include "io/reader.h"
#include "log/log.h"

namespace plenrow::io {
namespace {

namespace fs = std::filesystem;

// Hands one file's batches over; false ends the walk.
using FileStep = std::function<bool(const fs::path&, Batches&)>;

Error file_error(Error error, const fs::path& file) {
  return std::move(error).context(fmt::format("Error processing file {}", display(file)));
}

Result<Batches> read_file(const fs::path& path) {
  return with_context(read_parquet_file(path),
                      [&] { return fmt::format("Failed to read parquet file: {}", display(path)); });
}

// Every file is opened before any is read, so that one that cannot be read
// fails the walk before an earlier file's records are made.
Status check_files(const std::vector<fs::path>& files) {
  ReadAhead<Status> checks(files.size(), files.size(), [&](std::size_t i) {
    return with_context(check_parquet_file(files[i]),
                        [&] { return fmt::format("Failed to read parquet file: {}", display(files[i])); });
  });
  for (std::size_t i = 0; i < files.size(); ++i) {
    Status checked = checks.next();
    if (checked) continue;
    // An earlier file that opens but cannot be read is the one a read of the
    // whole directory names; they are read one at a time to find out.
    for (std::size_t earlier = 0; earlier < i; ++earlier) {
      Result<Batches> read = read_file(files[earlier]);
      if (!read) return fail(file_error(std::move(read.error()), files[earlier]));
    }
    return fail(file_error(std::move(checked.error()), files[i]));
  }
  return {};
}

// Files are read ahead, at most `window` at once counting the one handed
// over, so reading overlaps consuming.
Status walk_directory(const FolderListing& listing, std::size_t window, const FileStep& step) {
  const std::vector<fs::path>& files = listing.files;
  if (files.empty()) return {};
  PLENROW_TRY(check_files(files));
  if (window == 0) window = std::clamp<std::size_t>(default_concurrency(), 1, 4);
  ReadAhead<Result<Batches>> reads(files.size(), window, [&](std::size_t i) { return read_file(files[i]); });
  for (std::size_t i = 0; i < files.size(); ++i) {
    Result<Batches> result = reads.next();
    if (!result) return fail(file_error(std::move(result.error()), files[i]));
    if (!step(files[i], *result)) return {};
  }
  return {};
}

// Whether a file gave each key column a value anywhere; a file whose rows all
// lack one is named once, however many rows it has.
class KeyCheck {
 public:
  explicit KeyCheck(const std::vector<std::string_view>& keys)
      : keys_(keys), present_(keys.size(), false), valued_(keys.size(), false) {}

  void add(const columnar::RecordBatch& batch) {
    rows_ += batch.num_rows();
    for (std::size_t k = 0; k < keys_.size(); ++k) {
      const columnar::ArrayPtr column = batch.column_by_name(keys_[k]);
      if (!column) continue;
      present_[k] = true;
      if (column->null_count < column->length) valued_[k] = true;
    }
  }

  void warn(const fs::path& file) const {
    if (rows_ == 0) return;
    for (std::size_t k = 0; k < keys_.size(); ++k) {
      if (valued_[k]) continue;
      if (present_[k]) {
        log::warn(kReaderTarget, "Left out {} rows of {}: column {} holds only nulls", rows_, display(file), keys_[k]);
      } else {
        log::warn(kReaderTarget, "Left out {} rows of {}: column {} not found", rows_, display(file), keys_[k]);
      }
      return;
    }
  }

 private:
  const std::vector<std::string_view>& keys_;
  std::vector<bool> present_;
  std::vector<bool> valued_;
  std::int64_t rows_ = 0;
};

// Hands freed memory back to the system on a thread of its own: a trim walks
// every arena, which at national scale takes a few hundred milliseconds that
// the consumer need not wait for. At most one runs at a time.
class BackgroundTrim {
 public:
  BackgroundTrim() = default;
  BackgroundTrim(const BackgroundTrim&) = delete;
  BackgroundTrim& operator=(const BackgroundTrim&) = delete;
  ~BackgroundTrim() { wait(); }

  void start() {
    wait();
    try {
      thread_ = std::thread([] { ::malloc_trim(0); });
    } catch (...) {
      // No thread to be had: the consumer waits for the trim instead.
      ::malloc_trim(0);
    }
  }
  void wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

Result<std::uint64_t> stream_unguarded(const FolderListing& listing, const detail::ConvertStep& convert,
                                       const detail::ConsumeStep& consume, const StreamOptions& options) {
  using detail::Converted;
  const fs::path& directory = listing.directory;
  std::uint64_t handed_over = 0;
  std::size_t batches_before = 0;  // of the files already handed over
  std::optional<Error> unconvertible;
  std::optional<Error> consumer_failure;
  BackgroundTrim trim;
  Status read = walk_directory(listing, options.window, [&](const fs::path& file, Batches& batches) {
    // Once records could not be made the files are only read, so that one
    // that cannot be read still decides the error.
    if (unconvertible) return true;
    KeyCheck keys(options.keys);
    // Each batch's records are made on the pool a few batches ahead.
    const std::size_t ahead = 1 + 2 * default_concurrency();
    ReadAhead<Result<std::unique_ptr<Converted>>> made(batches.size(), ahead,
                                                        [&](std::size_t i) { return convert(batches[i]); });
    for (std::size_t i = 0; i < batches.size(); ++i) {
      keys.add(batches[i]);
      Result<std::unique_ptr<Converted>> records = made.next();
      if (!records) {
        // The bridge numbers the one batch it was given; this numbers it
        // within its file, or within the directory.
        if (options.as_one_conversion) {
          unconvertible =
              Error(fmt::format("Failed to deserialize record batch {}", batches_before + i), records.error().causes());
        } else {
          unconvertible = Error(fmt::format("Failed to deserialize record batch {}", i), records.error().causes())
                              .context(fmt::format("Failed to deserialize records from {}", display(file)));
        }
        return true;
      }
      if (Status handed = consume(**records); !handed) {
        consumer_failure = std::move(handed.error());
        return false;
      }
      handed_over += static_cast<std::uint64_t>(batches[i].num_rows());
      records->reset();
      columnar::RecordBatch released = std::move(batches[i]);
    }
    batches_before += batches.size();
    keys.warn(file);
    if (options.release_each_file) trim.start();
    return true;
  });
  trim.wait();
  // The files were read on worker threads, whose malloc arenas keep what the
  // batches freed; handed back now, it does not add to what later steps hold.
  ::malloc_trim(0);
  if (!read) {
    if (!options.name_directory_on_read_failure) return fail(std::move(read.error()));
    return fail(std::move(read.error())
                    .context(fmt::format("Failed to load {} records from {}", options.what, display(directory))));
  }
  if (consumer_failure) return fail(std::move(*consumer_failure));
  if (unconvertible) {
    if (options.what.empty()) return fail(std::move(*unconvertible));
    return fail(std::move(*unconvertible).context(fmt::format("Failed to deserialize {} records", options.what)));
  }
  return handed_over;
}

}  // namespace

Result<FolderListing> list_folder(const fs::path& directory) {
  PLENROW_ASSIGN_OR_RETURN(auto files, list_parquet_files_for(directory, "reading parquet directory"));
  if (!files.empty()) log::debug(kReaderTarget, "Found {} parquet files in {}", files.size(), display(directory));
  return FolderListing{directory, std::move(files)};
}

namespace detail {

Result<std::uint64_t> stream_directory(const FolderListing& listing, const ConvertStep& convert,
                                       const ConsumeStep& consume, const StreamOptions& options) {
  return guard_step(
      [&] {
        if (options.what.empty()) return fmt::format("reading records from {}", display(listing.directory));
        return fmt::format("loading {} records from {}", options.what, display(listing.directory));
      },
      [&] { return stream_unguarded(listing, convert, consume, options); });
}

Result<std::uint64_t> stream_directory(const fs::path& directory, const ConvertStep& convert,
                                       const ConsumeStep& consume, const StreamOptions& options) {
  Result<FolderListing> listing = guard_step([&] { return fmt::format("listing {}", display(directory)); },
                                             [&] { return list_folder(directory); });
  if (!listing) {
    if (!options.name_directory_on_read_failure) return fail(std::move(listing.error()));
    return fail(std::move(listing.error())
                    .context(fmt::format("Failed to load {} records from {}", options.what, display(directory))));
  }
  return stream_directory(*listing, convert, consume, options);
}

}  // namespace detail
}  // namespace plenrow::io
