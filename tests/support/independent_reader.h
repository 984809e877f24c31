// Tests that hand files to an independent Parquet reader (node with the
// packages of tools/interop) skip when the reader is not installed, so a
// developer without node still passes. Under CI (CI=true) the reader must be
// there: its absence fails the test, so the check never goes quiet.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace plenrow::testing {

inline bool independent_readers_required() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace plenrow::testing

// Ends the test: a failure under CI, else a skip; `why` says what is missing.
#define SKIP_OR_FAIL_WITHOUT_READER(why)                                                          \
  do {                                                                                            \
    if (::plenrow::testing::independent_readers_required())                                      \
      FAIL() << why << "; under CI=true the independent readers must be installed (.ci/run)";     \
    GTEST_SKIP() << why << " (bash scripts/setup installs node, tools/interop/setup.sh the readers)"; \
  } while (false)
