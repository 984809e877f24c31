// Reading a Parquet file into Arrow record batches.
//
//   PLENROW_ASSIGN_OR_RETURN(auto reader, parquet::FileReader::open(path));
//   reader->schema();                       // Arrow schema of every root column
//   PLENROW_TRY(reader->select_columns({0, 3}));  // optional projection
//   while (true) {
//     PLENROW_ASSIGN_OR_RETURN(auto batch, reader->next_batch());
//     if (!batch) break;                    // end of file
//     ...                                   // at most batch_size rows, file order
//   }
//
// Batches never span row groups. The file is mapped (or, from memory, held)
// for the reader's lifetime, its range recorded in parquet/mapped_files.h so
// that a fault on it can be reported by the file's name; when that record is
// full the file is read into memory instead. Every error names the file, and
// the column where one is concerned.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "columnar/record_batch.h"
#include "parquet/metadata.h"
#include "parquet/schema.h"

namespace plenrow::parquet {

class ColumnChunkReader;
struct LeafBatch;

struct ReaderOptions {
  int64_t batch_size = 1024;
};

class FileReader {
 public:
  // Opens the file at `path`; errors name the path as given.
  static Result<std::unique_ptr<FileReader>> open(const std::string& path, ReaderOptions options = {});
  // Reads a file held in memory; `name` stands for it in errors.
  static Result<std::unique_ptr<FileReader>> open_buffer(std::vector<uint8_t> bytes, std::string name,
                                                         ReaderOptions options = {});

  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  const std::string& name() const { return name_; }
  const FileMetaData& metadata() const { return metadata_; }
  // Leaf columns and how each root column is built from them.
  const FileSchema& file_schema() const { return schema_; }
  // The Arrow schema of all root columns.
  const columnar::SchemaPtr& schema() const { return schema_.arrow; }
  // The Arrow schema of the batches (the selected root columns).
  const columnar::SchemaPtr& output_schema() const { return output_schema_; }
  int64_t num_rows() const { return metadata_.num_rows; }

  // Restricts reading to these root columns (indices into schema()); they
  // keep the file's order and a repeated index counts once. Reading restarts
  // at the first row.
  Status select_columns(std::span<const int> roots);

  // The next batch of at most batch_size rows, or nullopt after the last.
  Result<std::optional<columnar::RecordBatch>> next_batch();

  // Every remaining batch.
  Result<std::vector<columnar::RecordBatch>> read_all();

 private:
  struct Storage;
  FileReader(std::unique_ptr<Storage> storage, std::string name, ReaderOptions options);
  Status load();
  Status start_row_group();
  // Contexts for errors: the file and row group, and the column within it.
  std::string where_row_group() const;
  std::string where(int leaf) const;

  std::unique_ptr<Storage> storage_;
  std::span<const uint8_t> file_;
  size_t data_end_ = 0;
  std::string name_;
  ReaderOptions options_;
  FileMetaData metadata_;
  FileSchema schema_;
  columnar::SchemaPtr output_schema_;
  std::vector<int> roots_;   // selected root columns
  std::vector<int> leaves_;  // leaf columns under them

  // Reading state.
  size_t next_row_group_ = 0;
  int current_row_group_ = -1;
  int64_t rows_left_ = 0;
  std::vector<std::unique_ptr<ColumnChunkReader>> readers_;  // per leaf column (null when not selected)
  std::vector<LeafBatch> batches_;                      // per leaf column
};

}  // namespace plenrow::parquet
