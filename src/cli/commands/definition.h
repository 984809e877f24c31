// The command-line definition of plenrow and its parsing into `Cli`.
//
// One run parses once. The outcome is either the parsed `Cli` or how the run
// ends at once: a help or version text (status 0, standard output) or a
// command-line error (status 2, standard error, with the usage line). A run
// without any argument shows the root help as an error.
//
// The options and texts are tables (option_table.h), built into the parser
// library's command tree (command_tree.h), whose help help.h renders; the
// parsing and the reading of results into the records are here.
#pragma once

#include <span>
#include <string>
#include <variant>

#include "cli/commands/records.h"

namespace plenrow::cli::commands {

struct ParseExit {
  int status;        // 0 for help and version, 1 when memory ran out, 2 for every other problem
  std::string text;  // ends with a line feed
  bool to_stdout() const { return status == 0; }
};

using ParseOutcome = std::variant<Cli, ParseExit>;

// Parses the arguments that follow the program name. Reads the environment
// variable DATA_DIR, the binding of --data-dir. Never throws.
ParseOutcome parse_command_line(std::span<const std::string> args);

}  // namespace plenrow::cli::commands
