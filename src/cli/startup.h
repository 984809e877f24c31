// Start-up of one run: parse the command line, install the logger, resolve
// the data directory, run the chosen command's handler and turn its result
// into the exit status.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "cli/commands/records.h"

namespace plenrow::cli {

// The data directory handed to the handlers, as text: the parsed option
// (which the parser fills from DATA_DIR when --data-dir is absent), else
// `data_dir_env` when it is non-empty UTF-8, else `built_in`. The option's
// bytes that are not UTF-8 become U+FFFD; nothing else is changed.
std::string resolve_data_dir(const std::optional<std::filesystem::path>& option, const char* data_dir_env,
                             const std::filesystem::path& built_in);

// generated_data/parquet under the working directory, made absolute.
std::filesystem::path built_in_data_dir();

// Calls the chosen command's handler and returns its result unchanged.
Status dispatch(const commands::Cli& cli, const std::string& data_dir);

// From here on an exception that no caller is left to catch (one thrown
// through a noexcept function of a library, or on a thread of its own) ends
// the run with status 1 and the report of the step under way, the pending
// output files' temporary files removed, when it says that memory or a
// thread could not be had; any other keeps the default report and abort.
// main() installs it first of all.
void report_uncaught_resource_failures();

// The whole run for the arguments after the program name; returns the exit
// status: 0 on success, help or version; 1 when the handler fails (its error
// report is on standard error); 2 for a command-line error.
int run(std::span<const std::string> args);

}  // namespace plenrow::cli
