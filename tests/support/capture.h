// Captures what the code under test writes to standard error (log lines and
// status lines) or standard output while the object lives.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace plenrow::testing {

class StreamCapture {
 public:
  explicit StreamCapture(int fd) : fd_(fd) {
    std::fflush(nullptr);
    file_ = std::tmpfile();
    saved_ = ::dup(fd_);
    ::dup2(::fileno(file_), fd_);
  }
  ~StreamCapture() {
    restore();
    if (file_ != nullptr) std::fclose(file_);
  }
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;

  // Everything written so far; stops the capture.
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
    return out;
  }

  // The lines, log lines without their time stamp: "INFO  target] message".
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::istringstream in(text());
    std::string line;
    while (std::getline(in, line)) {
      if (line.starts_with("[") && line.find(' ') != std::string::npos) line = line.substr(line.find(' ') + 1);
      out.push_back(line);
    }
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(nullptr);
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
  }

  int fd_;
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

class StderrCapture : public StreamCapture {
 public:
  StderrCapture() : StreamCapture(STDERR_FILENO) {}
};

class StdoutCapture : public StreamCapture {
 public:
  StdoutCapture() : StreamCapture(STDOUT_FILENO) {}
};

// Whether some line contains `needle`.
inline bool has_line_containing(const std::vector<std::string>& lines, const std::string& needle) {
  for (const auto& line : lines)
    if (line.find(needle) != std::string::npos) return true;
  return false;
}

}  // namespace plenrow::testing
