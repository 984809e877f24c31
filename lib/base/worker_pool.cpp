#include "base/worker_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>

namespace plenrow {

std::size_t default_concurrency() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

WorkerPool::WorkerPool(std::size_t workers) noexcept {
  try {
    threads_.reserve(workers);
  } catch (...) {
    return;
  }
  for (std::size_t i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (...) {
      // No thread, or no memory for one: the pool works with those that started.
      break;
    }
  }
  workers_ = threads_.size();
}

void WorkerPool::stop() noexcept {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

bool WorkerPool::push(Job&& job, bool urgent) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    if (urgent) {
      jobs_.push_front(std::move(job));
    } else {
      jobs_.push_back(std::move(job));
    }
  }
  ready_.notify_one();
  return true;
}

void WorkerPool::work() noexcept {
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what it holds goes before the lock is taken again
    lock.lock();
  }
}

namespace {
std::atomic<WorkerPool*> g_pool{nullptr};
}  // namespace

UsePool::UsePool(WorkerPool& pool) noexcept : previous_(g_pool.exchange(&pool)) {}
UsePool::~UsePool() { g_pool.store(previous_); }

WorkerPool* current_pool() noexcept { return g_pool.load(); }

std::size_t concurrency() noexcept {
  const WorkerPool* pool = current_pool();
  return 1 + (pool != nullptr ? pool->workers() : 0);
}

namespace detail {
namespace {

// One loop's iterations, shared by its caller and the workers that join it.
// Owned jointly: a worker may take up its share after the caller is done,
// and then finds the loop closed.
class Loop {
 public:
  Loop(std::size_t count, LoopBody call, void* body) : count_(count), call_(call), body_(body) {}

  // Runs iterations until none is left to hand out.
  void work() noexcept {
    for (;;) {
      const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= count_) return;
      try {
        call_(body_, i);
      } catch (...) {
        std::lock_guard lock(mutex_);
        if (!thrown_) thrown_ = std::current_exception();
        next_.store(count_, std::memory_order_relaxed);
      }
    }
  }

  // A worker's share: nothing once the caller has closed the loop.
  void join() noexcept {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      ++active_;
    }
    work();
    std::lock_guard lock(mutex_);
    if (--active_ == 0) idle_.notify_all();
  }

  // Lets no more workers in, waits for those inside, and throws what an
  // iteration threw.
  void close() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    idle_.wait(lock, [&] { return active_ == 0; });
    if (thrown_) std::rethrow_exception(thrown_);
  }

 private:
  std::atomic<std::size_t> next_{0};
  const std::size_t count_;
  const LoopBody call_;
  void* const body_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t active_ = 0;
  bool closed_ = false;
  std::exception_ptr thrown_;
};

}  // namespace

void run_loop(std::size_t count, LoopBody call, void* body) {
  WorkerPool* pool = current_pool();
  const std::size_t helpers = pool != nullptr && count > 1 ? std::min(pool->workers(), count - 1) : 0;
  std::shared_ptr<Loop> loop;
  if (helpers > 0) {
    try {
      loop = std::make_shared<Loop>(count, call, body);
    } catch (const std::bad_alloc&) {
      // Done here alone.
    }
  }
  if (!loop) {
    for (std::size_t i = 0; i < count; ++i) call(body, i);
    return;
  }
  // Ahead of jobs run ahead: the caller waits for this loop now.
  for (std::size_t h = 0; h < helpers; ++h) {
    if (!pool->enqueue([loop] { loop->join(); }, true)) break;
  }
  loop->work();
  loop->close();
}

}  // namespace detail
}  // namespace plenrow
