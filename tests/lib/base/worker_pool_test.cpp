#include "base/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace plenrow {
namespace {

// Every index is visited once, whether the pool has workers or not and
// however few iterations there are to share.
TEST(WorkerPoolTest, ParallelForVisitsEveryIndexOnce) {
  for (std::size_t workers : {0, 1, 3}) {
    for (std::size_t count : {0, 1, 2, 1000}) {
      SCOPED_TRACE(::testing::Message() << workers << " workers, " << count << " iterations");
      WorkerPool pool(workers);
      UsePool use(pool);
      EXPECT_EQ(concurrency(), 1 + pool.workers());
      std::vector<std::atomic<int>> seen(count);
      parallel_for(count, [&](std::size_t i) { seen[i].fetch_add(1); });
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(seen[i].load(), 1) << "index " << i;
    }
  }
}

// The first exception reaches the caller, and only once every call that had
// begun has returned: what they touch may be gone once the caller goes on.
TEST(WorkerPoolTest, ParallelForThrowsAfterTheCallsUnderWayHaveEnded) {
  for (std::size_t workers : {0, 3}) {
    SCOPED_TRACE(::testing::Message() << workers << " workers");
    WorkerPool pool(workers);
    UsePool use(pool);
    std::atomic<int> begun{0};
    std::atomic<int> ended{0};
    EXPECT_THROW(parallel_for(64,
                              [&](std::size_t i) {
                                ++begun;
                                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                ++ended;
                                if (i == 5) throw std::runtime_error("item 5");
                              }),
                 std::runtime_error);
    EXPECT_EQ(begun.load(), ended.load());
    EXPECT_LT(begun.load(), 64);
  }
}

// A loop run from inside a worker's job (a file prepared ahead that codes its
// fields in parallel) finishes even when every worker is busy.
TEST(WorkerPoolTest, NestedLoopsFinishWithEveryWorkerBusy) {
  auto done = std::async(std::launch::async, [] {
    WorkerPool pool(2);
    UsePool use(pool);
    std::atomic<int> inner{0};
    parallel_for(6, [&](std::size_t) { parallel_for(50, [&](std::size_t) { ++inner; }); });
    return inner.load();
  });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "hung";
  EXPECT_EQ(done.get(), 300);
}

// Stopping drops what no worker has begun, waits for what is running, and
// takes no more: a job refused is the caller's to do.
TEST(WorkerPoolTest, StopDropsQueuedJobsAndWaitsForRunningOnes) {
  WorkerPool pool(1);
  ASSERT_EQ(pool.workers(), 1u);
  std::promise<void> started;
  std::promise<void> release;
  std::atomic<bool> finished{false};
  std::atomic<bool> dropped_ran{false};
  ASSERT_TRUE(pool.enqueue([&, go = release.get_future().share()] {
    started.set_value();
    go.wait();
    finished = true;
  }));
  ASSERT_TRUE(pool.enqueue([&] { dropped_ran = true; }));
  started.get_future().wait();
  auto stopped = std::async(std::launch::async, [&] { pool.stop(); });
  // Refused once the stop has begun, which is when the queue was dropped.
  while (pool.enqueue([] {})) std::this_thread::yield();
  EXPECT_NE(stopped.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  release.set_value();
  stopped.get();
  EXPECT_TRUE(finished.load());
  EXPECT_FALSE(dropped_ran.load());
}

TEST(WorkerPoolTest, WithoutWorkersNothingIsQueued) {
  WorkerPool pool(0);
  EXPECT_EQ(pool.workers(), 0u);
  EXPECT_FALSE(pool.enqueue([] {}));
}

}  // namespace
}  // namespace plenrow
