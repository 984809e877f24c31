#include "io/record_stream.h"

#include <fmt/format.h>
#include <malloc.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>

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
  std::vector<Status> checked(files.size());
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
    checked[i] = with_context(check_parquet_file(files[i]),
                              [&] { return fmt::format("Failed to read parquet file: {}", display(files[i])); });
  });
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (checked[i]) continue;
    // An earlier file that opens but cannot be read is the one a read of the
    // whole directory names; they are read one at a time to find out.
    for (std::size_t earlier = 0; earlier < i; ++earlier) {
      Result<Batches> read = read_file(files[earlier]);
      if (!read) return fail(file_error(std::move(read.error()), files[earlier]));
    }
    return fail(file_error(std::move(checked[i].error()), files[i]));
  }
  return {};
}

bool pool_has_workers() {
  return tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism) >= 2;
}

// With one thread allowed the pool has no worker: a queued read would never
// run while this thread waits for it. Each file is then read here.
Status walk_in_turn(const std::vector<fs::path>& files, const FileStep& step) {
  for (const fs::path& file : files) {
    Result<Batches> result = read_file(file);
    if (!result) return fail(file_error(std::move(result.error()), file));
    if (!step(file, *result)) return {};
  }
  return {};
}

// A sliding window: file i + window starts reading as soon as file i has been
// handed over, so reading overlaps consuming and at most `window` files are
// held at once. Reads run on the worker pool; this thread only waits for the
// file it needs next, so it never gets caught up in another read.
Status walk_windowed(const std::vector<fs::path>& files, std::size_t window, const FileStep& step) {
  const std::size_t n = files.size();
  struct Slot {
    std::optional<Result<Batches>> result;
    std::atomic<bool> done{false};
  };
  std::vector<Slot> slots(n);
  tbb::task_arena arena;
  tbb::task_group reads;
  auto start = [&](std::size_t i) {
    arena.execute([&] {
      reads.run([&slot = slots[i], &path = files[i]] {
        slot.result = read_file(path);
        slot.done.store(true, std::memory_order_release);
        slot.done.notify_one();
      });
    });
  };
  // Every read has finished, also when a failure ends the walk early, before
  // the slots they write to go away.
  struct WaitAll {
    tbb::task_arena& arena;
    tbb::task_group& reads;
    ~WaitAll() {
      arena.execute([&] { reads.wait(); });
    }
  } wait_all{arena, reads};

  for (std::size_t i = 0; i < std::min(window, n); ++i) start(i);
  for (std::size_t i = 0; i < n; ++i) {
    slots[i].done.wait(false, std::memory_order_acquire);
    Result<Batches> result = std::move(*slots[i].result);
    slots[i].result.reset();
    if (!result) return fail(file_error(std::move(result.error()), files[i]));
    if (!step(files[i], *result)) return {};
    result->clear();
    result->shrink_to_fit();
    if (i + window < n) start(i + window);
  }
  return {};
}

Status walk_directory(const fs::path& directory, std::size_t window, const FileStep& step) {
  PLENROW_ASSIGN_OR_RETURN(auto files, list_parquet_files_for(directory, "reading parquet directory"));
  if (files.empty()) return {};
  log::debug(kReaderTarget, "Found {} parquet files in {}", files.size(), display(directory));
  PLENROW_TRY(check_files(files));
  if (!pool_has_workers()) return walk_in_turn(files, step);
  if (window == 0) window = std::clamp<std::size_t>(static_cast<std::size_t>(tbb::info::default_concurrency()), 1, 4);
  return walk_windowed(files, window, step);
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

// One batch's conversion: its result, or what it threw, and its held lines.
struct Pending {
  std::optional<Result<std::unique_ptr<detail::Converted>>> result;
  std::exception_ptr thrown;
  log::HeldLines lines;
  std::atomic<bool> done{false};
};

// The batches of one file converted on the worker pool, up to `ahead` past
// the one being handed over. The calling thread only waits for the batch it
// needs next; without workers each batch is converted when its turn comes.
class ConvertAhead {
 public:
  ConvertAhead(const Batches& batches, const detail::ConvertStep& convert)
      : batches_(batches), convert_(convert), pending_(batches.size()), parallel_(pool_has_workers()) {
    if (parallel_) ahead_ = 2 * static_cast<std::size_t>(std::max(1, tbb::info::default_concurrency()));
  }
  // Whatever is still converting has finished before the slots go away; the
  // lines of batches whose turn never came are dropped with them.
  ~ConvertAhead() {
    if (parallel_) arena_.execute([&] { group_.wait(); });
  }
  ConvertAhead(const ConvertAhead&) = delete;
  ConvertAhead& operator=(const ConvertAhead&) = delete;

  // Batch i's records, its lines written first, as if it were converted now.
  Result<std::unique_ptr<detail::Converted>> take(std::size_t i) {
    for (const std::size_t end = std::min(pending_.size(), i + 1 + ahead_); started_ < end; ++started_)
      start(started_);
    Pending& p = pending_[i];
    p.done.wait(false, std::memory_order_acquire);
    p.lines.release();
    if (p.thrown) std::rethrow_exception(p.thrown);
    Result<std::unique_ptr<detail::Converted>> out = std::move(*p.result);
    p.result.reset();
    return out;
  }

 private:
  void start(std::size_t i) {
    auto work = [&p = pending_[i], &batch = batches_[i], &convert = convert_] {
      {
        log::HoldLines hold(p.lines);
        try {
          p.result = convert(batch);
        } catch (...) {
          p.thrown = std::current_exception();
        }
      }
      p.done.store(true, std::memory_order_release);
      p.done.notify_one();
    };
    if (!parallel_) return work();
    arena_.execute([&] { group_.run(work); });
  }

  const Batches& batches_;
  const detail::ConvertStep& convert_;
  std::vector<Pending> pending_;
  bool parallel_;
  std::size_t ahead_ = 0;
  std::size_t started_ = 0;
  tbb::task_arena arena_;
  tbb::task_group group_;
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
    thread_ = std::thread([] { ::malloc_trim(0); });
  }
  void wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace

namespace detail {

Result<std::uint64_t> stream_directory(const fs::path& directory, const ConvertStep& convert,
                                       const ConsumeStep& consume, const StreamOptions& options) {
  std::uint64_t handed_over = 0;
  std::size_t batches_before = 0;  // of the files already handed over
  std::optional<Error> unconvertible;
  std::optional<Error> consumer_failure;
  BackgroundTrim trim;
  Status read = walk_directory(directory, options.window, [&](const fs::path& file, Batches& batches) {
    // Once records could not be made the files are only read, so that one
    // that cannot be read still decides the error.
    if (unconvertible) return true;
    KeyCheck keys(options.keys);
    ConvertAhead ahead(batches, convert);
    for (std::size_t i = 0; i < batches.size(); ++i) {
      keys.add(batches[i]);
      Result<std::unique_ptr<Converted>> records = ahead.take(i);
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

}  // namespace detail
}  // namespace plenrow::io
