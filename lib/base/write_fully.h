// Writing a whole buffer to a file descriptor.
#pragma once

#include <cstddef>

namespace plenrow {

// Writes all `size` bytes at `data` to `fd`, finishing short writes (pipes),
// retrying calls interrupted by a signal, and waiting on a non-blocking
// descriptor that is full (a parent's pipe) until it takes more. Returns 0, or
// the errno of the write (or wait) that failed.
int write_fully(int fd, const void* data, std::size_t size);

}  // namespace plenrow
