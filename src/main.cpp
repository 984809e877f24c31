#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cli/startup.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output is reported as a failed write, not by
  // dying of the signal.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return plenrow::cli::run(args);
  } catch (const std::bad_alloc&) {
    static constexpr char kReport[] =
        "Error: Out of memory while reading the command line\n\nCaused by:\n"
        "    the system could not provide more memory (memory allocation failed)\n";
    std::fwrite(kReport, 1, sizeof kReport - 1, stderr);
    return 1;
  }
}
