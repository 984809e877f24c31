// Directory checks, file listing and the joining of per-file results.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "base/text.h"
#include "io/reader.h"
#include "log/log.h"

namespace plenrow::io {

namespace fs = std::filesystem;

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
  fs::directory_iterator it(path, ec);
  if (ec) {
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

Result<std::vector<fs::path>> find_parquet_files(const fs::path& directory) {
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (ec) return fail(Error(ec.message()).context(fmt::format("Failed to read directory: {}", display(directory))));
  std::vector<fs::path> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (!has_parquet_extension(p.filename().string()) || !accept_listed_parquet_file(p)) continue;
    files.push_back(p);
  }
  if (ec)
    return fail(Error(ec.message()).context(fmt::format("Failed to read directory entry in {}", display(directory))));
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  return files;
}

Result<std::vector<fs::path>> list_parquet_files_for(const fs::path& directory, std::string_view purpose) {
  PLENROW_TRY(validate_directory(directory, purpose));
  PLENROW_ASSIGN_OR_RETURN(auto files, find_parquet_files(directory));
  if (files.empty()) log::warn(kReaderTarget, "No parquet files found in directory: {}", display(directory));
  return files;
}

FileResults for_each_file_parallel(const std::vector<fs::path>& files,
                                   const std::function<Result<Batches>(const fs::path&)>& read_one,
                                   std::string_view wrap) {
  FileResults results(files.size());
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
    Result<Batches> r = read_one(files[i]);
    if (!r) r = std::unexpected(std::move(r.error()).context(fmt::format("{}{}", wrap, display(files[i]))));
    results[i] = std::move(r);
  });
  return results;
}

Result<Batches> combine_file_results(const std::vector<fs::path>& files, FileResults&& results) {
  Batches out;
  std::size_t total = 0;
  for (const auto& r : results)
    if (r) total += r->size();
  out.reserve(total);
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (!results[i]) {
      std::string name = i < files.size() ? display(files[i]) : "unknown";
      return fail(std::move(results[i].error()).context(fmt::format("Error processing file {}", name)));
    }
    for (auto& b : *results[i]) out.push_back(std::move(b));
  }
  return out;
}

}  // namespace plenrow::io
