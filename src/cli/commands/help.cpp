/*
 * Renders help and error texts from a `Definition`, which finds apps and options by their address.
 * `help_text` turns each option into an `Entry` through `option_entry`, adds the fixed help and
 * version rows, and has `render_section` print the lists with one common column width. `usage`
 * serves both the help and `command_line_error`. The app passed in must be registered in
 * `def.apps`, since `at` throws otherwise; a parser option without a spec is skipped.
 */
#include "cli/commands/help.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/text.h"

namespace plenrow::cli::commands::detail {
namespace {

// Commands and analyses have names; the root's option groups do not.
bool is_command(const CLI::App* app) { return !app->get_name().empty(); }

// A named option without a short letter gets four spaces, the width of "-o, ", so the long names
// line up. `usage` cuts exactly four characters from the front, so both forms must keep that
// width.
std::string left_column(const OptionSpec& spec) {
  if (spec.shape == Shape::Positional) return fmt::format("<{}>", value_name_of(spec));
  if (spec.shape == Shape::PositionalList) return fmt::format("[{}]...", value_name_of(spec));
  std::string out = spec.short_name != 0 ? fmt::format("-{}, ", spec.short_name) : std::string("    ");
  out += "--" + long_name(spec.id);
  if (spec.kind != Kind::Flag) out += fmt::format(" <{}>", value_name_of(spec));
  return out;
}

struct Entry {
  std::string left;
  std::string help;                // one line: short help
  std::vector<std::string> lines;  // long help lines (empty line between paragraphs)
};

Entry option_entry(const OptionSpec& spec, bool long_help) {
  Entry e{left_column(spec), spec.help, {}};
  std::vector<std::string> notes;
  if (spec.default_text) notes.push_back("[default: " + *spec.default_text + "]");
  const auto values = possible_values_of(spec.kind);
  const bool values_have_help = !values.empty() && !values.front().help.empty();
  // In long help, values with descriptions get their own list below, so the note is dropped. Only
  // the first value is tested, so a kind must describe all of its values or none.
  if (!values.empty() && !(long_help && values_have_help)) {
    notes.push_back("[possible values: " + joined_names(values) + "]");
  }
  if (!spec.env.empty()) {
    const char* value = std::getenv(spec.env.c_str());
    notes.push_back(fmt::format("[env: {}={}]", spec.env, value != nullptr ? utf8_lossy(value) : ""));
  }
  for (const auto& n : notes) e.help += " " + n;

  if (long_help) {
    if (!spec.long_title.empty()) {
      e.lines = {spec.long_title, "", spec.long_body};
    } else {
      e.lines = {spec.help};
    }
    if (values_have_help) {
      e.lines.push_back("");
      e.lines.push_back("Possible values:");
      std::size_t width = 0;
      for (const auto& v : values) width = std::max(width, v.name.size());
      for (const auto& v : values) {
        // Names of 3 and 8 characters get 7 and 2 spaces after the colon, so both descriptions
        // start in the same column.
        e.lines.push_back(fmt::format("- {}:{}{}", v.name, std::string(width - v.name.size() + 2, ' '), v.help));
      }
    }
    if (!notes.empty()) e.lines.push_back("");
    for (const auto& n : notes) e.lines.push_back(n);
  }
  return e;
}

void render_section(std::string& out, std::string_view title, const std::vector<Entry>& entries, std::size_t width,
                    bool long_help) {
  if (entries.empty()) return;
  out += fmt::format("\n{}:\n", title);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (long_help) {
      out += "  " + e.left + "\n";
      // Fixed rows such as -h have no long lines, so their short help is printed instead.
      if (e.lines.empty()) out += "          " + e.help + "\n";
      for (const auto& line : e.lines) out += line.empty() ? "\n" : "          " + line + "\n";
      if (i + 1 < entries.size()) out += "\n";
    } else {
      out += fmt::format("  {:<{}}  {}\n", e.left, width, e.help);
    }
  }
}

}  // namespace

std::string usage(const Definition& def, const CLI::App& app) {
  std::string out = "Usage: " + def.apps.at(&app).path + " [OPTIONS]";
  for (const CLI::Option* opt : app.get_options()) {
    const auto it = def.options.find(opt);
    if (it == def.options.end()) continue;
    const OptionSpec& spec = it->second;
    // `substr(4)` drops the "-c, " prefix and leaves, for example, `--cohort-file <COHORT_FILE>`.
    if (spec.shape == Shape::Named && spec.required) out += " " + left_column(spec).substr(4);
  }
  for (const CLI::Option* opt : app.get_options()) {
    const auto it = def.options.find(opt);
    if (it != def.options.end() && it->second.shape != Shape::Named) out += " " + left_column(it->second);
  }
  // Given a filter, CLI11 searches all defined subcommands, not just the parsed ones.
  if (!app.get_subcommands(is_command).empty()) out += " <COMMAND>";
  return out + "\n";
}

std::string help_text(const Definition& def, const CLI::App& app, bool long_help) {
  const AppDoc& doc = def.apps.at(&app);
  std::string out = doc.about + "\n";
  if (long_help && !doc.long_body.empty()) out += "\n" + doc.long_body + "\n";
  out += "\n" + usage(def, app);

  std::vector<Entry> commands;
  for (const CLI::App* sub : app.get_subcommands(is_command)) {
    commands.push_back({sub->get_name(), def.apps.at(sub).about, {}});
  }
  std::vector<Entry> arguments;
  std::vector<Entry> options;
  auto add_options_of = [&](const CLI::App& owner) {
    for (const CLI::Option* opt : owner.get_options()) {
      const auto it = def.options.find(opt);
      if (it == def.options.end()) continue;
      (it->second.shape == Shape::Named ? options : arguments).push_back(option_entry(it->second, long_help));
    }
  };
  add_options_of(app);
  // A command also lists the global options, after its own; the root has already added them in the
  // call above.
  if (&app != def.root.get()) add_options_of(*def.root);
  options.push_back({"-h", std::string(kShortHelp), {}});
  options.push_back({"    --help", std::string(kLongHelp), {}});
  if (&app == def.root.get()) options.push_back({"-V, --version", std::string(kVersionHelp), {}});

  std::size_t width = 0;
  for (const auto* list : {&commands, &arguments, &options}) {
    // One width over all three lists keeps the help column aligned across the sections.
    for (const auto& e : *list) width = std::max(width, e.left.size());
  }
  // Commands stay on one line each even for --help, as their entries carry no long lines.
  render_section(out, "Commands", commands, width, false);
  render_section(out, "Arguments", arguments, width, long_help);
  render_section(out, "Options", options, width, long_help);
  return out;
}

ParseExit command_line_error(const Definition& def, const CLI::App& app, std::string_view message) {
  // `usage` ends with its own line feed, so the one after it leaves a blank line before the hint.
  return {2, fmt::format("error: {}\n\n{}\nFor more information, try '--help'.\n", message, usage(def, app))};
}

}  // namespace plenrow::cli::commands::detail
