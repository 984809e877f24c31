// The one report a failed run ends with. Several threads may meet a failure
// that ends the run (the command's own thread, a signal handler, the
// terminate handler of a thread that cannot go on); the first to claim the
// report writes it and ends the process, every later one waits for that end.
#pragma once

namespace plenrow {

// True for the first caller in the process, false for every later one.
// Async-signal-safe.
bool claim_final_report() noexcept;

// For a thread that lost the claim: blocks for good while the thread that
// won ends the process. Async-signal-safe.
[[noreturn]] void await_process_end() noexcept;

}  // namespace plenrow
