// The process's worker threads, and the two ways work reaches them: a job
// queued to run ahead of the thread that will want its result (enqueue), and
// a loop whose iterations the calling thread shares with the workers
// (parallel_for).
//
// One owner starts the pool before any work and stops it before the process
// ends; no thread is started after that, so a thread or the memory for one
// that cannot be had only leaves the pool smaller. Nothing ever waits for a
// job that no worker has begun: a job that cannot be queued is the caller's
// to do, and a loop's caller does every iteration that no worker has taken.
// So a pool without workers, or without memory to queue, is slower, never
// stuck.
//
//   WorkerPool pool(default_concurrency() - 1);
//   UsePool use(pool);                        // the pool work is handed to
//   parallel_for(n, [&](std::size_t i) { ... });
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace plenrow {

// How many threads can run this process's work at once: the processors it
// may use.
std::size_t default_concurrency() noexcept;

class WorkerPool {
 public:
  // Starts up to `workers` threads; fewer when no more can be started.
  explicit WorkerPool(std::size_t workers) noexcept;
  ~WorkerPool() { stop(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The threads that started.
  std::size_t workers() const noexcept { return workers_; }

  // Drops the jobs no worker has begun, waits for those running and joins
  // every thread. From the owner's thread, once the work is done.
  void stop() noexcept;

  // Queues `job` (callable as void(), never throwing) behind the others, or
  // ahead of them when `urgent`. False when it cannot be queued (no
  // workers, stopped, no memory): the caller does the work itself.
  template <class F>
  bool enqueue(F&& job, bool urgent = false) noexcept {
    if (workers_ == 0) return false;
    try {
      return push(Job(std::forward<F>(job)), urgent);
    } catch (...) {
      return false;
    }
  }

 private:
  using Job = std::function<void()>;
  bool push(Job&& job, bool urgent);
  void work() noexcept;

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::size_t workers_ = 0;
};

// The pool work is handed to while it lives; the one before it again
// afterwards. Process-wide: made by the pool's owner before any work.
class UsePool {
 public:
  explicit UsePool(WorkerPool& pool) noexcept;
  ~UsePool();
  UsePool(const UsePool&) = delete;
  UsePool& operator=(const UsePool&) = delete;

 private:
  WorkerPool* previous_;
};

// The pool in use, or null.
WorkerPool* current_pool() noexcept;

// Threads that run a loop of parallel_for at once: the workers of the pool
// in use and the caller.
std::size_t concurrency() noexcept;

namespace detail {
using LoopBody = void (*)(void* body, std::size_t index);
void run_loop(std::size_t count, LoopBody call, void* body);
}  // namespace detail

// Calls body(i) for every i in [0, count), on the calling thread and the
// workers of the pool in use, in no fixed order, and returns when every call
// has returned. The first exception a call throws stops the handing out of
// further iterations and is thrown again here, once the calls under way
// have ended.
template <class F>
void parallel_for(std::size_t count, F&& body) {
  using Body = std::remove_reference_t<F>;
  detail::run_loop(
      count, [](void* b, std::size_t i) { (*static_cast<Body*>(b))(i); },
      const_cast<void*>(static_cast<const void*>(std::addressof(body))));
}

}  // namespace plenrow
