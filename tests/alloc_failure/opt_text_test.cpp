// Texts of records replaced while their allocation fails.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "records/opt_text.h"
#include "support/failing_alloc.h"

namespace plenrow::records {
namespace {

using testing::Outcome;

// Both texts are longer than common std::string implementations store in place, so copying them
// allocates. They differ in letter and length and cannot be confused.
const std::string kOld(40, 'o');
const std::string kNew(50, 'n');

// The value holds `want`, or, after a failed replacement, still its old text.
Outcome holds(const OptText& t, const std::string& want, bool replaced) {
  // The new text is accepted even if the replacement threw. The old text is accepted only if it
  // threw; after a normal return it is wrong.
  if (t.view() == want) return Outcome::Succeeded;
  return !replaced && t.view() == kOld ? Outcome::Failed : Outcome::Wrong;
}

struct Case {
  const char* name;
  std::function<void(OptText&)> replace;
};

TEST(OptTextAllocationFailure, AFailedReplacementKeepsTheOldText) {
  const std::vector<Case> cases = {
      {"assign", [](OptText& t) { t.assign(kNew); }},
      {"assign a view", [](OptText& t) { t = std::string_view(kNew); }},
      {"copy assignment", [](OptText& t) { t = OptText(kNew); }},
      {"copy of a value", [](OptText& t) {
         const OptText other(kNew);
         t = other;
       }},
  };
  for (const Case& c : cases) {
    auto sweep = testing::fail_each_allocation([&] {
      // This stands outside the try block: if the old text cannot be allocated, there is no
      // replacement to judge and the exception leaves the lambda.
      OptText t(kOld);
      bool replaced = false;
      // Catching here keeps `t` alive, so that its text can be examined after the throw.
      try {
        c.replace(t);
        replaced = true;
      } catch (const std::bad_alloc&) {
      }
      return holds(t, kNew, replaced);
    });
    testing::expect_failures_handled(sweep, c.name);
  }
}

}  // namespace
}  // namespace plenrow::records
