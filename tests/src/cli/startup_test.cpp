#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "cli/startup.h"
#include "io/atomic_file.h"
#include "support/scratch.h"

namespace plenrow::cli {
namespace {

TEST(DataDirTest, OptionThenEnvironmentThenBuiltIn) {
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> option;
    const char* env;
    std::string expected;
  };
  const std::filesystem::path built_in = "/work dir/generated_data/parquet";
  const Case cases[] = {
      {"option wins", std::filesystem::path("/opt/data"), "/env/data", "/opt/data"},
      {"option kept as given", std::filesystem::path("rel/data/"), nullptr, "rel/data/"},
      {"option bytes that are not UTF-8", std::filesystem::path("/d\xff" "x"), nullptr, "/d\xEF\xBF\xBDx"},
      {"environment", std::nullopt, "/env/data", "/env/data"},
      {"environment not UTF-8", std::nullopt, "/env\xc3", built_in.string()},
      {"empty environment", std::nullopt, "", built_in.string()},
      {"nothing given", std::nullopt, nullptr, built_in.string()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_data_dir(c.option, c.env, built_in), c.expected) << c.name;
  }
}

TEST(DataDirTest, BuiltInIsAbsoluteUnderTheWorkingDirectory) {
  const auto dir = built_in_data_dir();
  EXPECT_TRUE(dir.is_absolute());
  EXPECT_EQ(dir, std::filesystem::current_path() / "generated_data" / "parquet");
}

[[noreturn]] void throw_fault() { throw std::logic_error("a fault of the program"); }

// An exception no caller is left to catch (thrown through a noexcept
// function of a library, as CLI11's subcommand lookup does when memory runs
// out): memory or a thread that cannot be had ends the run with status 1,
// the step under way named and no temporary output file left; anything else
// still aborts.
TEST(UncaughtFailureTest, ResourceFailuresEndTheRunWithTheStepUnderWay) {
  // Forked where it stands ("fast"), so that the child works in the folder
  // the parent then looks into; the child starts no thread, which a
  // sanitizer would refuse after the fork.
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Case {
    const char* name;
    void (*thrown)();
    std::string report;
  };
  const Case cases[] = {
      {"no thread", [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
       "Error: Could not start a thread while saving the cohort\n\nCaused by:\n    Resource temporarily "
       "unavailable\n"},
      {"no memory", [] { throw std::bad_alloc(); },
       "Error: Out of memory while saving the cohort\n\nCaused by:\n    the system could not provide more "
       "memory \\(memory allocation failed\\)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir dir;
    const std::string target = (dir.path() / "cohort.parquet").string();
    EXPECT_EXIT(
        {
          report_uncaught_resource_failures();
          name_steps_of_this_thread();
          (void)guard_step("saving the cohort", [&]() -> Status {
            auto pending = io::PendingFile::create(target);
            if (!pending) return fail(pending.error());
            [&]() noexcept { c.thrown(); }();
            return {};
          });
        },
        ::testing::ExitedWithCode(1), c.report);
    EXPECT_EQ(dir.entries(), 0u);
  }
  EXPECT_DEATH(
      {
        report_uncaught_resource_failures();
        []() noexcept { throw_fault(); }();
      },
      "terminate called after throwing");
}

}  // namespace
}  // namespace plenrow::cli
