#include "model/temporal/longitudinal.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/text.h"
#include "io/reader.h"

namespace plenrow::model::temporal {
namespace fs = std::filesystem;

Result<std::vector<std::string>> select_period_files(std::string_view dir, const NextEntry& next) {
  // (file name, path) pairs, sorted by name once the listing is complete.
  std::vector<std::pair<std::string, std::string>> found;
  std::error_code ec;
  for (auto entry = next(ec); entry; entry = next(ec)) {
    if (!entry->regular_file) continue;
    std::string name = fs::path(entry->path).filename().string();
    if (!io::has_parquet_extension(name)) continue;
    found.emplace_back(std::move(name), std::move(entry->path));
  }
  // A listing that breaks off would silently lose the periods after the break.
  if (ec) return fail(Error(fmt::format("Failed to read directory: {}", dir), {ec.message()}));
  std::sort(found.begin(), found.end());

  std::vector<std::string> files;
  files.reserve(found.size());
  for (auto& [name, path] : found) files.push_back(std::move(path));
  return files;
}

Result<std::vector<std::string>> list_period_files(std::string_view dir) {
  std::error_code ec;
  fs::directory_iterator it(fs::path(dir), ec);
  if (ec) return fail(Error(fmt::format("Failed to read directory: {}", dir), {ec.message()}));
  bool first = true;
  return select_period_files(dir, [&](std::error_code& step_ec) -> std::optional<ListedEntry> {
    if (!first) it.increment(step_ec);
    first = false;
    if (step_ec || it == fs::directory_iterator()) return std::nullopt;
    // Only entries named like period files are checked, so that only those
    // that cannot be read as one are warned about.
    const bool regular =
        io::has_parquet_extension(it->path().filename().string()) && io::accept_listed_parquet_file(it->path());
    return ListedEntry{it->path().string(), regular};
  });
}

Result<std::string> period_key_of(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  if (!is_valid_utf8(name)) {
    return fail(fmt::format("Failed to extract time period from filename: {}", utf8_lossy(path)));
  }
  constexpr std::size_t kExtension = std::string_view(".parquet").size();
  if (io::has_parquet_extension(name)) name.resize(name.size() - kExtension);
  return name;
}

}  // namespace plenrow::model::temporal
