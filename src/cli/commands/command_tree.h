// The definition built on the parser library: the root app with its commands
// and analyses, and for each of the library's options and apps the table entry
// it came from, which help and the reading of results look up.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "cli/commands/option_table.h"

namespace plenrow::cli::commands::detail {

struct AppDoc {
  std::string about;
  std::string long_body;
  std::string path;  // "plenrow analyze custom"
};

struct Definition {
  std::unique_ptr<CLI::App> root;
  CLI::App* analyze = nullptr;
  std::optional<std::size_t> arguments_after_analyze;
  std::unordered_map<const CLI::Option*, OptionSpec> options;
  std::unordered_map<const CLI::App*, AppDoc> apps;
};

std::unique_ptr<Definition> build_command();

}  // namespace plenrow::cli::commands::detail
