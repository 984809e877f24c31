// Directory checks, file listing and the joining of per-file results.

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/text.h"
#include "io/read_ahead.h"
#include "io/reader.h"
#include "log/log.h"

namespace plenrow::io {

namespace fs = std::filesystem;

namespace {

// A directory's entries, read with the system's own calls: the standard
// library's listing allocates inside functions that may not throw, so that
// memory running out while listing would end the program.
class DirectoryHandle {
 public:
  DirectoryHandle(const fs::path& path, std::error_code& ec) : dir_(::opendir(path.c_str())) {
    if (dir_ == nullptr) ec = std::error_code(errno, std::generic_category());
  }
  ~DirectoryHandle() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DirectoryHandle(const DirectoryHandle&) = delete;
  DirectoryHandle& operator=(const DirectoryHandle&) = delete;

  // The next entry's name, "." and ".." left out; nothing at the end, or
  // when the listing fails (`ec` is then set).
  std::optional<std::string_view> next(std::error_code& ec) {
    while (true) {
      errno = 0;
      const dirent* entry = ::readdir(dir_);
      if (entry == nullptr) {
        if (errno != 0) ec = std::error_code(errno, std::generic_category());
        return std::nullopt;
      }
      const std::string_view name(entry->d_name);
      if (name != "." && name != "..") return name;
    }
  }

 private:
  DIR* dir_;
};

}  // namespace

// Bytes of a name that are not UTF-8 would garble the terminal; show them as U+FFFD.
std::string display(const fs::path& path) { return utf8_lossy(path.native()); }

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec));
}

Status validate_directory(const fs::path& path, std::string_view purpose) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status))
    return fail(fmt::format("Directory not found (path: {}, purpose: {})", display(path), purpose));
  if (!fs::is_directory(status))
    return fail(fmt::format("Path is not a directory (path: {}, purpose: {})", display(path), purpose));
  if (DirectoryHandle listing(path, ec); ec) {
    std::string_view what = ec == std::errc::permission_denied ? "Permission denied - check directory permissions"
                                                                : purpose;
    return fail(fmt::format("{} (path: {}, error: {})", what, display(path), ec.message()));
  }
  return {};
}

bool has_parquet_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // A name whose only point is its first character has no extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "parquet";
}

bool accept_listed_parquet_file(const fs::path& entry) {
  // A period named like this and left out in silence would be missed.
  std::error_code ec;
  const fs::file_status status = fs::status(entry, ec);
  if (ec) {
    log::warn(kReaderTarget, "Skipping {}: {}", display(entry), ec.message());
    return false;
  }
  if (!fs::is_regular_file(status)) {
    log::warn(kReaderTarget, "Skipping {}: not a regular file", display(entry));
    return false;
  }
  return true;
}

Result<std::vector<fs::path>> select_parquet_files(const fs::path& directory, const NextEntry& next,
                                                   BrokenListing broken) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto entry = next(ec); entry; entry = next(ec)) {
    if (entry->parquet_file) files.push_back(std::move(entry->path));
  }
  // A listing that breaks off would silently lose the periods after the break.
  if (ec) {
    const std::string_view what =
        broken == BrokenListing::Entry ? "Failed to read directory entry in" : "Failed to read directory:";
    return fail(Error(ec.message()).context(fmt::format("{} {}", what, display(directory))));
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  return files;
}

Result<std::vector<fs::path>> find_parquet_files(const fs::path& directory, BrokenListing broken) {
  std::error_code ec;
  DirectoryHandle listing(directory, ec);
  if (ec) return fail(Error(ec.message()).context(fmt::format("Failed to read directory: {}", display(directory))));
  return select_parquet_files(
      directory,
      [&](std::error_code& step_ec) -> std::optional<ListedEntry> {
        const std::optional<std::string_view> name = listing.next(step_ec);
        if (!name) return std::nullopt;
        // Only entries named like Parquet files are checked, so that only
        // those that cannot be read as one are warned about.
        fs::path path = directory / *name;
        const bool parquet = has_parquet_extension(*name) && accept_listed_parquet_file(path);
        return ListedEntry{std::move(path), parquet};
      },
      broken);
}

Result<std::vector<fs::path>> list_parquet_files_for(const fs::path& directory, std::string_view purpose) {
  PLENROW_TRY(validate_directory(directory, purpose));
  PLENROW_ASSIGN_OR_RETURN(auto files, find_parquet_files(directory));
  if (files.empty()) log::warn(kReaderTarget, "No parquet files found in directory: {}", display(directory));
  return files;
}

Result<Batches> read_files_in_order(const std::vector<fs::path>& files,
                                    const std::function<Result<Batches>(const fs::path&)>& read_one,
                                    std::string_view wrap) {
  // Every file may be read at once: the read holds all of them in the end.
  ReadAhead<Result<Batches>> reads(files.size(), files.size(), [&](std::size_t i) { return read_one(files[i]); });
  Batches out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    Result<Batches> read = reads.next();
    if (!read) {
      return fail(std::move(read.error())
                      .context(fmt::format("{}{}", wrap, display(files[i])))
                      .context(fmt::format("Error processing file {}", display(files[i]))));
    }
    if (out.empty()) {
      out = std::move(*read);
      continue;
    }
    out.reserve(out.size() + read->size());
    for (auto& batch : *read) out.push_back(std::move(batch));
  }
  return out;
}

}  // namespace plenrow::io
