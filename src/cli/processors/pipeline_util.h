// Small helpers shared by the pipeline's step files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "domain/study/format.h"
#include "io/reader.h"

namespace plenrow::cli::processors::detail {

// The register directory under the data directory, as displayed.
inline std::string register_path(const std::string& data_dir, std::string_view name) {
  return io::display(std::filesystem::path(data_dir) / name);
}

}  // namespace plenrow::cli::processors::detail
