// The help texts and the command-line error text, rendered from the command
// tree: usage line, commands, arguments and options, short (-h) or long
// (--help).
#pragma once

#include <string>
#include <string_view>

#include "cli/commands/command_tree.h"
#include "cli/commands/definition.h"

namespace plenrow::cli::commands::detail {

// "Usage: plenrow register [OPTIONS] <REGISTER_TYPE>" and a line feed.
std::string usage(const Definition& def, const CLI::App& app);

// The help of `app`: the long form for --help, the short one for -h.
std::string help_text(const Definition& def, const CLI::App& app, bool long_help);

// "error: {message}", the usage of `app` and the hint at --help; status 2.
ParseExit command_line_error(const Definition& def, const CLI::App& app, std::string_view message);

}  // namespace plenrow::cli::commands::detail
