// Console text of the commands: styling decided once per process, results on
// standard output whose failed write is an error, diagnostics on standard
// error whose failed write costs nothing but the text, and the framed section
// header.
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "base/error.h"

namespace plenrow::cli::console {

enum class Colour { Blue, White, Yellow, Green, Red, Cyan, BrightGreen };

// Whether console text is styled, decided once from the environment and
// standard output: styled when CLICOLOR_FORCE is set to anything but "0";
// otherwise plain when NO_COLOR is set; otherwise styled when CLICOLOR is
// unset or not "0" and standard output is a terminal.
bool styling_enabled();

// The decision itself, for any environment; `getenv` returns null for an
// unset variable.
bool decide_styling(const char* clicolor_force, const char* no_color, const char* clicolor, bool stdout_is_terminal);

// `text` in the colour (bold if asked), or unchanged when styling is off.
std::string paint(std::string_view text, Colour colour, bool bold = false);

// Writes all of `text` as results; a failed write gives "Failed to write to
// stdout: {reason}".
Status write_out(std::string_view text);
// Writes `text` as a diagnostic, like a log line: a standard error that
// cannot be written loses the text, and the command goes on.
void write_err(std::string_view text);

template <class... Args>
Status print_out(fmt::format_string<Args...> f, Args&&... args) {
  return write_out(fmt::format(f, std::forward<Args>(args)...));
}

// Prints on standard output and, when `copy` is not null, appends everything
// printed to it (the text an --output file receives).
class Printer {
 public:
  explicit Printer(std::string* copy) : copy_(copy) {}
  Status operator()(std::string_view text) {
    PLENROW_TRY(write_out(text));
    if (copy_ != nullptr) copy_->append(text);
    return {};
  }

 private:
  std::string* copy_;
};

// An empty line, 40 "-" in blue, the title in bold white, 40 "-" in blue,
// on standard error (write_err).
void print_section_header(std::string_view title);

}  // namespace plenrow::cli::console
