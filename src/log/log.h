// The process-wide logger: one level for every module, lines on standard error
// in the form "[2024-01-02T03:04:05Z INFO  plenrow::io::reader] message".
// A line is written whole, so lines from worker threads never interleave.
#pragma once

#include <fmt/format.h>

#include <ctime>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace plenrow::log {

// In the order of the --log-level values: error lets least through.
enum class Level { Error = 0, Warn = 1, Info = 2, Debug = 3, Trace = 4 };

// Installs the logger once, before any handler runs. Decides colour from the
// environment and whether standard error is a terminal.
void install(Level level);

bool enabled(Level level);
void write(Level level, std::string_view target, std::string_view message);

// Lines held back instead of written: work done on the worker pool holds its
// lines, and they are released in the order the work would have been done in
// sequence, each with its original time stamp.
class HeldLines {
 public:
  // Writes the held lines in the order they were held, and forgets them;
  // under a hold of the releasing thread they go to that hold instead.
  void release();

 private:
  friend void write(Level, std::string_view, std::string_view);
  struct Line {
    Level level;
    std::string target;
    std::string message;
    std::time_t when;
  };
  std::vector<Line> lines_;
};

// While it lives, the lines this thread writes go into `into`. Holds nest:
// the innermost one takes the lines.
class HoldLines {
 public:
  explicit HoldLines(HeldLines& into);
  ~HoldLines();
  HoldLines(const HoldLines&) = delete;
  HoldLines& operator=(const HoldLines&) = delete;

 private:
  HeldLines* previous_;
};

// Work started early on a thread of its own, with its lines held: take()
// waits for it, writes its lines where the caller stands, as if the work had
// run there and then, and gives its result (or throws, on the caller's
// thread, what it threw). Without a thread to be had the work runs in take()
// itself. Work never taken is waited for on destruction and its lines are
// dropped; the destructor never throws.
template <class T>
class Ahead {
 public:
  explicit Ahead(std::function<T()> work) : work_(std::move(work)) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (...) {
      // No thread: take() runs the work.
    }
  }
  ~Ahead() {
    if (thread_.joinable()) thread_.join();
  }
  Ahead(const Ahead&) = delete;
  Ahead& operator=(const Ahead&) = delete;

  T take() {
    if (thread_.joinable()) {
      thread_.join();
    } else {
      run();
    }
    lines_.release();
    if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
    return std::move(*result_);
  }

 private:
  void run() noexcept {
    HoldLines hold(lines_);
    try {
      result_.emplace(work_());
    } catch (...) {
      thrown_ = std::current_exception();
    }
  }

  std::function<T()> work_;
  HeldLines lines_;
  std::optional<T> result_;
  std::exception_ptr thrown_;
  std::thread thread_;
};

// The environment variables that decide whether lines are coloured; absent
// when unset.
struct ColourEnv {
  std::optional<std::string> no_color;
  std::optional<std::string> clicolor_force;
  std::optional<std::string> clicolor;
  std::optional<std::string> term;
  std::optional<std::string> ci;

  static ColourEnv from_process();
};

// Whether log lines are coloured, given the environment and whether standard
// error is a terminal.
bool decide_colour(const ColourEnv& env, bool stderr_is_terminal);

// One whole log line, line feed included, stamped with `when` (UTC).
std::string format_line(Level level, std::string_view target, std::string_view message, std::time_t when,
                        bool colour);

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Error)) write(Level::Error, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Warn)) write(Level::Warn, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Info)) write(Level::Info, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Debug)) write(Level::Debug, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Trace)) write(Level::Trace, target, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace plenrow::log
