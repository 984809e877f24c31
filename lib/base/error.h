// The one error value of the system: a message and a chain of causes, outermost
// first. Operations return Result<T>; no exception crosses a module boundary.
// Each layer adds its context on the way up, so the report reads from the
// step that failed down to the underlying cause.
#pragma once

#include <concepts>
#include <expected>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace plenrow {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, std::vector<std::string> causes)
      : message_(std::move(message)), causes_(std::move(causes)) {}

  const std::string& message() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }

  // This error placed under a new outer message: the old message becomes the
  // first cause.
  Error context(std::string outer) &&;
  Error context(std::string outer) const&;

  // The report printed when a run fails: "Error: " + message, then, if there
  // are causes, an empty line, "Caused by:" and the causes (one indented by
  // four blanks; several numbered from 0 in five columns). Ends with a line feed.
  std::string report() const;

  // Message and causes joined by ": ", for one-line log messages.
  std::string chain_text() const;

 private:
  std::string message_;
  std::vector<std::string> causes_;
};

template <class T = void>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// Adds an outer context to a failed result; a success passes through untouched.
// `make_message` is called only on failure.
template <class T, class F>
Result<T> with_context(Result<T>&& result, F&& make_message) {
  if (result) return std::move(result);
  return std::unexpected<Error>(std::move(result.error()).context(std::string(make_message())));
}

// The error of an allocation that failed while `step` was under way ("loading
// bef data from data/bef"): "Out of memory while {step}", with the cause that
// the system could not provide more memory.
Error out_of_memory(std::string_view step);
// out_of_memory(step).report() written to the descriptor `fd` without
// allocating: for where not even the report could be made.
void write_out_of_memory_report(int fd, std::string_view step) noexcept;
// The same for the step current_step() names, still without allocating.
void write_out_of_memory_report(int fd) noexcept;

// The error of a thread that could not be started while `step` was under
// way: "Could not start a thread while {step}", with the system's reason.
Error no_thread(std::string_view step, std::string_view reason);

// Whether an exception says that a thread could not be started: the
// standard library's resource error.
bool is_thread_failure(const std::exception& e);

namespace detail {

// A step under way; on the thread that runs the command it is also the step a
// last-resort report names (current_step).
class StepScope {
 public:
  explicit StepScope(std::string step);
  ~StepScope();
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;
  const std::string& text() const { return step_; }

 private:
  std::string step_;
  bool recorded_ = false;
};

}  // namespace detail

// Makes the calling thread the one whose steps current_step() names.
void name_steps_of_this_thread();

// The innermost step under way on that thread, for a report made where
// nothing else can be asked (a thread of a library that cannot start);
// "running the command" when no step is known or it cannot be read now.
std::string current_step();

// Runs `work`, a step of a command that returns a Result, so that an
// allocation failing in it, or a thread it cannot start, ends the step with
// out_of_memory or no_thread naming it instead of escaping as an exception.
// `step` is the step's text, or what makes it.
template <class Step, class Work>
auto guard_step(Step&& step, Work&& work) -> std::invoke_result_t<Work> {
  std::string text;
  if constexpr (std::is_invocable_v<Step>) {
    text = std::string(step());
  } else {
    text = std::string(step);
  }
  detail::StepScope scope(std::move(text));
  try {
    return std::forward<Work>(work)();
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory(scope.text()));
  } catch (const std::exception& e) {
    if (!is_thread_failure(e)) throw;
    return std::unexpected(no_thread(scope.text(), e.what()));
  }
}

}  // namespace plenrow

#define PLENROW_CONCAT_INNER(a, b) a##b
#define PLENROW_CONCAT(a, b) PLENROW_CONCAT_INNER(a, b)

// Evaluates a Result-returning expression and returns its error, if any.
#define PLENROW_TRY(expr)                                                      \
  do {                                                                         \
    auto&& plenrow_try_result_ = (expr);                                       \
    if (!plenrow_try_result_)                                                  \
      return std::unexpected<::plenrow::Error>(std::move(plenrow_try_result_).error()); \
  } while (0)

// Evaluates a Result-returning expression; on error returns it, else binds the
// value to `lhs` (which may be a declaration: `auto x`, `const auto& y`).
#define PLENROW_ASSIGN_OR_RETURN(lhs, expr) \
  PLENROW_ASSIGN_OR_RETURN_IMPL(PLENROW_CONCAT(plenrow_result_, __LINE__), lhs, expr)
#define PLENROW_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr)                        \
  auto tmp = (expr);                                                         \
  if (!tmp) return std::unexpected<::plenrow::Error>(std::move(tmp).error()); \
  lhs = std::move(*tmp)
