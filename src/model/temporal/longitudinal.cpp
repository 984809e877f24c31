#include "model/temporal/longitudinal.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/text.h"

namespace plenrow::model::temporal {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExtension = "parquet";

bool has_parquet_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // A name whose only dot is its first character has no extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == kExtension;
}

}  // namespace

Result<std::vector<std::string>> select_period_files(std::string_view dir, const NextEntry& next) {
  // (file name, path) pairs, sorted by name once the listing is complete.
  std::vector<std::pair<std::string, std::string>> found;
  std::error_code ec;
  for (auto entry = next(ec); entry; entry = next(ec)) {
    if (!entry->regular_file) continue;
    std::string name = fs::path(entry->path).filename().string();
    if (!has_parquet_extension(name)) continue;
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
    std::error_code type_ec;
    // An entry whose type cannot be read is passed over.
    const bool regular = it->is_regular_file(type_ec) && !type_ec;
    return ListedEntry{it->path().string(), regular};
  });
}

Result<std::string> period_key_of(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  if (!is_valid_utf8(name)) {
    return fail(fmt::format("Failed to extract time period from filename: {}", utf8_lossy(path)));
  }
  if (name.size() > kExtension.size() && has_parquet_extension(name)) name.resize(name.size() - kExtension.size() - 1);
  return name;
}

}  // namespace plenrow::model::temporal
