// Register extracts leave the disk here: one Parquet file, or every Parquet
// file of one register directory, read into record batches. Paths are checked
// strictly (a missing or unusable path is an error naming it and the purpose
// of the read); a directory without Parquet files is only a warning.
//
// A directory's files are its own regular files (links followed) whose
// extension is exactly "parquet", taken in file-name order (byte order), so
// that which record comes first does not depend on the file system. Files are
// read in parallel, one task per file, and their batches joined in that order.
// Log target: kReaderTarget, "plenrow::io::reader".
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "columnar/record_batch.h"
#include "model/query/filter.h"

namespace plenrow::io {

inline constexpr std::string_view kReaderTarget = "plenrow::io::reader";

using Batches = std::vector<columnar::RecordBatch>;

// A set of PNR texts, matched byte for byte (no normalisation).
using PnrSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// The record batches of one file (at most 1024 rows each, in file order).
// With a projection, only the root columns its field names select (missing
// names are warned about and skipped; when none is found, all columns). With
// a PNR set, only the rows whose "PNR" text is in it; batches left without
// rows are dropped.
Result<Batches> read_parquet_file(const std::filesystem::path& path, const columnar::Schema* projection = nullptr,
                                  const PnrSet* pnrs = nullptr);

// The batches read_parquet_file would give (without projection or PNR set),
// handed to `take` one at a time as they are read, so that only one is held;
// fails as read_parquet_file would, after the batches read before the error.
Status for_each_parquet_batch(const std::filesystem::path& path,
                              const std::function<void(columnar::RecordBatch&&)>& take);

// Whether read_parquet_file could start on the file: the path checks and the
// Parquet footer, failing as it would, without reading any data.
Status check_parquet_file(const std::filesystem::path& path);

// The rows of one batch whose "PNR" (any text column type) is in the set;
// nothing when no row is left.
Result<std::optional<columnar::RecordBatch>> filter_batch_by_pnr(const columnar::RecordBatch& batch,
                                                                 const PnrSet& pnrs);

// Every Parquet file of a directory, read in parallel and joined in file order.
Result<Batches> read_parquet_dir(const std::filesystem::path& directory);

// The rows of one file that `expr` keeps, reading only the columns it and
// `wanted` name (all columns when they name none).
Result<Batches> filter_parquet_file(const std::filesystem::path& path, const model::query::FilterExpr& expr,
                                    const std::vector<std::string>* wanted = nullptr);
// Every Parquet file of a directory through filter_parquet_file, in parallel.
Result<Batches> read_parquet_dir_filtered(const std::filesystem::path& directory,
                                          const model::query::FilterExpr& expr,
                                          const std::vector<std::string>* wanted = nullptr);

// Checks that `path` exists, is a directory and can be listed. The purpose
// names the read in the messages ("reading parquet directory", ...).
Status validate_directory(const std::filesystem::path& path, std::string_view purpose);

// Whether a file name has exactly the extension "parquet" (a name whose only
// point is its first character has none).
bool has_parquet_extension(std::string_view name);

// Whether a listed entry named like a Parquet file can be read as one: a
// regular file, links followed. Otherwise warns "Skipping {}: not a regular
// file" or "Skipping {}: {OS error}" naming the entry, and gives false.
bool accept_listed_parquet_file(const std::filesystem::path& entry);

// One entry of a directory listing: its path and whether it is named like a
// Parquet file and can be read as one (accept_listed_parquet_file).
struct ListedEntry {
  std::filesystem::path path;
  bool parquet_file = false;
};
// Yields the next entry, or nothing at the end of the listing or when the
// listing fails (the error is then set).
using NextEntry = std::function<std::optional<ListedEntry>(std::error_code&)>;

// How a listing that breaks off part way fails: "Failed to read directory
// entry in {}", or, for the period files of a register, "Failed to read
// directory: {}"; the cause is the system's error.
enum class BrokenListing { Entry, Directory };

// The Parquet files among the entries `next` yields, sorted by file name
// (byte order); a listing that breaks off gives no partial list.
Result<std::vector<std::filesystem::path>> select_parquet_files(const std::filesystem::path& directory,
                                                                const NextEntry& next, BrokenListing broken);

// The directory's Parquet files, sorted by file name (byte order): the one
// listing of register files. An entry named like one that is no regular
// file, or whose links lead nowhere, is skipped with a warning naming it. A
// directory that cannot be opened fails with "Failed to read directory: {}".
Result<std::vector<std::filesystem::path>> find_parquet_files(const std::filesystem::path& directory,
                                                              BrokenListing broken = BrokenListing::Entry);

// The Parquet files of a directory about to be read: the directory is checked
// for `purpose` (validate_directory) and listed (find_parquet_files); a
// directory without any gives the warning "No parquet files found in
// directory: {}" and an empty list.
Result<std::vector<std::filesystem::path>> list_parquet_files_for(const std::filesystem::path& directory,
                                                                  std::string_view purpose);

// Reads every file with `read_one`, one worker-pool task per file, and joins
// their batches in list order. The first file in list order whose read fails
// fails the whole read, its error under "{wrap}{path}" and, over that,
// "Error processing file {path}"; files after it are not waited for.
Result<Batches> read_files_in_order(const std::vector<std::filesystem::path>& files,
                                    const std::function<Result<Batches>(const std::filesystem::path&)>& read_one,
                                    std::string_view wrap);

// The platform's display form of a path: its bytes as text, with anything
// that is not UTF-8 replaced by U+FFFD.
std::string display(const std::filesystem::path& path);

// Whether anything is at the path, links followed; a path that cannot be
// queried counts as absent. The presence test of optional registers.
bool path_exists(const std::filesystem::path& path);

}  // namespace plenrow::io
