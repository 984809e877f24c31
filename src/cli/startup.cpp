#include "cli/startup.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <exception>
#include <system_error>
#include <variant>

#include "base/text.h"
#include "cli/commands/definition.h"
#include "cli/console.h"
#include "cli/handlers/case_control.h"
#include "cli/handlers/cohort.h"
#include "cli/handlers/join.h"
#include "cli/handlers/register.h"
#include "cli/handlers/study_cohort.h"
#include "examples/analyze.h"
#include "examples/domain_models.h"
#include "io/atomic_file.h"
#include "io/read_ahead.h"
#include "log/log.h"

namespace plenrow::cli {
namespace {

log::Level to_log_level(commands::LogLevel level) {
  switch (level) {
    case commands::LogLevel::Error: return log::Level::Error;
    case commands::LogLevel::Warn: return log::Level::Warn;
    case commands::LogLevel::Info: return log::Level::Info;
    case commands::LogLevel::Debug: return log::Level::Debug;
    case commands::LogLevel::Trace: return log::Level::Trace;
  }
  return log::Level::Info;
}

Status run_domain_models(const commands::DomainModelsCommand& command, const std::string& data_dir) {
  PLENROW_TRY(console::write_out("Running domain models example...\n"));
  // With --output, the file receives what the example printed; it appears
  // whole or not at all.
  std::string printed;
  PLENROW_TRY(examples::run_domain_models_example(data_dir, command.output ? &printed : nullptr));
  if (command.output) {
    // Saved before it is announced: a failed save ends the run naming the file.
    PLENROW_TRY(io::write_output_file(command.output->native(), printed));
    PLENROW_TRY(console::print_out("Saving results to {}\n", utf8_lossy(command.output->native())));
  }
  return {};
}

}  // namespace

std::string resolve_data_dir(const std::optional<std::filesystem::path>& option, const char* data_dir_env,
                             const std::filesystem::path& built_in) {
  if (option) return utf8_lossy(option->native());
  // An empty DATA_DIR counts as unset: as a data directory it would turn every
  // register path into one under the file-system root ("" + "/bef").
  if (data_dir_env != nullptr && *data_dir_env != '\0' && is_valid_utf8(data_dir_env)) return data_dir_env;
  return utf8_lossy(built_in.native());
}

std::filesystem::path built_in_data_dir() {
  const std::filesystem::path relative = std::filesystem::path("generated_data") / "parquet";
  std::error_code ec;
  auto absolute = std::filesystem::absolute(relative, ec);
  return ec ? relative : absolute;
}

Status dispatch(const commands::Cli& cli, const std::string& data_dir) {
  using namespace commands;
  return std::visit(
      [&](const auto& command) -> Status {
        using T = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<T, RegisterCommand>) return handlers::handle_register(command, data_dir);
        if constexpr (std::is_same_v<T, AnalyzeCommand>) return examples::handle_analyze(command, data_dir);
        if constexpr (std::is_same_v<T, JoinCommand>) return handlers::handle_join(command, data_dir);
        if constexpr (std::is_same_v<T, BirthCohortCommand>) return handlers::handle_birth_cohort(command, data_dir);
        if constexpr (std::is_same_v<T, StudyCohortCommand>) return handlers::handle_study_cohort(command, data_dir);
        if constexpr (std::is_same_v<T, CaseControlCommand>) return handlers::handle_case_control(command);
        if constexpr (std::is_same_v<T, DomainModelsCommand>) return run_domain_models(command, data_dir);
      },
      cli.command);
}

namespace {

// What a command is called in the step of the last-resort memory error.
std::string_view command_name(const commands::Cli& cli) {
  using namespace commands;
  return std::visit(
      [](const auto& command) -> std::string_view {
        using T = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<T, RegisterCommand>) return "register";
        if constexpr (std::is_same_v<T, AnalyzeCommand>) return "analyze";
        if constexpr (std::is_same_v<T, JoinCommand>) return "join";
        if constexpr (std::is_same_v<T, BirthCohortCommand>) return "birth-cohort";
        if constexpr (std::is_same_v<T, StudyCohortCommand>) return "study-cohort";
        if constexpr (std::is_same_v<T, CaseControlCommand>) return "case-control";
        if constexpr (std::is_same_v<T, DomainModelsCommand>) return "domain-models";
      },
      cli.command);
}

std::terminate_handler g_default_terminate = nullptr;

// Ends the run at once with `report`, removing the temporary files of the
// outputs not yet committed.
[[noreturn]] void end_run(std::string_view report) {
  io::discard_pending_files();
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

// A thread of the worker pool's own that cannot start, or memory that runs
// out where no caller is left to tell (in such a thread), ends the run like a
// failure of the step under way, with status 1; anything else keeps the
// default report and abort.
[[noreturn]] void on_terminate() {
  if (std::exception_ptr thrown = std::current_exception()) {
    try {
      try {
        std::rethrow_exception(thrown);
      } catch (const std::bad_alloc&) {
        end_run(out_of_memory(current_step()).report());
      } catch (const std::exception& e) {
        if (is_thread_failure(e)) end_run(no_thread(current_step(), e.what()).report());
      } catch (...) {
      }
    } catch (...) {
      // The report itself could not be made.
      io::discard_pending_files();
      write_out_of_memory_report(stderr, "running the command");
      std::_Exit(1);
    }
  }
  if (g_default_terminate != nullptr) g_default_terminate();
  std::abort();
}

int run_command(std::span<const std::string> args) {
  auto outcome = commands::parse_command_line(args);
  if (const auto* exit = std::get_if<commands::ParseExit>(&outcome)) {
    if (!exit->to_stdout()) {
      std::fputs(exit->text.c_str(), stderr);
      std::fflush(stderr);
      return exit->status;
    }
    if (Status printed = console::write_out(exit->text); !printed) {
      std::fputs(printed.error().report().c_str(), stderr);
      return 1;
    }
    return exit->status;
  }
  const commands::Cli& cli = std::get<commands::Cli>(outcome);
  log::install(to_log_level(cli.log_level));
  const std::string data_dir = resolve_data_dir(cli.data_dir, std::getenv("DATA_DIR"), built_in_data_dir());
  name_steps_of_this_thread();
  report_uncaught_resource_failures();
  io::start_worker_pool();

  Status result;
  try {
    // Each step names itself when memory runs out; this names the command.
    result = guard_step(fmt::format("running {}", command_name(cli)), [&] { return dispatch(cli, data_dir); });
    if (result && std::fflush(stdout) != 0) {
      // Whatever a handler left in the stdio buffer.
      result = fail(fmt::format("Failed to write to stdout: {}", std::strerror(errno)));
    }
  } catch (const std::exception& e) {
    // Handlers return errors; this only keeps a stray exception from
    // aborting the run without a report.
    result = fail(e.what());
  }
  if (!result) {
    std::fputs(result.error().report().c_str(), stderr);
    std::fflush(stderr);
    return 1;
  }
  return 0;
}

}  // namespace

void report_uncaught_resource_failures() {
  std::terminate_handler previous = std::set_terminate(on_terminate);
  if (previous != on_terminate) g_default_terminate = previous;
}

int run(std::span<const std::string> args) {
  try {
    return run_command(args);
  } catch (const std::bad_alloc&) {
    // Not even the report could be made.
    write_out_of_memory_report(stderr, "running the command");
    return 1;
  }
}

}  // namespace plenrow::cli
