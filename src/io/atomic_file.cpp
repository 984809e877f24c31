#include "io/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "base/text.h"
#include "base/write_fully.h"

namespace plenrow::io {

std::string os_error_text(int errno_value) {
  return fmt::format("{} (os error {})", std::strerror(errno_value), errno_value);
}

namespace {

// The folder part of `path` with its trailing slash; empty for a bare name.
std::string folder_prefix(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// What a link points to; relative links are relative to the link's folder.
Result<std::string> link_destination(const std::string& link, std::size_t size_hint) {
  std::string text(size_hint + 1, '\0');
  for (;;) {
    ssize_t n = ::readlink(link.c_str(), text.data(), text.size());
    if (n < 0) return fail(os_error_text(errno));
    if (static_cast<std::size_t>(n) < text.size()) {
      text.resize(static_cast<std::size_t>(n));
      break;
    }
    text.resize(text.size() * 2);
  }
  return text.starts_with('/') ? text : folder_prefix(link) + text;
}

// The path a link chain ends on; a dangling chain ends on the path that
// does not exist yet, where the new file belongs.
Result<std::string> follow_links(std::string path) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    PLENROW_ASSIGN_OR_RETURN(path, link_destination(path, static_cast<std::size_t>(st.st_size)));
  }
  return fail(os_error_text(ELOOP));
}

// A new empty file beside `final_path` with a short name, so that any name
// the file system accepts for the target leaves room for it. `mode` < 0: the
// permissions a new file gets; otherwise exactly these permission bits, never
// wider for a moment than the umask and `mode` allow.
Result<std::string> create_temp_beside(const std::string& final_path, int mode) {
  const std::string folder = folder_prefix(final_path);
  const mode_t create_mode = mode < 0 ? 0666 : static_cast<mode_t>(mode);
  std::random_device rd;
  std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^ static_cast<std::uint64_t>(::getpid()));
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string temp = fmt::format("{}.plenrow-{:016x}", folder, gen());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(os_error_text(errno));
    }
    int err = 0;
    if (mode >= 0 && ::fchmod(fd, create_mode) != 0) {
      // Some file systems have no permission bits to set; what they show
      // must still be no wider than the file being replaced.
      err = errno;
      struct stat st{};
      if (::fstat(fd, &st) == 0 && (st.st_mode & 0777 & ~create_mode) == 0) err = 0;
    }
    ::close(fd);
    if (err != 0) {
      ::unlink(temp.c_str());
      return fail(os_error_text(err));
    }
    return temp;
  }
  return fail(os_error_text(EEXIST));
}

// Flushes what was written to `path` to the disk. EINVAL: the file system
// offers no such flush, and there is nothing more to do.
Status sync_to_disk(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  int err = ::fsync(fd) != 0 && errno != EINVAL ? errno : 0;
  ::close(fd);
  if (err != 0) return fail(os_error_text(err));
  return {};
}

}  // namespace

Result<PendingFile> PendingFile::create(std::string target) {
  struct stat st{};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(os_error_text(errno));
    // Nothing there yet, or a link to nothing: the new file goes where the
    // links end.
    PLENROW_ASSIGN_OR_RETURN(std::string final_path, follow_links(target));
    PLENROW_ASSIGN_OR_RETURN(std::string temp, create_temp_beside(final_path, -1));
    return PendingFile(std::move(target), std::move(final_path), std::move(temp), false);
  }
  if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) {
    std::string direct = target;
    return PendingFile(std::move(target), direct, direct, true);
  }
  PLENROW_ASSIGN_OR_RETURN(std::string final_path, follow_links(target));
  struct stat final_st{};
  if (::lstat(final_path.c_str(), &final_st) != 0 || final_st.st_dev != st.st_dev || final_st.st_ino != st.st_ino) {
    // A link the file system resolves on its own terms (such as a process's
    // open file): no path to rename over, so the file is written in place.
    std::string direct = target;
    return PendingFile(std::move(target), direct, direct, true);
  }
  PLENROW_ASSIGN_OR_RETURN(std::string temp, create_temp_beside(final_path, static_cast<int>(st.st_mode & 0777)));
  return PendingFile(std::move(target), std::move(final_path), std::move(temp), false);
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)),
      final_path_(std::move(other.final_path_)),
      write_path_(std::move(other.write_path_)),
      done_(other.done_) {
  other.done_ = true;
}

PendingFile::~PendingFile() {
  if (!done_) ::unlink(write_path_.c_str());
}

Status PendingFile::commit() {
  if (done_) return {};
  // The data reaches the disk before the name does, and the name before the
  // call returns: a crash leaves the old file or the whole new one.
  PLENROW_TRY(sync_to_disk(write_path_, O_RDONLY));
  if (::rename(write_path_.c_str(), final_path_.c_str()) != 0) return fail(os_error_text(errno));
  done_ = true;
  const std::string folder = folder_prefix(final_path_);
  return sync_to_disk(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
}

Status write_file_atomically(const std::string& path, std::string_view content) {
  PLENROW_ASSIGN_OR_RETURN(auto pending, PendingFile::create(path));
  int fd = ::open(pending.write_path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  if (int e = write_fully(fd, content.data(), content.size()); e != 0) {
    ::close(fd);
    return fail(os_error_text(e));
  }
  if (::close(fd) != 0) return fail(os_error_text(errno));
  return pending.commit();
}

Status write_output_file(const std::string& path, std::string_view content) {
  return with_context(write_file_atomically(path, content),
                      [&] { return fmt::format("Failed to write {}", utf8_lossy(path)); });
}

}  // namespace plenrow::io
