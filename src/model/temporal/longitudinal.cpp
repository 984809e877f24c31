#include "model/temporal/longitudinal.h"

#include <algorithm>
#include <filesystem>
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

Result<std::vector<std::string>> list_period_files(std::string_view dir) {
  std::error_code ec;
  fs::directory_iterator it(fs::path(dir), ec);
  if (ec) return fail(Error(fmt::format("Failed to read directory: {}", dir), {ec.message()}));

  // (file name, path) pairs, sorted by name once the listing is complete.
  std::vector<std::pair<std::string, std::string>> found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::error_code type_ec;
    if (!entry.is_regular_file(type_ec) || type_ec) continue;
    std::string name = entry.path().filename().string();
    if (!has_parquet_extension(name)) continue;
    found.emplace_back(std::move(name), entry.path().string());
  }
  std::sort(found.begin(), found.end());

  std::vector<std::string> files;
  files.reserve(found.size());
  for (auto& [name, path] : found) files.push_back(std::move(path));
  return files;
}

Result<std::string> period_key_of(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  if (!is_valid_utf8(name)) return fail(fmt::format("Failed to extract time period from filename: {}", path));
  if (name.size() > kExtension.size() && has_parquet_extension(name)) name.resize(name.size() - kExtension.size() - 1);
  return name;
}

}  // namespace plenrow::model::temporal
