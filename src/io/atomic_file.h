// Output files that appear whole or not at all: the content is written to a
// temporary file in the target's folder, flushed to disk and renamed over the
// target only once it is complete, so neither a failed write nor a crash of
// the system destroys an earlier good file.
//
// The target is the file a path finally names: a symbolic link is followed
// (to its last link), and the link stays. A regular file keeps its permission
// bits; a new one gets what the umask allows.
//
// Anything else is written in place, never renamed over or truncated: the
// bytes go where writing to it would send them.
// - A name for one of this process's descriptors (/dev/stdout, /dev/stderr,
//   /dev/stdin, /dev/fd/N, /proc/self/fd/N, /proc/thread-self/fd/N,
//   /proc/<own pid>/fd/N), given or reached through links: the descriptor
//   itself, so an append-mode log keeps appending and a pipe or terminal
//   simply receives the bytes. A descriptor that is not open for writing is
//   an error.
// - Any other link that only the kernel can follow (another process's
//   /proc/<pid>/fd/N): opened afresh in append mode, since a new opening of
//   a regular file would start writing over its first bytes.
// - A device or FIFO: opened as it is.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace plenrow::io {

// Where the content of one output file goes until it is committed: an open
// descriptor, on a temporary file or on the target written in place. The
// descriptor is closed, and a temporary file removed, on destruction unless
// committed.
class PendingFile {
 public:
  // Fails when the target is a directory, when its folder does not allow a
  // new file, when links loop or when a target written in place cannot be
  // opened for writing; the error is the operating system's message. Fails
  // too when 64 temporary files are already pending: each is registered for
  // discard_pending_files before it exists.
  static Result<PendingFile> create(std::string target);

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  ~PendingFile();

  // The descriptor to write the content through, from where it stands. It
  // stays the pending file's: commit() closes it.
  int descriptor() const { return fd_; }
  // The file behind the descriptor: the temporary file, or the target when
  // it is written in place.
  const std::string& write_path() const { return write_path_; }
  // The path as given.
  const std::string& target() const { return target_; }

  // Flushes the temporary file to disk, renames it over the target and
  // flushes the folder; closes a target written in place.
  Status commit();

 private:
  PendingFile(std::string target, std::string final_path, std::string write_path, int fd, bool in_place,
              int slot = -1)
      : target_(std::move(target)), final_path_(std::move(final_path)), write_path_(std::move(write_path)), fd_(fd),
        in_place_(in_place), slot_(slot) {}

  std::string target_;
  std::string final_path_;  // the target with its links followed
  std::string write_path_;
  int fd_;
  bool in_place_;
  int slot_;  // where discard_pending_files finds the temporary file
  bool done_ = false;
};

// Removes the temporary file of every pending file, for a run that ends at
// once, with no destructor to run; never blocks, never allocates, and may
// interrupt any thread anywhere (async-signal-safe). A pending file created
// on another thread from then on fails and leaves nothing.
void discard_pending_files() noexcept;

// Writes `content` to `path` through a pending file. The error is the
// operating system's message for the step that failed.
Status write_file_atomically(const std::string& path, std::string_view content);

// The same, with the error under "Failed to write {path}" (the path shown as
// valid UTF-8): for commands whose failed save ends the run.
Status write_output_file(const std::string& path, std::string_view content);

// The operating system's message for `errno_value`, as "<text> (os error N)".
std::string os_error_text(int errno_value);

}  // namespace plenrow::io
