#include "cli/commands/command_tree.h"

#include <fmt/format.h>

#include "cli/commands/value_check.h"

namespace plenrow::cli::commands::detail {
namespace {

// Set by the build from the project's version.
constexpr std::string_view kVersion = PLENROW_VERSION;

void add_option(Definition& def, CLI::App& app, const OptionSpec& spec) {
  const std::string short_part = spec.short_name != 0 ? fmt::format("-{},", spec.short_name) : std::string();
  CLI::Option* opt = nullptr;
  switch (spec.shape) {
    case Shape::Named:
      if (spec.kind == Kind::Flag) {
        // A flag takes no value. CLI11 takes "--flag=true" as the plain flag
        // unless the flag has a value of its own; with one that no command
        // line can hold (a NUL byte) and overrides disabled, every attached
        // value is refused.
        const std::string names = short_part + "--" + long_name(spec.id) + "{" + std::string(1, '\0') + "}";
        opt = app.add_flag(names, spec.help);
        opt->disable_flag_override();
      } else {
        opt = app.add_option(short_part + "--" + long_name(spec.id), CLI::callback_t(), spec.help);
      }
      break;
    case Shape::Positional:
      opt = app.add_option(value_name_of(spec), CLI::callback_t(), spec.help);
      break;
    case Shape::PositionalList:
      opt = app.add_option(value_name_of(spec), CLI::callback_t(), spec.help);
      opt->expected(1, CLI::detail::expected_max_vector_size);
      opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
      opt->allow_extra_args();
      break;
  }
  if (spec.required) opt->required();
  if (!spec.env.empty()) opt->envname(spec.env);
  if (spec.kind != Kind::Flag) {
    const Kind kind = spec.kind;
    opt->check(CLI::Validator([kind](std::string& text) { return refusal(kind, text); }, std::string()));
  }
  def.options.emplace(opt, spec);
}

CLI::App* add_command(Definition& def, CLI::App& parent, const CommandSpec& spec) {
  CLI::App* app = parent.add_subcommand(spec.name, spec.about);
  // Global options are defined on the root; letting unknown options fall
  // through to the parent accepts them after the command name too.
  app->fallthrough();
  for (const auto& option : spec.options) add_option(def, *app, option);
  def.apps[app] = {spec.about, spec.long_body, def.apps[&parent].path + " " + spec.name};
  return app;
}

// -V and --version on the root alone. Commands hand the options they do not
// know to the root (that is how global options work after a command name), so
// the flag sits in a nameless group of the root that entering a command
// disables: from then on the root does not know it either, and it is refused
// as any unknown option is. Its callback runs before every other one, as the
// parser's own version flag would.
CLI::App* add_version_flag(CLI::App& root) {
  CLI::App* group = root.add_option_group("");
  group->set_help_flag();
  group->set_help_all_flag();
  group->add_flag_callback(
      "-V,--version", [] { throw CLI::CallForVersion("plenrow " + std::string(kVersion), 0); },
      std::string(kVersionHelp));
  group->parse_complete_callback([] {});
  return group;
}

}  // namespace

std::unique_ptr<Definition> build_command() {
  auto def = std::make_unique<Definition>();
  def->root = std::make_unique<CLI::App>(std::string(kAbout), "plenrow");
  CLI::App& root = *def->root;
  // -h gives the short help, --help the long one; subcommands created later
  // inherit both.
  root.set_help_flag("-h", std::string(kShortHelp));
  root.set_help_all_flag("--help", std::string(kLongHelp));
  CLI::App* version = add_version_flag(root);
  root.require_subcommand(1);
  def->apps[&root] = {std::string(kAbout), "", "plenrow"};
  for (const auto& option : global_options()) add_option(*def, root, option);

  for (const auto& command : commands()) {
    CLI::App* app = add_command(*def, root, command);
    // Past a command name the version flag is an unknown option.
    app->preparse_callback([version](std::size_t) { version->disabled(); });
    if (command.name == "analyze") {
      def->analyze = app;
      app->require_subcommand(1);
      Definition* d = def.get();
      app->preparse_callback([d, version](std::size_t remaining) {
        version->disabled();
        d->arguments_after_analyze = remaining;
      });
      for (const auto& analysis : analyses()) add_command(*def, *app, analysis);
    }
  }
  return def;
}

}  // namespace plenrow::cli::commands::detail
