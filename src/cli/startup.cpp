#include "cli/startup.h"

#include <fmt/format.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <system_error>
#include <variant>

#include "base/final_report.h"
#include "base/text.h"
#include "base/worker_pool.h"
#include "base/write_fully.h"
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

// Writes the run's one failure report, or, when another thread has claimed
// it, waits for that thread to end the process.
void claim_and_write(std::string_view report) noexcept {
  if (!claim_final_report()) await_process_end();
  (void)write_fully(STDERR_FILENO, report.data(), report.size());
}

// The report of an allocation that failed while parsing or reporting, made
// without memory.
int out_of_memory_status(std::string_view step) noexcept {
  if (!claim_final_report()) await_process_end();
  write_out_of_memory_report(STDERR_FILENO, step);
  return 1;
}

// Ends the run at once with `report`, removing the temporary files of the
// outputs not yet committed.
[[noreturn]] void end_run(std::string_view report) noexcept {
  if (!claim_final_report()) await_process_end();
  io::discard_pending_files();
  (void)write_fully(STDERR_FILENO, report.data(), report.size());
  std::_Exit(1);
}

// Memory or a thread that cannot be had where no caller is left to tell (a
// noexcept function of a library, a thread of its own) ends the run like a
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
      if (!claim_final_report()) await_process_end();
      io::discard_pending_files();
      write_out_of_memory_report(STDERR_FILENO);
      std::_Exit(1);
    }
  }
  if (g_default_terminate != nullptr) g_default_terminate();
  std::abort();
}

int run_command(std::span<const std::string> args) {
  name_steps_of_this_thread();
  std::optional<commands::ParseOutcome> outcome;
  try {
    detail::StepScope step("reading the command line");
    outcome.emplace(commands::parse_command_line(args));
  } catch (const std::bad_alloc&) {
    return out_of_memory_status("reading the command line");
  }
  if (const auto* exit = std::get_if<commands::ParseExit>(&*outcome)) {
    if (!exit->to_stdout()) {
      (void)write_fully(STDERR_FILENO, exit->text.data(), exit->text.size());
      return exit->status;
    }
    if (Status printed = console::write_out(exit->text); !printed) {
      claim_and_write(printed.error().report());
      return 1;
    }
    return exit->status;
  }
  const commands::Cli& cli = std::get<commands::Cli>(*outcome);
  log::install(to_log_level(cli.log_level));
  const std::string data_dir = resolve_data_dir(cli.data_dir, std::getenv("DATA_DIR"), built_in_data_dir());
  // Started before any work and stopped (joined) when this returns, before
  // the process ends: the command's own thread does the rest.
  WorkerPool pool(default_concurrency() - 1);
  UsePool use(pool);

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
    claim_and_write(result.error().report());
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
    return out_of_memory_status("running the command");
  }
}

}  // namespace plenrow::cli
