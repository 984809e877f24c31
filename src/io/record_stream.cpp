#include "io/record_stream.h"

#include <fmt/format.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

#include "io/reader.h"
#include "log/log.h"
#include "parquet/file_reader.h"

namespace plenrow::io {
namespace {

namespace fs = std::filesystem;

Result<Batches> read_file(const fs::path& path, bool as_directory_read) {
  if (as_directory_read) {
    return with_context(read_parquet_file(path),
                        [&] { return fmt::format("Failed to read parquet file: {}", display(path)); });
  }
  auto read = [&]() -> Result<Batches> {
    PLENROW_ASSIGN_OR_RETURN(auto reader, parquet::FileReader::open(path.string()));
    return reader->read_all();
  };
  return with_context(read(), [&] { return fmt::format("Failed to read parquet file: {}", display(path)); });
}

}  // namespace

Error renumber_batch_error(Error error, std::int64_t index) {
  return Error(fmt::format("Failed to deserialize record batch {}", index), error.causes());
}

Status stream_directory_batches(const fs::path& directory,
                                const std::function<Status(const columnar::RecordBatch&, std::int64_t)>& consume,
                                StreamOptions options) {
  PLENROW_ASSIGN_OR_RETURN(auto files, list_parquet_files_for(directory, "reading parquet directory"));
  if (files.empty()) return {};
  if (options.as_directory_read) {
    log::debug(kReaderTarget, "Found {} parquet files in {}", files.size(), display(directory));
  }
  // With one thread allowed the pool has no worker: a queued read would never
  // run while this thread waits for it. Each file is then read here.
  if (tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism) < 2) {
    std::int64_t batch_index = 0;
    for (const fs::path& file : files) {
      Result<Batches> result = read_file(file, options.as_directory_read);
      if (!result)
        return fail(std::move(result.error()).context(fmt::format("Error processing file {}", display(file))));
      for (columnar::RecordBatch& batch : *result) {
        PLENROW_TRY(consume(batch, batch_index++));
        columnar::RecordBatch released = std::move(batch);
      }
    }
    return {};
  }

  std::size_t window = options.window;
  if (window == 0) window = std::clamp<std::size_t>(static_cast<std::size_t>(tbb::info::default_concurrency()), 1, 4);

  // A sliding window: file i + window starts reading as soon as file i has
  // been consumed, so reading overlaps consuming and at most `window` files
  // are held at once. Reads run on the worker pool; this thread only waits
  // for the file it needs next, so it never gets caught up in another read.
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
      reads.run([&slot = slots[i], &path = files[i], as_directory_read = options.as_directory_read] {
        slot.result = read_file(path, as_directory_read);
        slot.done.store(true, std::memory_order_release);
        slot.done.notify_one();
      });
    });
  };
  auto wait_for = [&](std::size_t i) { slots[i].done.wait(false, std::memory_order_acquire); };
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
  std::int64_t batch_index = 0;
  for (std::size_t i = 0; i < n; ++i) {
    wait_for(i);
    Result<Batches> result = std::move(*slots[i].result);
    slots[i].result.reset();
    if (!result)
      return fail(std::move(result.error()).context(fmt::format("Error processing file {}", display(files[i]))));
    for (columnar::RecordBatch& batch : *result) {
      PLENROW_TRY(consume(batch, batch_index++));
      columnar::RecordBatch released = std::move(batch);
    }
    result->clear();
    result->shrink_to_fit();
    if (i + window < n) start(i + window);
  }
  return {};
}

}  // namespace plenrow::io
