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
#include "registers/catalogue.h"

namespace plenrow::cli::processors::detail {

// The register directory under the data directory, as displayed. Joined as a
// path, unlike registers::dir_path: a data directory ending in "/" gives a
// single separator.
inline std::string register_path(const std::string& data_dir, registers::RegisterKind kind) {
  return io::display(std::filesystem::path(data_dir) / registers::dir_name(kind));
}

}  // namespace plenrow::cli::processors::detail
