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

// n / d * 100 with one decimal; "NaN" when both are 0.
inline std::string percent(std::uint64_t n, std::uint64_t d) {
  return domain::study::fixed(static_cast<double>(n) / static_cast<double>(d) * 100.0, 1);
}

// n / max(d, 1) * 100 with one decimal.
inline std::string share(std::uint64_t n, std::uint64_t d) { return percent(n, std::max<std::uint64_t>(d, 1)); }

}  // namespace plenrow::cli::processors::detail
