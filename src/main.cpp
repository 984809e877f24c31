#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/startup.h"
#include "io/read_fault.h"

int main(int argc, char** argv) {
  plenrow::io::report_read_faults();
  // A closed pipe on standard output is reported as a failed write, not by
  // dying of the signal.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return plenrow::cli::run(args);
  } catch (const std::bad_alloc&) {
    plenrow::write_out_of_memory_report(stderr, "reading the command line");
    return 1;
  }
}
