// Where a Parquet file's bytes go: a file on disk or a growing byte buffer.
// The writer appends only, and asks for the position to record offsets.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace plenrow::parquet {

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual Status write(std::span<const uint8_t> bytes) = 0;
  // Bytes written so far.
  virtual int64_t position() const = 0;
  // Flushes what is buffered and releases the target. Later writes fail.
  virtual Status close() = 0;
};

// A file created (or truncated) at `path`, or an open descriptor, written
// through a buffer. A file the stream opened is closed when the stream is
// destroyed, whether or not close() was called.
class FileOutputStream final : public OutputStream {
 public:
  // The error names the path and carries the operating system's message.
  static Result<std::unique_ptr<FileOutputStream>> open(const std::string& path);
  // Writes through `fd` from where it stands, which stays the caller's to
  // close: close() flushes the buffer and leaves the descriptor open. Errors
  // name the file as `name`.
  static std::unique_ptr<FileOutputStream> over_descriptor(int fd, std::string name);
  ~FileOutputStream() override;

  Status write(std::span<const uint8_t> bytes) override;
  int64_t position() const override { return position_; }
  Status close() override;

 private:
  FileOutputStream(int fd, std::string path, bool owns_fd) : fd_(fd), path_(std::move(path)), owns_fd_(owns_fd) {}
  Status flush();

  int fd_;
  std::string path_;
  bool owns_fd_;
  std::vector<uint8_t> buffer_;
  int64_t position_ = 0;
};

// Bytes kept in memory; take them with `bytes()` after closing.
class BufferOutputStream final : public OutputStream {
 public:
  Status write(std::span<const uint8_t> bytes) override;
  int64_t position() const override { return static_cast<int64_t>(bytes_.size()); }
  Status close() override {
    closed_ = true;
    return {};
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  bool closed_ = false;
};

}  // namespace plenrow::parquet
