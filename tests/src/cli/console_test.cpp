/*
 * Checks when console output is styled and what a section header prints. The decision takes the
 * variables and the terminal state as arguments, so its table leaves the real environment alone.
 */
#include "cli/console.h"

#include <gtest/gtest.h>

namespace plenrow::cli::console {
namespace {

TEST(ConsoleTest, StylingDecision) {
  struct Case {
    const char* name;
    // Null means unset, which differs from empty: an empty NO_COLOR still turns styling off.
    const char* clicolor_force;
    const char* no_color;
    const char* clicolor;
    bool terminal;
    bool styled;
  };
  // The order of precedence is force, then NO_COLOR, then CLICOLOR, then the terminal; CLICOLOR=1
  // does not style a pipe.
  const Case cases[] = {
      {"terminal, nothing set", nullptr, nullptr, nullptr, true, true},
      {"pipe, nothing set", nullptr, nullptr, nullptr, false, false},
      {"forced on a pipe", "1", nullptr, nullptr, false, true},
      {"forced wins over NO_COLOR", "yes", "1", "0", false, true},
      {"force of 0 is no force", "0", nullptr, nullptr, false, false},
      {"NO_COLOR set, even empty", nullptr, "", nullptr, true, false},
      {"CLICOLOR=0 on a terminal", nullptr, nullptr, "0", true, false},
      {"CLICOLOR=1 on a terminal", nullptr, nullptr, "1", true, true},
      {"CLICOLOR=1 on a pipe", nullptr, nullptr, "1", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decide_styling(c.clicolor_force, c.no_color, c.clicolor, c.terminal), c.styled);
  }
}

TEST(ConsoleTest, SectionHeaderIsFourLinesOnStandardError) {
  // Style codes in the header would break the exact comparison below.
  if (styling_enabled()) GTEST_SKIP() << "styling is on in this environment";
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  print_section_header("Processing BEF Register");
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  const std::string rule(40, '-');
  // The leading newline is the first of the four lines, an empty one.
  EXPECT_EQ(err, "\n" + rule + "\nProcessing BEF Register\n" + rule + "\n");
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace plenrow::cli::console
