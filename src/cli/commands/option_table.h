// The command-line definition as data: the root's texts, the global options,
// the commands with their options and the analyses of `analyze`, in the order
// help lists them. Nothing here knows the parser library; the command tree
// (command_tree.h) is built from these tables and the help (help.h) is
// rendered from them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/values.h"

namespace plenrow::cli::commands::detail {

enum class Kind { U32, I64, Usize, Flag, Path, Text, Format, Register, Level };
enum class Shape { Named, Positional, PositionalList };

struct OptionSpec {
  std::string id{};
  char short_name = 0;
  Kind kind = Kind::Path;
  Shape shape = Shape::Named;
  bool required = false;
  std::optional<std::string> default_text{};
  std::string help{};
  std::string long_title{};  // with long_body, the long help; none: the help text serves
  std::string long_body{};
  std::string value_name{};  // empty: the id in upper case
  std::string env{};         // environment variable used when the option is absent
};

struct CommandSpec {
  std::string name{};
  std::string about{};
  std::string long_body{};  // the long about is the about text, an empty line and this
  std::vector<OptionSpec> options{};
};

constexpr std::string_view kAbout = "Danish Register Data Analysis Tool";

// The help texts of the built-in flags.
constexpr std::string_view kShortHelp = "Print help (see more with '--help')";
constexpr std::string_view kLongHelp = "Print help";
constexpr std::string_view kVersionHelp = "Print version";

// The options of the root command, which every command accepts too.
std::vector<OptionSpec> global_options();

// The commands in help order, each with its options.
std::vector<CommandSpec> commands();

// The analyses of `analyze` in help order.
std::vector<CommandSpec> analyses();

// The long option name of an id: "start_year" gives "start-year".
std::string long_name(std::string_view id);

// The value name help shows: the spec's own, else the id in upper case.
std::string value_name_of(const OptionSpec& spec);

// The accepted names of an enumeration kind; none for the other kinds.
std::span<const PossibleValue> possible_values_of(Kind kind);

// The names separated by ", ".
std::string joined_names(std::span<const PossibleValue> values);

}  // namespace plenrow::cli::commands::detail
