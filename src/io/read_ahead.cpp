#include "io/read_ahead.h"

#include <pthread.h>

#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace plenrow::io {
namespace {

// How many threads with the pool's stack size can run at once, up to
// `wanted`: each waits until all have been tried. Their stacks stay in the C
// library's cache, where the pool's workers find them.
std::size_t startable_threads(std::size_t wanted, std::size_t stack_size) {
  std::atomic<bool> release{false};
  std::vector<pthread_t> started;
  started.reserve(wanted);
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return 0;
  if (stack_size > 0) pthread_attr_setstacksize(&attr, stack_size);
  auto wait = [](void* flag) -> void* {
    auto& go = *static_cast<std::atomic<bool>*>(flag);
    go.wait(false);
    return nullptr;
  };
  for (std::size_t i = 0; i < wanted; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, &attr, +wait, &release) != 0) break;
    started.push_back(thread);
  }
  pthread_attr_destroy(&attr);
  release.store(true);
  release.notify_all();
  for (pthread_t thread : started) pthread_join(thread, nullptr);
  return started.size();
}

}  // namespace

namespace detail {

tbb::task_arena& read_ahead_arena() {
  // Never destroyed: a task still queued at exit finds it there.
  static tbb::task_arena* arena = new tbb::task_arena();
  return *arena;
}

}  // namespace detail

bool pool_has_workers() {
  return tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism) >= 2;
}

void start_worker_pool() {
  // Lives for the run: the pool keeps the size it was given here.
  static std::optional<tbb::global_control> limit;
  const auto threads = static_cast<std::size_t>(std::max(1, tbb::info::default_concurrency()));
  const std::size_t stack = tbb::global_control::active_value(tbb::global_control::thread_stack_size);
  const std::size_t workers = startable_threads(threads - 1, stack);
  if (workers + 1 < threads) limit.emplace(tbb::global_control::max_allowed_parallelism, workers + 1);
  if (workers == 0) return;
  // One task per thread, each waiting until every thread has one: the pool
  // starts all its workers now. A busy machine may be slow to bring them in;
  // they are not waited for past the deadline.
  std::atomic<std::size_t> arrived{0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  try {
    tbb::parallel_for(
        std::size_t{0}, workers + 1, std::size_t{1},
        [&](std::size_t) {
          arrived.fetch_add(1);
          while (arrived.load() < workers + 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        },
        tbb::static_partitioner());
  } catch (...) {
    // A worker that could not start after all: the pool works with those
    // that did, and the work itself reports what memory it lacks.
  }
}

}  // namespace plenrow::io
