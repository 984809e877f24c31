#include "io/read_fault.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "base/final_report.h"
#include "base/text.h"
#include "base/write_fully.h"
#include "io/atomic_file.h"
#include "parquet/mapped_files.h"

namespace plenrow::io {
namespace {

std::atomic<bool> g_installed{false};
// What SIGBUS did before, for the faults that are not a file's.
struct sigaction g_previous{};

// Only the thread that claimed the report fills these.
char g_path[PATH_MAX];
// The path twice, once as shown (each bad byte may become three), and the
// text around it.
char g_report[4 * PATH_MAX + 256];

// The report of a failed read of the file at `path`, as Error::report()
// writes it (the outer path shown as valid UTF-8, the inner one as it is).
std::size_t format_report(std::string_view path) noexcept {
  std::size_t size = 0;
  auto append = [&](std::string_view text) {
    const std::size_t n = std::min(text.size(), sizeof g_report - size);
    std::memcpy(g_report + size, text.data(), n);
    size += n;
  };
  append("Error: Failed to read parquet file: ");
  size += utf8_lossy_into(path, g_report + size, sizeof g_report - size);
  append("\n\nCaused by:\n    ");
  append(path);
  append(": ");
  append(parquet::kFileChangedWhileRead);
  append("\n");
  return size;
}

[[noreturn]] void end_run_for_file(const void* address) noexcept {
  if (!claim_final_report()) await_process_end();
  discard_pending_files();
  const std::size_t length = parquet::mapped_file_at(address, g_path, sizeof g_path).value_or(0);
  const std::size_t size = format_report(std::string_view(g_path, std::min(length, sizeof g_path)));
  // Nobody is left to tell of a failed write.
  (void)write_fully(STDERR_FILENO, g_report, size);
  ::_exit(1);
}

void on_bus_error(int signal, siginfo_t* info, void*) {
  const int saved_errno = errno;
  // si_code > 0: raised by the kernel for this access, not sent.
  if (info != nullptr && info->si_code > 0 && parquet::mapped_file_at(info->si_addr, nullptr, 0)) {
    end_run_for_file(info->si_addr);
  }
  // A bug: the fault recurs on return, or the sent signal arrives again,
  // under the action it had before.
  ::sigaction(SIGBUS, &g_previous, nullptr);
  if (info == nullptr || info->si_code <= 0) ::raise(signal);
  errno = saved_errno;
}

}  // namespace

void report_read_faults() {
  if (g_installed.exchange(true)) return;
  struct sigaction action{};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &g_previous);
}

}  // namespace plenrow::io
