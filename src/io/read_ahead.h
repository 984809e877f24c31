// Work run ahead on the worker pool and taken in order: the one way this
// program overlaps reading (or making) the next items with consuming the
// current one.
//
// Item i is prepared by `prepare(i)`, on a worker, at most `window` items
// ahead: taking item i lets items up to i + window - 1 start. The items are
// taken on the calling thread, in order, with next(). Each item's log lines
// are held while it is prepared and written when it is taken, as if it had
// been prepared there and then.
//
// Whatever an item ends with reaches the caller at that item's turn: its
// value (a Result carries its error), or what it threw, thrown again by
// next() on the calling thread, std::bad_alloc included. Nothing waits for a
// worker that has not begun: an item whose turn has come and that no worker
// has taken yet is prepared by next() itself. So a pool without workers, or
// a task that could not be queued, slows the read down but cannot hang it.
//
// Sharing: `prepare` runs on several threads at once, for items ahead of the
// one being consumed, so it may only touch what the consumer leaves alone
// (or what is locked). Dropped before the last item, a ReadAhead starts
// nothing more, waits for the items being prepared (never for the pool to
// take one), and drops what they made with their lines; its destructor never
// throws.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/worker_pool.h"
#include "log/log.h"

namespace plenrow::io {

template <class T>
class ReadAhead {
 public:
  using Prepare = std::function<T(std::size_t)>;

  ReadAhead(std::size_t count, std::size_t window, Prepare prepare)
      : shared_(std::make_shared<Shared>(std::move(prepare), count)),
        count_(count),
        window_(std::max<std::size_t>(1, window)),
        pool_(current_pool()) {
    if (pool_ != nullptr && pool_->workers() == 0) pool_ = nullptr;
    queue_up_to(window_);
  }
  ~ReadAhead() { stop(); }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  std::size_t size() const { return count_; }
  // Whether every item has been taken.
  bool done() const { return taken_ == count_; }

  // The next item, its lines written first. Only while !done().
  T next() {
    const std::size_t i = taken_++;
    queue_up_to(i + window_);
    Slot& slot = shared_->slots[i];
    int state = kQueued;
    if (slot.state.compare_exchange_strong(state, kRunning, std::memory_order_acq_rel)) {
      run(*shared_, i);
    } else {
      while (state != kDone) {
        slot.state.wait(state, std::memory_order_acquire);
        state = slot.state.load(std::memory_order_acquire);
      }
    }
    slot.lines.release();
    std::optional<T> value = std::move(slot.value);
    slot.value.reset();
    if (slot.thrown) std::rethrow_exception(std::exchange(slot.thrown, nullptr));
    return std::move(*value);
  }

 private:
  static constexpr int kQueued = 0;
  static constexpr int kRunning = 1;
  static constexpr int kDone = 2;
  static constexpr int kDropped = 3;

  struct Slot {
    std::atomic<int> state{kQueued};
    std::optional<T> value;
    std::exception_ptr thrown;
    log::HeldLines lines;
  };

  // What a queued task may still reach after the read-ahead is gone: it owns
  // a share, and finds its item dropped.
  struct Shared {
    Shared(Prepare p, std::size_t count) : prepare(std::move(p)), slots(std::make_unique<Slot[]>(count)) {}
    Prepare prepare;
    std::unique_ptr<Slot[]> slots;
  };

  // Prepares item i here, whichever thread this is; what it throws is kept
  // for its turn.
  static void run(Shared& shared, std::size_t i) noexcept {
    Slot& slot = shared.slots[i];
    // Made in place, with no temporary to move from.
    struct Made {
      Shared& shared;
      std::size_t i;
      operator T() const { return shared.prepare(i); }
    };
    try {
      log::HoldLines hold(slot.lines);
      slot.value.emplace(Made{shared, i});
    } catch (...) {
      slot.thrown = std::current_exception();
    }
    slot.state.store(kDone, std::memory_order_release);
    slot.state.notify_all();
  }

  // Hands items [queued_, end) to the pool. The tasks are enqueued, never
  // waited for: nothing here blocks on the pool, and an item the pool cannot
  // take stays queued, to be prepared at its turn.
  void queue_up_to(std::size_t end) {
    end = std::min(end, count_);
    if (pool_ == nullptr) {
      queued_ = std::max(queued_, end);
      return;
    }
    for (; queued_ < end; ++queued_) {
      // One that cannot be queued stays in the queued state: next()
      // prepares it itself.
      pool_->enqueue([shared = shared_, i = queued_] {
        int state = kQueued;
        if (shared->slots[i].state.compare_exchange_strong(state, kRunning, std::memory_order_acq_rel))
          run(*shared, i);
      });
    }
  }

  // Items not begun are dropped; those being prepared are waited for, since
  // they use what the caller lent `prepare`.
  void stop() noexcept {
    for (std::size_t i = taken_; i < queued_; ++i) {
      Slot& slot = shared_->slots[i];
      int state = kQueued;
      if (slot.state.compare_exchange_strong(state, kDropped, std::memory_order_acq_rel)) continue;
      while (state == kRunning) {
        slot.state.wait(state, std::memory_order_acquire);
        state = slot.state.load(std::memory_order_acquire);
      }
    }
  }

  std::shared_ptr<Shared> shared_;
  std::size_t count_;
  std::size_t window_;
  WorkerPool* pool_;  // null: items are prepared by next()
  std::size_t taken_ = 0;
  std::size_t queued_ = 0;
};

}  // namespace plenrow::io
