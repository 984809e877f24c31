// Diagnosis patterns matched while allocations fail.
#include <gtest/gtest.h>

#include "algorithms/scd.h"
#include "support/failing_alloc.h"

namespace plenrow::algorithms {
namespace {

using testing::Outcome;

// Patterns beyond literals and classes are built as regular expressions,
// which allocate; a failure there is no answer about the code.
TEST(ScdPatternAllocationFailure, IsNeverTakenForAnAnswer) {
  auto sweep = testing::fail_each_allocation([] {
    return ScdAlgorithm::matches_pattern("DQ871", "^DQ(87|89)") ? Outcome::Succeeded : Outcome::Wrong;
  });
  testing::expect_failures_handled(sweep, "^DQ(87|89)");
}

}  // namespace
}  // namespace plenrow::algorithms
