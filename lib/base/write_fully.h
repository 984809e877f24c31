// Writing a whole buffer to a file descriptor.
#pragma once

#include <cstddef>

namespace plenrow {

// Writes all `size` bytes at `data` to `fd`, finishing short writes (pipes)
// and retrying calls interrupted by a signal. Returns 0, or the errno of the
// write that failed.
int write_fully(int fd, const void* data, std::size_t size);

}  // namespace plenrow
