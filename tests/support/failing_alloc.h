// Allocations that fail on demand, for sweeping an operation over every
// allocation it makes (the first fails, then the second, ... until a run gets
// through): whatever fails, the operation must end with its result, an error
// value or std::bad_alloc, and leave nothing allocated and nothing freed twice.
//
// Only the test program that compiles failing_alloc.cpp has these: it
// replaces the global operator new and delete (every form, aligned and
// nothrow too), which may happen once per program. Counting is per thread and
// off until a FailingAllocation is armed.
#pragma once

#include <gtest/gtest.h>

#include <new>
#include <ostream>
#include <string_view>
#include <vector>

namespace plenrow::testing {

class FailingAllocation {
 public:
  // From now on allocation number `nth` on this thread (1 = the next one)
  // fails (0: none does); with `keep_failing` every one after it fails too.
  explicit FailingAllocation(long nth, bool keep_failing = false);
  // Stops failing.
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  // Whether the failing allocation was reached.
  bool fired() const;
  // Blocks allocated on this thread and not freed since construction.
  long live() const;

 private:
  long live_at_start_;
};

// Succeeded: the right result; Failed: an error value; Wrong: a result that
// is not the right one.
enum class Outcome { Succeeded, Failed, Threw, Wrong };

inline const char* to_string(Outcome o) {
  switch (o) {
    case Outcome::Succeeded: return "succeeded";
    case Outcome::Failed: return "failed with an error";
    case Outcome::Threw: return "threw std::bad_alloc";
    case Outcome::Wrong: return "gave a wrong result";
  }
  return "?";
}

inline void PrintTo(Outcome o, std::ostream* out) { *out << to_string(o); }

struct FailedRun {
  long nth;         // the allocation that failed (0: none did)
  Outcome outcome;  // how the operation ended
  long leaked;      // blocks it left allocated
};

struct Sweep {
  std::vector<FailedRun> failed;  // every run that met its failing allocation
  FailedRun clean;                // the final run, which did not
};

// Runs `op` once as it is (so that lazily made statics exist), then with
// allocation 1, 2, ... failing in turn until a run completes without reaching
// the failing one. `op` returns Outcome::Succeeded or Outcome::Failed and
// keeps nothing allocated past its return; std::bad_alloc is caught here.
template <class Op>
Sweep fail_each_allocation(Op&& op, bool keep_failing = false) {
  auto run = [&](long nth, bool& fired) {
    FailedRun r{nth, Outcome::Threw, 0};
    FailingAllocation failing(nth, keep_failing);
    try {
      r.outcome = op();
    } catch (const std::bad_alloc&) {
      r.outcome = Outcome::Threw;
    }
    fired = failing.fired();
    r.leaked = failing.live();
    return r;
  };
  bool fired = false;
  run(0, fired);
  Sweep sweep;
  for (long nth = 1;; ++nth) {
    FailedRun r = run(nth, fired);
    if (!fired) {
      sweep.clean = {0, r.outcome, r.leaked};
      return sweep;
    }
    sweep.failed.push_back(r);
  }
}

// Every failed allocation ended in an error or the right result, and the
// operation reached at least one allocation and got through in the end;
// nothing leaked on the way.
inline void expect_failures_handled(const Sweep& sweep, std::string_view what) {
  EXPECT_FALSE(sweep.failed.empty()) << what << ": no allocation to fail";
  for (const FailedRun& r : sweep.failed) {
    EXPECT_NE(r.outcome, Outcome::Wrong) << what << " with allocation " << r.nth << " failing";
    EXPECT_EQ(r.leaked, 0) << what << " with allocation " << r.nth << " failing (" << to_string(r.outcome) << ")";
  }
  EXPECT_EQ(sweep.clean.outcome, Outcome::Succeeded) << what << ": " << to_string(sweep.clean.outcome);
  EXPECT_EQ(sweep.clean.leaked, 0) << what;
}

}  // namespace plenrow::testing
