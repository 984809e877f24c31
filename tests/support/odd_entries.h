// Directory entries named like a Parquet file that cannot be read as one,
// and the reason a listing gives for skipping each.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace plenrow::testing {

struct OddEntry {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;  // makes the entry at the path
  std::string reason;
};

inline std::vector<OddEntry> odd_entries() {
  namespace fs = std::filesystem;
  return {
      {"directory", [](const fs::path& p) { fs::create_directory(p); }, "not a regular file"},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
      {"dangling link", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "gone", p); },
       "No such file or directory"},
      {"link loop", [](const fs::path& p) { fs::create_symlink(p, p); }, "Too many levels of symbolic links"},
  };
}

}  // namespace plenrow::testing
