// Writing a whole buffer to a file descriptor, and keeping the numbers of
// closed standard descriptors from being reused.
#pragma once

#include <cstddef>

namespace plenrow {

// Writes all `size` bytes at `data` to `fd`, finishing short writes (pipes),
// retrying calls interrupted by a signal, and waiting on a non-blocking
// descriptor that is full (a parent's pipe) until it takes more. Returns 0, or
// the errno of the write (or wait) that failed.
int write_fully(int fd, const void* data, std::size_t size);

// Each of standard input, output and error that is closed (a run started with
// 2>&-) is opened on /dev/null the other way round (output and error for
// reading, input for writing): a write to it still fails with EBADF as on a
// closed descriptor, while no file the process opens later takes its number
// and receives log lines or results. Call before any other thread starts.
void hold_standard_descriptors() noexcept;

}  // namespace plenrow
