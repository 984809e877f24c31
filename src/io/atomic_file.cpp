#include "io/atomic_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <utility>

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

// `path` without empty and "." components, so that "/dev//fd/./1" reads as
// "/dev/fd/1". ".." stays: what it means depends on the links before it.
std::string tidy(std::string_view path) {
  std::string out = path.starts_with('/') ? "/" : "";
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
  }
  return out;
}

// A descriptor number as the kernel spells it in /proc: digits, no leading zero.
std::optional<int> descriptor_number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// The descriptor of this process that `path` names, if it is one of the
// names the system gives them.
std::optional<int> own_descriptor(const std::string& path) {
  if (path.ends_with('/')) return std::nullopt;
  const std::string name = tidy(path);
  if (name == "/dev/stdin") return STDIN_FILENO;
  if (name == "/dev/stdout") return STDOUT_FILENO;
  if (name == "/dev/stderr") return STDERR_FILENO;
  const std::string own_pid = fmt::format("/proc/{}/fd/", ::getpid());
  for (std::string_view folder : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
                                  std::string_view("/proc/thread-self/fd/"), std::string_view(own_pid)}) {
    if (name.starts_with(folder)) return descriptor_number(std::string_view(name).substr(folder.size()));
  }
  return std::nullopt;
}

// Whether the link `path` lives in /proc, where a link's text (a file that
// may be deleted, "pipe:[…]") is no path to follow or rename over.
Result<bool> is_kernel_link(const std::string& path) {
  const std::string folder = folder_prefix(path);
  struct statfs fs{};
  if (::statfs(folder.empty() ? "." : folder.c_str(), &fs) != 0) return fail(os_error_text(errno));
  return fs.f_type == PROC_SUPER_MAGIC;
}

// Where the content of a target goes.
struct Destination {
  enum class Kind {
    Replace,     // a regular file, or a new one, at `path`
    Descriptor,  // this process's descriptor `descriptor`
    InPlace,     // the node at `path`, opened for writing as it is
  };
  Kind kind;
  std::string path;
  int mode = -1;       // Replace: the permission bits to keep; -1 for a new file
  int descriptor = -1;
  bool append = false;  // InPlace: opened in append mode
};

// Follows the links of `path` one at a time, stopping at the first name
// that says where the bytes must go. A dangling chain ends on the path that
// does not exist yet, where the new file belongs.
Result<Destination> locate(std::string path) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    if (auto fd = own_descriptor(path)) return Destination{Destination::Kind::Descriptor, path, -1, *fd};
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return fail(os_error_text(errno));
      return Destination{Destination::Kind::Replace, path};
    }
    if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
    if (S_ISREG(st.st_mode)) {
      return Destination{Destination::Kind::Replace, path, static_cast<int>(st.st_mode & 0777)};
    }
    if (!S_ISLNK(st.st_mode)) return Destination{Destination::Kind::InPlace, path};
    PLENROW_ASSIGN_OR_RETURN(bool kernel_link, is_kernel_link(path));
    if (kernel_link) return Destination{Destination::Kind::InPlace, path, -1, -1, true};
    if (hops == kMaxLinks) break;
    PLENROW_ASSIGN_OR_RETURN(path, link_destination(path, static_cast<std::size_t>(st.st_size)));
  }
  return fail(os_error_text(ELOOP));
}

// `fd` moved above the standard three, should it have taken the number of
// one that was closed when the process started: log lines and results are
// written to those numbers, and must not land in an output file. -1 with
// errno when it cannot be moved (`fd` is closed then).
int above_standard_descriptors(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int err = errno;
  ::close(fd);
  errno = err;
  return moved;
}

// A descriptor of its own on this process's descriptor `n`, sharing its
// position and flags; refused unless `n` is open for writing.
Result<int> copy_descriptor(int n) {
  const int flags = ::fcntl(n, F_GETFL);
  if (flags < 0) return fail(os_error_text(errno));
  if ((flags & O_ACCMODE) == O_RDONLY || (flags & O_PATH) != 0) return fail(os_error_text(EBADF));
  // Above the standard three, should one of them be closed.
  const int fd = ::fcntl(n, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return fail(os_error_text(errno));
  return fd;
}

// The temporary files not yet committed or removed, for a run that must end
// at once (discard_pending_files), which may interrupt any thread anywhere:
// so no lock, and each name a copy of its own that only its pending file
// frees. A slot holds the copy's address, with kOpening set while the file
// may be in the making.
constexpr std::size_t kPendingSlots = 64;
constexpr std::uintptr_t kOpening = 1;
std::array<std::atomic<std::uintptr_t>, kPendingSlots> g_pending{};
// How many discards have begun; never falls, since each ends the run. The
// two sides meet Dekker-style (each writes its word, then reads the other's,
// all seq_cst): a creator that finds no discard begun is seen by every
// discard, and a copy is freed only while no discard may be reading it.
std::atomic<int> g_discarding{0};

bool ending() noexcept { return g_discarding.load(std::memory_order_seq_cst) != 0; }

// The slot that now holds a copy of `path`, marked as opening; -1 when none
// is free.
int remember_temp(const std::string& path) {
  std::unique_ptr<char[]> copy(new char[path.size() + 1]);
  std::memcpy(copy.get(), path.c_str(), path.size() + 1);
  const auto word = reinterpret_cast<std::uintptr_t>(copy.get());
  for (std::size_t i = 0; i < kPendingSlots; ++i) {
    std::uintptr_t expected = 0;
    if (g_pending[i].compare_exchange_strong(expected, word | kOpening, std::memory_order_seq_cst)) {
      copy.release();
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The file exists: a discard may remove it without waiting.
void opened_temp(int slot) noexcept {
  g_pending[static_cast<std::size_t>(slot)].fetch_and(~kOpening, std::memory_order_seq_cst);
}

void forget_temp(int slot) noexcept {
  const std::uintptr_t word = g_pending[static_cast<std::size_t>(slot)].exchange(0, std::memory_order_seq_cst);
  // A discard under way may be reading it; the run is ending, so it stays.
  if (!ending()) delete[] reinterpret_cast<char*>(word & ~kOpening);
}

// Waits, a few seconds at most, for a file still in the making on another
// thread to exist or to be given up. The bound is for the thread that was
// making it being this one, interrupted: that file will never be made.
std::uintptr_t settled(const std::atomic<std::uintptr_t>& slot) noexcept {
  std::uintptr_t word = slot.load(std::memory_order_seq_cst);
  for (int waited_ms = 0; (word & kOpening) != 0 && waited_ms < 2000; ++waited_ms) {
    ::poll(nullptr, 0, 1);
    word = slot.load(std::memory_order_seq_cst);
  }
  return word & ~kOpening;
}

// A temporary file made for a pending file: its name, descriptor and slot.
struct TempFile {
  std::string path;
  int fd;
  int slot;
};

// A new empty file beside `final_path` with a short name, so that any name
// the file system accepts for the target leaves room for it, open for
// writing and registered as pending. `mode` < 0: the permissions a new file
// gets; otherwise exactly these permission bits, never wider for a moment
// than the umask and `mode` allow.
Result<TempFile> create_temp_beside(const std::string& final_path, int mode) {
  const std::string folder = folder_prefix(final_path);
  const mode_t create_mode = mode < 0 ? 0666 : static_cast<mode_t>(mode);
  std::random_device rd;
  std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^ static_cast<std::uint64_t>(::getpid()));
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string temp = fmt::format("{}.plenrow-{:016x}", folder, gen());
    // Registered before it exists, so that a run ended at any moment from
    // here on removes it; and not made at all once the run is ending.
    const int slot = remember_temp(temp);
    if (slot < 0) {
      return fail(fmt::format("too many output files pending at once (at most {})", kPendingSlots));
    }
    if (ending()) {
      forget_temp(slot);
      return fail(os_error_text(ECANCELED));
    }
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd < 0) {
      const int err = errno;
      forget_temp(slot);
      if (err == EEXIST) continue;
      return fail(os_error_text(err));
    }
    opened_temp(slot);
    if (fd = above_standard_descriptors(fd); fd < 0) {
      const int err = errno;
      ::unlink(temp.c_str());
      forget_temp(slot);
      return fail(os_error_text(err));
    }
    int err = 0;
    if (mode >= 0 && ::fchmod(fd, create_mode) != 0) {
      // Some file systems have no permission bits to set; what they show
      // must still be no wider than the file being replaced.
      err = errno;
      struct stat st{};
      if (::fstat(fd, &st) == 0 && (st.st_mode & 0777 & ~create_mode) == 0) err = 0;
    }
    if (err != 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      forget_temp(slot);
      return fail(os_error_text(err));
    }
    return TempFile{std::move(temp), fd, slot};
  }
  return fail(os_error_text(EEXIST));
}

// Flushes what was written through `fd` to the disk. EINVAL: the file system
// offers no such flush, and there is nothing more to do.
Status sync_fd(int fd) {
  if (::fsync(fd) != 0 && errno != EINVAL) return fail(os_error_text(errno));
  return {};
}

Status sync_folder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  Status synced = sync_fd(fd);
  ::close(fd);
  return synced;
}

}  // namespace

void discard_pending_files() noexcept {
  // From here on no copy is freed (forget_temp), so every name read below
  // stays valid, and no temporary file is begun.
  g_discarding.fetch_add(1, std::memory_order_seq_cst);
  for (const auto& slot : g_pending) {
    if (const std::uintptr_t word = settled(slot)) ::unlink(reinterpret_cast<const char*>(word));
  }
}

Result<PendingFile> PendingFile::create(std::string target) {
  PLENROW_ASSIGN_OR_RETURN(Destination to, locate(target));
  switch (to.kind) {
    case Destination::Kind::Descriptor: {
      PLENROW_ASSIGN_OR_RETURN(int fd, copy_descriptor(to.descriptor));
      return PendingFile(std::move(target), to.path, to.path, fd, true);
    }
    case Destination::Kind::InPlace: {
      // Never O_TRUNC: what is there is not this run's to destroy.
      const int fd = above_standard_descriptors(
          ::open(to.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (to.append ? O_APPEND : 0)));
      if (fd < 0) return fail(os_error_text(errno));
      return PendingFile(std::move(target), to.path, to.path, fd, true);
    }
    case Destination::Kind::Replace: break;
  }
  PLENROW_ASSIGN_OR_RETURN(TempFile temp, create_temp_beside(to.path, to.mode));
  return PendingFile(std::move(target), std::move(to.path), std::move(temp.path), temp.fd, false, temp.slot);
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)),
      final_path_(std::move(other.final_path_)),
      write_path_(std::move(other.write_path_)),
      fd_(other.fd_),
      in_place_(other.in_place_),
      slot_(other.slot_),
      done_(other.done_) {
  other.fd_ = -1;
  other.done_ = true;
}

PendingFile::~PendingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!done_ && !in_place_) {
    ::unlink(write_path_.c_str());
    forget_temp(slot_);
  }
}

Status PendingFile::commit() {
  if (done_) return {};
  const int fd = std::exchange(fd_, -1);
  if (in_place_) {
    done_ = true;
    if (::close(fd) != 0) return fail(os_error_text(errno));
    return {};
  }
  // The data reaches the disk before the name does, and the name before the
  // call returns: a crash leaves the old file or the whole new one.
  const Status synced = sync_fd(fd);
  const int close_error = ::close(fd) != 0 ? errno : 0;
  if (!synced) return synced;
  if (close_error != 0) return fail(os_error_text(close_error));
  if (::rename(write_path_.c_str(), final_path_.c_str()) != 0) return fail(os_error_text(errno));
  done_ = true;
  forget_temp(slot_);
  const std::string folder = folder_prefix(final_path_);
  return sync_folder(folder.empty() ? "." : folder);
}

Status write_file_atomically(const std::string& path, std::string_view content) {
  PLENROW_ASSIGN_OR_RETURN(auto pending, PendingFile::create(path));
  if (int e = write_fully(pending.descriptor(), content.data(), content.size()); e != 0) return fail(os_error_text(e));
  return pending.commit();
}

Status write_output_file(const std::string& path, std::string_view content) {
  return with_context(write_file_atomically(path, content),
                      [&] { return fmt::format("Failed to write {}", utf8_lossy(path)); });
}

}  // namespace plenrow::io
