// Code under test run by a given number of threads: a worker pool of its
// own, in use while the work runs.
#pragma once

#include <cstddef>
#include <utility>

#include "base/worker_pool.h"

namespace plenrow::testing {

// Runs `work` with `threads` threads, the caller's included, and returns
// what it returns.
template <class F>
decltype(auto) on_threads(int threads, F&& work) {
  WorkerPool pool(threads > 1 ? static_cast<std::size_t>(threads - 1) : 0);
  UsePool use(pool);
  return std::forward<F>(work)();
}

}  // namespace plenrow::testing
