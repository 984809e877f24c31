/*
 * Checks how log lines are laid out, when they are coloured, which ones are written and in what
 * order. The layout and colour tests pass in all that the functions need, time and environment
 * included, and compare the results directly. The logger tests write to the real standard error
 * and read it back through a capture. They depend on the level set by install, which stays in
 * force after a test, so each sets the level it needs first.
 */
#include "log/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "support/capture.h"

namespace plenrow::log {
namespace {

// 2024-01-02T03:04:05Z
constexpr std::time_t kWhen = 1704164645;

TEST(LogLineTest, Layout) {
  struct Case {
    Level level;
    const char* target;
    const char* message;
    bool colour;
    const char* expected;
  };
  // The level is padded to five characters, so INFO and WARN are followed by two spaces. Further
  // lines of a message are indented by four spaces, and an empty one still gets them. An empty
  // message leaves the space after the bracket.
  const Case cases[] = {
      {Level::Info, "plenrow::io::reader", "Read 3 files", false,
       "[2024-01-02T03:04:05Z INFO  plenrow::io::reader] Read 3 files\n"},
      {Level::Error, "plenrow", "boom", false, "[2024-01-02T03:04:05Z ERROR plenrow] boom\n"},
      {Level::Warn, "t", "w", false, "[2024-01-02T03:04:05Z WARN  t] w\n"},
      {Level::Debug, "t", "d", false, "[2024-01-02T03:04:05Z DEBUG t] d\n"},
      {Level::Trace, "t", "", false, "[2024-01-02T03:04:05Z TRACE t] \n"},
      {Level::Info, "t", "first\nsecond\n\nlast", false,
       "[2024-01-02T03:04:05Z INFO  t] first\n    second\n    \n    last\n"},
      // Colour touches only the brackets and the level word; padding stays outside.
      {Level::Info, "t", "m", true,
       "\x1b[90m[\x1b[0m2024-01-02T03:04:05Z \x1b[32mINFO\x1b[0m  t\x1b[90m]\x1b[0m m\n"},
      {Level::Error, "t", "m", true,
       "\x1b[90m[\x1b[0m2024-01-02T03:04:05Z \x1b[1;31mERROR\x1b[0m t\x1b[90m]\x1b[0m m\n"},
      {Level::Warn, "t", "m", true, "\x1b[90m[\x1b[0m2024-01-02T03:04:05Z \x1b[33mWARN\x1b[0m  t\x1b[90m]\x1b[0m m\n"},
      {Level::Debug, "t", "m", true,
       "\x1b[90m[\x1b[0m2024-01-02T03:04:05Z \x1b[34mDEBUG\x1b[0m t\x1b[90m]\x1b[0m m\n"},
      {Level::Trace, "t", "m", true,
       "\x1b[90m[\x1b[0m2024-01-02T03:04:05Z \x1b[36mTRACE\x1b[0m t\x1b[90m]\x1b[0m m\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_line(c.level, c.target, c.message, kWhen, c.colour), c.expected) << c.expected;
  }
}

TEST(ColourDecisionTest, FirstRuleThatAppliesDecides) {
  using S = std::optional<std::string>;
  struct Case {
    const char* name;
    // Filled by position: NO_COLOR, CLICOLOR_FORCE, CLICOLOR, TERM, CI. The fields have the same
    // type, so swapping two of them still compiles.
    ColourEnv env;
    bool terminal;
    bool colour;
  };
  // Unset is not the same as empty: an empty NO_COLOR or CLICOLOR_FORCE counts for nothing, but an
  // empty CLICOLOR or CI is enough to give a dumb terminal colour.
  const S unset;
  // A filled NO_COLOR says no, then a filled CLICOLOR_FORCE says yes, even with the value 0. After
  // that CLICOLOR=0 or a missing terminal says no, and so does TERM=dumb unless CLICOLOR or CI is
  // set.
  const Case cases[] = {
      {"plain terminal", {unset, unset, unset, S("xterm"), unset}, true, true},
      {"TERM unset on a terminal", {unset, unset, unset, unset, unset}, true, true},
      {"not a terminal", {unset, unset, unset, S("xterm"), unset}, false, false},
      {"NO_COLOR beats everything", {S("1"), S("1"), unset, S("xterm"), unset}, true, false},
      {"empty NO_COLOR is ignored", {S(""), unset, unset, S("xterm"), unset}, true, true},
      {"CLICOLOR_FORCE off a terminal", {unset, S("1"), unset, unset, unset}, false, true},
      {"CLICOLOR_FORCE=0 still forces", {unset, S("0"), S("0"), S("dumb"), unset}, false, true},
      {"empty CLICOLOR_FORCE is ignored", {unset, S(""), unset, S("xterm"), unset}, false, false},
      {"CLICOLOR=0", {unset, unset, S("0"), S("xterm"), unset}, true, false},
      {"CLICOLOR=1 is no force", {unset, unset, S("1"), S("xterm"), unset}, false, false},
      {"dumb terminal", {unset, unset, unset, S("dumb"), unset}, true, false},
      {"dumb terminal with CLICOLOR", {unset, unset, S("1"), S("dumb"), unset}, true, true},
      {"dumb terminal with empty CLICOLOR", {unset, unset, S(""), S("dumb"), unset}, true, true},
      {"dumb terminal on CI", {unset, unset, unset, S("dumb"), S("")}, true, true},
      {"DUMB is not dumb", {unset, unset, unset, S("DUMB"), unset}, true, true},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_colour(c.env, c.terminal), c.colour) << c.name;
}

// Runs `body` with standard error sent to a file and returns what was written.
template <class F>
std::string capture_stderr(F body) {
  plenrow::testing::StderrCapture capture;
  body();
  // The text is read before the capture is destroyed, because a return value is built before the
  // locals go.
  return capture.text();
}

TEST(LoggerTest, LevelFilterAndWholeLinesFromManyThreads) {
  const std::string quiet = capture_stderr([] {
    install(Level::Error);
    info("plenrow::test", "not shown");
    warn("plenrow::test", "not shown either");
    error("plenrow::test", "shown {}", 1);
  });
  EXPECT_NE(quiet.find("ERROR plenrow::test] shown 1\n"), std::string::npos) << quiet;
  EXPECT_EQ(quiet.find("not shown"), std::string::npos) << quiet;

  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  const std::string many = capture_stderr([] {
    install(Level::Trace);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is copied, since the loop goes on changing it while the thread runs.
      threads.emplace_back([t] {
        for (int i = 0; i < kLines; ++i) {
          // Each thread fills its lines with a letter of its own, so a line mixed from two threads
          // cannot match the pattern below.
          trace("plenrow::test", "thread {} line {} {}", t, i, std::string(200, static_cast<char>('a' + t)));
        }
      });
    }
    // All threads must end before the capture is read, and destroying a thread that was not joined
    // would end the program.
    for (auto& th : threads) th.join();
  });
  // The second group takes one letter and \2{199} asks for the same one 199 times more, which
  // makes the 200 written.
  const std::regex line(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ TRACE plenrow::test\] thread (\d) line \d+ ([a-h])\2{199})");
  std::istringstream in(many);
  int count = 0;
  for (std::string l; std::getline(in, l); ++count) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    // Thread number and letter must belong together: thread 3 writes 'd', which is 'a' + 3.
    EXPECT_EQ(m[2].str()[0], 'a' + (m[1].str()[0] - '0'));
  }
  EXPECT_EQ(count, kThreads * kLines);
  install(Level::Info);
}

// The messages of the captured lines, in order.
std::vector<std::string> messages(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) out.push_back(line.substr(line.find("] ") + 2));
  return out;
}

// Work run ahead writes its lines where it is taken, whenever it ran; lines
// released under a hold wait in that hold; work never taken leaves no line;
// what the work threw comes out of take.
TEST(LoggerTest, WorkAheadWritesItsLinesWhereItIsTaken) {
  install(Level::Info);
  struct Case {
    const char* name;
    bool take;
    bool throws;
    bool under_hold;  // taken while the caller's own lines are held
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"taken", true, false, false, {"before", "ahead 1", "ahead 2", "after"}},
      {"taken under a hold", true, false, true, {"before", "held", "ahead 1", "ahead 2", "after"}},
      {"never taken", false, false, false, {"before", "after"}},
      {"throws", true, true, false, {"before", "ahead 1", "after"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plenrow::testing::StderrCapture capture;
    bool threw = false;
    {
      Ahead<int> ahead([&] {
        info("t", "ahead 1");
        if (c.throws) throw std::runtime_error("thrown");
        info("t", "ahead 2");
        return 7;
      });
      // Gives the work time to run before "before" is logged, so that its lines would come first
      // if they were not held back. The expected order is the same if it runs later.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      info("t", "before");
      // Declared outside the inner block, so the lines outlive the hold that collects them.
      HeldLines held;
      {
        // An optional lets the cases with and without a hold share one path. The hold ends with
        // this block, before the lines are released.
        std::optional<HoldLines> hold;
        if (c.under_hold) {
          hold.emplace(held);
          info("t", "held");
        }
        try {
          if (c.take) {
            EXPECT_EQ(ahead.take(), 7);
          }
        } catch (const std::runtime_error&) {
          threw = true;
        }
      }
      // Must come before "after" is logged, or the held lines would follow it. Without a hold
      // there is nothing to write here.
      held.release();
      info("t", "after");
    }
    EXPECT_EQ(threw, c.throws);
    // The work object is gone by now, so a line let out while it was destroyed would show up in
    // the case that never takes it.
    EXPECT_EQ(messages(capture.lines()), c.expected);
  }
}

}  // namespace
}  // namespace plenrow::log
