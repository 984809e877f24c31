// Status lines are compared without colour: set once for the whole test
// program, before any test runs; a test names kPlain so that it is there.
#pragma once

#include <cstdlib>

namespace plenrow::testing {

inline const bool kPlain = [] {
  ::unsetenv("CLICOLOR_FORCE");
  ::setenv("NO_COLOR", "1", 1);
  return true;
}();

}  // namespace plenrow::testing
