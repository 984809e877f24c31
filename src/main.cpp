#include <unistd.h>

#include <csignal>
#include <new>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/final_report.h"
#include "base/write_fully.h"
#include "cli/startup.h"
#include "io/read_fault.h"

int main(int argc, char** argv) {
  // Before any file is opened: a file given the number of a closed standard
  // output or error would receive the results or the log lines.
  plenrow::hold_standard_descriptors();
  plenrow::io::report_read_faults();
  // A closed pipe on standard output is reported as a failed write, not by
  // dying of the signal.
  std::signal(SIGPIPE, SIG_IGN);
  // Before anything allocates: what a noexcept function of a library meets
  // while the command line is read must end the run with a report too.
  plenrow::cli::report_uncaught_resource_failures();
  try {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return plenrow::cli::run(args);
  } catch (const std::bad_alloc&) {
    if (!plenrow::claim_final_report()) plenrow::await_process_end();
    plenrow::write_out_of_memory_report(STDERR_FILENO, "reading the command line");
    return 1;
  }
}
