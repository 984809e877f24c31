#include "io/read_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "log/log.h"
#include "support/capture.h"
#include "support/threads.h"

namespace plenrow::io {
namespace {

using plenrow::testing::StderrCapture;

// Runs `body` on a thread of its own and gives up on the whole test program
// when it has not ended within the bound: a hang must fail, not stall CI.
template <class Body>
void within_seconds(int seconds, Body&& body) {
  std::packaged_task<void()> task(std::forward<Body>(body));
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    std::fprintf(stderr, "hung for %d s\n", seconds);
    std::_Exit(1);
  }
  runner.join();
  done.get();
}

enum class Fault { Error, Throws, OutOfMemory };

struct Outcome {
  std::vector<std::string> lines;  // "made i" and "took i", in order
  std::string ended;               // how the item at fault reached the consumer
};

// Prepares `count` items, item `at` failing as `fault`, and takes them in
// order until the fault.
Outcome take_all(std::size_t count, std::size_t window, std::size_t at, Fault fault) {
  Outcome out;
  StderrCapture capture;
  {
    ReadAhead<Result<int>> ahead(count, window, [&](std::size_t i) -> Result<int> {
      log::warn("test", "made {}", i);
      // Later items finish first, so that order is kept, not merely met.
      std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 20 : 1));
      if (i != at) return static_cast<int>(i);
      switch (fault) {
        case Fault::Error: return fail("no item");
        case Fault::Throws: throw std::runtime_error("thrown");
        case Fault::OutOfMemory: throw std::bad_alloc();
      }
      return 0;
    });
    for (std::size_t i = 0; i < count; ++i) {
      try {
        Result<int> item = ahead.next();
        if (!item) {
          out.ended = item.error().message();
          break;
        }
        log::warn("test", "took {}", *item);
      } catch (const std::bad_alloc&) {
        out.ended = "bad_alloc";
        break;
      } catch (const std::runtime_error& e) {
        out.ended = e.what();
        break;
      }
    }
  }
  for (const std::string& line : capture.lines()) {
    const auto pos = line.find("test] ");
    if (pos != std::string::npos) out.lines.push_back(line.substr(pos + 6));
  }
  return out;
}

// Whatever an item ends with reaches the consumer at that item's turn, after
// the lines of the items before it and its own; items after it leave no
// line; nothing hangs, with or without workers and whatever the window.
TEST(ReadAheadTest, EveryFaultReachesTheConsumerInTurn) {
  constexpr std::size_t kCount = 6;
  for (Fault fault : {Fault::Error, Fault::Throws, Fault::OutOfMemory}) {
    for (std::size_t at : {std::size_t{0}, std::size_t{3}, kCount - 1}) {
      for (std::size_t window : {std::size_t{1}, std::size_t{2}, kCount + 3}) {
        for (int threads : {1, 4}) {
          SCOPED_TRACE(::testing::Message() << "fault " << static_cast<int>(fault) << " at " << at << ", window "
                                            << window << ", threads " << threads);
          Outcome out;
          within_seconds(20, [&] {
            out = testing::on_threads(threads, [&] { return take_all(kCount, window, at, fault); });
          });
          std::vector<std::string> expected;
          for (std::size_t i = 0; i < at; ++i) {
            expected.push_back("made " + std::to_string(i));
            expected.push_back("took " + std::to_string(i));
          }
          expected.push_back("made " + std::to_string(at));
          EXPECT_EQ(out.lines, expected);
          const char* ended = fault == Fault::Error ? "no item" : fault == Fault::Throws ? "thrown" : "bad_alloc";
          EXPECT_EQ(out.ended, ended);
        }
      }
    }
  }
}

// A read-ahead dropped before its end waits for what is being prepared and
// prepares nothing more; every item that was begun has ended.
TEST(ReadAheadTest, DroppedEarlyWaitsForRunningItemsOnly) {
  std::atomic<int> begun{0};
  std::atomic<int> ended{0};
  within_seconds(20, [&] {
    testing::on_threads(4, [&] {
      ReadAhead<int> ahead(100, 4, [&](std::size_t i) {
        ++begun;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++ended;
        return static_cast<int>(i);
      });
      EXPECT_EQ(ahead.next(), 0);
      EXPECT_EQ(ahead.next(), 1);
    });
  });
  EXPECT_EQ(begun.load(), ended.load());
  EXPECT_LE(begun.load(), 2 + 4);
}

}  // namespace
}  // namespace plenrow::io
