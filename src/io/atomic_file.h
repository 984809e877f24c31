// Output files that appear whole or not at all: the content is written to a
// temporary file in the target's folder, flushed to disk and renamed over the
// target only once it is complete, so neither a failed write nor a crash of
// the system destroys an earlier good file.
//
// The target is the file a path finally names: a symbolic link is followed
// (to its last link), and the link stays. A target that exists and is not a
// regular file (a device, a FIFO) is written directly, since renaming over it
// would replace the device rather than feed it. A regular file keeps its
// permission bits; a new one gets what the umask allows.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace plenrow::io {

// Where the content of one output file goes until it is committed.
// A temporary file is removed on destruction unless committed.
class PendingFile {
 public:
  // Fails when the target is a directory, when its folder does not allow a
  // new file or when links loop; the error is the operating system's message.
  static Result<PendingFile> create(std::string target);

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  ~PendingFile();

  // The path to write the content to: the temporary file, already created
  // empty, or the target itself when it is written directly.
  const std::string& write_path() const { return write_path_; }
  // The path as given.
  const std::string& target() const { return target_; }

  // Flushes the written file to disk, renames it over the target and flushes
  // the folder. Nothing to do for a target written directly.
  Status commit();

 private:
  PendingFile(std::string target, std::string final_path, std::string write_path, bool direct)
      : target_(std::move(target)), final_path_(std::move(final_path)), write_path_(std::move(write_path)),
        done_(direct) {}

  std::string target_;
  std::string final_path_;  // the target with its links followed
  std::string write_path_;
  bool done_;
};

// Writes `content` to `path` through a pending file. The error is the
// operating system's message for the step that failed.
Status write_file_atomically(const std::string& path, std::string_view content);

// The same, with the error under "Failed to write {path}" (the path shown as
// valid UTF-8): for commands whose failed save ends the run.
Status write_output_file(const std::string& path, std::string_view content);

// The operating system's message for `errno_value`, as "<text> (os error N)".
std::string os_error_text(int errno_value);

}  // namespace plenrow::io
