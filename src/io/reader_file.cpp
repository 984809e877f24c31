// Reading one Parquet file, the PNR filter, and whole-directory reads.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "columnar/compute.h"
#include "columnar/builder.h"
#include "io/reader.h"
#include "log/log.h"
#include "parquet/file_reader.h"
#include "records/columns.h"

namespace plenrow::io {

namespace fs = std::filesystem;

namespace {

// Stands as the purpose in the path errors of open_file; check_openable leads its message with it
// when errno is neither ENOENT nor EACCES.
constexpr std::string_view kFilePurpose = "reading parquet file";

// The step-3 check: can the file be opened for reading at all.
Status check_openable(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  // Saved before anything else runs, since the formatting below may allocate and change errno.
  int err = errno;
  std::string_view what = err == ENOENT   ? std::string_view("File not found - it may have been deleted during operation")
                          : err == EACCES ? std::string_view("Permission denied - check file permissions")
                                          : kFilePurpose;
  return fail(fmt::format("{} (path: {}, error: {})", what, display(path), std::strerror(err)));
}

// The path checks and the footer, in the order their errors take precedence.
Result<std::unique_ptr<parquet::FileReader>> open_file(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  // A path that cannot be queried, for instance below a directory without search permission, is
  // reported as not found, just like an absent one.
  if (ec || !fs::exists(status))
    return fail(fmt::format("File not found (path: {}, purpose: {})", display(path), kFilePurpose));
  // Has to come before check_openable: open() with O_RDONLY succeeds on a directory, and on a FIFO
  // it would block until a writer appears.
  if (!fs::is_regular_file(status))
    return fail(fmt::format("Path is not a file (path: {}, purpose: {})", display(path), kFilePurpose));
  // The descriptor is closed again and the reader opens the path by name, so a file can still
  // vanish in between; that failure then comes from FileReader::open under the context below.
  PLENROW_TRY(check_openable(path));
  return with_context(parquet::FileReader::open(path.string()),
                      [&] { return fmt::format("Failed to read parquet file: {}", display(path)); });
}

}  // namespace

Result<std::optional<columnar::RecordBatch>> filter_batch_by_pnr(const columnar::RecordBatch& batch,
                                                                 const PnrSet& pnrs) {
  auto fail_pnr = [](Error e) { return std::unexpected(std::move(e).context("Failed to filter batch by PNR")); };
  columnar::ArrayPtr column = batch.column_by_name("PNR");
  if (!column) return fail_pnr(Error("Unable to get field named \"PNR\"").context("PNR column not found in record batch"));
  if (!records::is_text_type(*column->type)) return fail_pnr(Error("PNR column is not a string array"));
  // Starts at 0, so a row stays only if its text is found: with the texts a, b, c and the set {b,
  // x}, keep becomes 0, 1, 0 and one row is left. An empty set keeps none.
  std::vector<uint8_t> keep(static_cast<size_t>(batch.num_rows()), 0);
  records::for_each_text(column, 0, batch.num_rows(), [&](int64_t i, std::string_view pnr) {
    // Looks the view up directly, without building a std::string per row; this needs both the hash
    // and the equality of PnrSet to accept a string_view.
    if (pnrs.find(pnr) != pnrs.end()) keep[static_cast<size_t>(i)] = 1;
  });
  columnar::BooleanBuilder bits;
  bits.reserve(batch.num_rows());
  // Rejected rows get a bit too, so that the mask is as long as the batch and bit i belongs to row
  // i.
  for (uint8_t k : keep) bits.append(k != 0);
  auto mask_array = bits.finish();
  if (!mask_array) return fail_pnr(std::move(mask_array.error()));
  auto filtered = columnar::filter(batch, *mask_array);
  if (!filtered) return fail_pnr(std::move(filtered.error()).context("Failed to filter batch columns"));
  // No row left is a success without a batch; read_parquet_file relies on the empty optional to
  // leave the batch out.
  if (filtered->num_rows() == 0) return std::optional<columnar::RecordBatch>();
  return std::optional<columnar::RecordBatch>(std::move(*filtered));
}

Status check_parquet_file(const fs::path& path) {
  PLENROW_TRY(open_file(path));
  return {};
}

namespace {

// Hands every batch of an opened file to `take`, in order, until the end,
// a read error or an error of `take`.
template <class Take>
Status read_batches(parquet::FileReader& reader, const fs::path& path, Take&& take) {
  while (true) {
    // Two layers: the outer one is a read error, the inner one is empty at the end of the file.
    // Only the first gets the context below.
    auto next = reader.next_batch();
    if (!next)
      return fail(std::move(next.error()).context(fmt::format("Failed to read record batch from {}", display(path))));
    if (!*next) return {};
    // An error of `take` ends the loop at once and passes through unchanged, since it is not a
    // read error.
    PLENROW_TRY(take(std::move(**next)));
  }
}

}  // namespace

Result<Batches> read_parquet_file(const fs::path& path, const columnar::Schema* projection, const PnrSet* pnrs) {
  PLENROW_ASSIGN_OR_RETURN(std::unique_ptr<parquet::FileReader> reader, open_file(path));

  if (projection) {
    std::vector<int> roots;
    for (const auto& f : projection->fields()) {
      // Matched by name alone; field types are not compared. A projection of A, X, B on a file
      // with the columns B, A gives the roots 1, 0 and a warning for X.
      int i = reader->schema()->field_index(f.name);
      if (i < 0) {
        log::warn(kReaderTarget, "Field {} not found in parquet file, skipping", f.name);
        continue;
      }
      roots.push_back(i);
    }
    if (!roots.empty()) {
      if (auto st = reader->select_columns(roots); !st)
        return fail(std::move(st.error())
                        .context(fmt::format("Failed to build parquet reader with projection for {}", display(path))));
    } else {
      log::warn(kReaderTarget, "No matching fields found in schema projection, reading all columns");
    }
  }

  Batches out;
  PLENROW_TRY(read_batches(*reader, path, [&](columnar::RecordBatch&& batch) -> Status {
    if (!pnrs) {
      out.push_back(std::move(batch));
      return {};
    }
    // Looks for "PNR" in the batch as read, so a projection that selects other columns but not
    // that one makes the read fail at its first batch.
    PLENROW_ASSIGN_OR_RETURN(auto kept, filter_batch_by_pnr(batch, *pnrs));
    if (kept) out.push_back(std::move(*kept));
    return {};
  }));
  return out;
}

Status for_each_parquet_batch(const fs::path& path, const std::function<void(columnar::RecordBatch&&)>& take) {
  PLENROW_ASSIGN_OR_RETURN(std::unique_ptr<parquet::FileReader> reader, open_file(path));
  return read_batches(*reader, path, [&](columnar::RecordBatch&& batch) -> Status {
    // `take` returns nothing, so it can stop the loop early only by throwing.
    take(std::move(batch));
    return {};
  });
}

Result<Batches> read_parquet_dir(const fs::path& directory) {
  PLENROW_ASSIGN_OR_RETURN(auto files, list_parquet_files_for(directory, "reading parquet directory"));
  if (files.empty()) return Batches{};
  log::debug(kReaderTarget, "Found {} parquet files in {}", files.size(), display(directory));
  return guard_step([&] { return fmt::format("reading the parquet files in {}", display(directory)); }, [&] {
    return read_files_in_order(
        files, [](const fs::path& p) { return read_parquet_file(p); }, "Failed to read parquet file: ");
  });
}

}  // namespace plenrow::io
