// Directory reads with a row filter and a column list.
#include <set>

#include <fmt/format.h>

#include "columnar/compute.h"
#include "io/reader.h"
#include "log/log.h"
#include "parquet/file_reader.h"

namespace plenrow::io {

namespace fs = std::filesystem;

Result<Batches> filter_parquet_file(const fs::path& path, const model::query::FilterExpr& expr,
                                    const std::vector<std::string>* wanted) {
  // Failures in this function, from opening to filtering, leave through here, so that each names
  // the file.
  auto failed = [&](Error e) {
    return std::unexpected(std::move(e).context(fmt::format("Error filtering parquet file: {}", display(path))));
  };
  auto opened = parquet::FileReader::open(path.string());
  if (!opened) return failed(std::move(opened.error()));
  std::unique_ptr<parquet::FileReader> reader = std::move(*opened);

  // A set, so a column named by both the expression and `wanted` is selected once: an expression
  // on B with `wanted` C, B gives B, C, in name order rather than in the order of `wanted`.
  std::set<std::string> needed;
  expr.collect_columns(needed);
  if (wanted) needed.insert(wanted->begin(), wanted->end());
  // With `wanted` null, an expression that names columns still narrows the read to those columns.
  if (!needed.empty()) {
    std::vector<int> roots;
    for (const auto& name : needed) {
      int i = reader->schema()->field_index(name);
      // Unlike the projection of read_parquet_file, a missing name is an error here, not a
      // warning.
      if (i < 0) return failed(Error(fmt::format("Unable to get field named \"{}\"", name)));
      roots.push_back(i);
    }
    if (auto st = reader->select_columns(roots); !st) return failed(std::move(st.error()));
  }
  Batches out;
  while (true) {
    auto next = reader->next_batch();
    if (!next) return failed(std::move(next.error()));
    if (!*next) break;
    auto kept = model::query::filter_batch(**next, expr);
    if (!kept) return failed(std::move(kept.error()));
    // A file in which no row matches gives an empty list, not an error.
    if (kept->num_rows() > 0) out.push_back(std::move(*kept));
  }
  return out;
}

Result<Batches> read_parquet_dir_filtered(const fs::path& directory, const model::query::FilterExpr& expr,
                                          const std::vector<std::string>* wanted) {
  PLENROW_ASSIGN_OR_RETURN(auto files, list_parquet_files_for(directory, "filtering parquet files in parallel"));
  if (files.empty()) return Batches{};
  log::debug(kReaderTarget, "Found {} parquet files in {}, applying filter expression", files.size(),
             display(directory));
  return guard_step([&] { return fmt::format("reading the parquet files in {}", display(directory)); }, [&] {
    return read_files_in_order(
        files, [&](const fs::path& p) { return filter_parquet_file(p, expr, wanted); },
        "Failed to filter parquet file: ");
  });
}

}  // namespace plenrow::io
