// Writing Arrow record batches as a Parquet file.
//
// The file is the standard conversion of the Arrow schema: root group
// "arrow_schema"; text as BYTE_ARRAY with the STRING annotation (dictionary
// text columns too); Int8/Int16 as annotated INT32; Int32, Int64, Float32,
// Float64 and Boolean as their physical types; Date32 as INT32 with DATE;
// List and LargeList as LIST groups with a repeated "list" group; Map as a
// MAP group with its repeated entries group; Struct as a plain group. The
// Arrow schema itself is kept in the key-value entry "ARROW:schema".
//
// Rows are cut into row groups of at most `max_row_group_rows`, each column
// chunk into data pages (format v1) of about `data_page_size_limit` bytes and
// at most `data_page_row_limit` rows, always starting at a row boundary.
// Columns other than Boolean are dictionary-encoded until the dictionary
// reaches `dictionary_page_size_limit` bytes; the rest of that chunk is then
// PLAIN. Every chunk gets min/max/null-count statistics and a page index.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "columnar/record_batch.h"
#include "columnar/type.h"
#include "parquet/metadata.h"
#include "parquet/output_stream.h"

namespace plenrow::parquet {

struct WriterOptions {
  CompressionCodec compression = CompressionCodec::UNCOMPRESSED;
  int64_t max_row_group_rows = 1'048'576;
  int64_t data_page_size_limit = 1'048'576;
  int64_t data_page_row_limit = 20'000;
  int64_t dictionary_page_size_limit = 1'048'576;
  // Rows handed to a column at once; page and dictionary limits are checked
  // after each such batch.
  int64_t write_batch_size = 1024;
  bool dictionary_enabled = true;
  // Byte-array bounds in the column index are shortened to this many bytes.
  int64_t column_index_truncate_length = 64;
};

// The writer's own identification in the footer.
std::string writer_created_by();

namespace writer {
class ColumnChunkWriter;
struct SchemaPlan;
struct ChunkResult;
}  // namespace writer

class FileWriter {
 public:
  // Derives the Parquet schema and writes the opening magic. Fails for a
  // schema the writer cannot store or bad options; nothing is written then.
  static Result<std::unique_ptr<FileWriter>> open(std::unique_ptr<OutputStream> sink,
                                                  columnar::SchemaPtr schema, WriterOptions options = {});
  ~FileWriter();

  // Appends the batch's rows; a row group is written each time one fills up.
  // The batch must have the writer's schema.
  Status write(const columnar::RecordBatch& batch);

  // Writes the remaining rows as the last row group, the page index, the
  // footer and the closing magic, then closes the sink.
  Result<FileMetaData> close();

 private:
  FileWriter(std::unique_ptr<OutputStream> sink, columnar::SchemaPtr schema, WriterOptions options,
             std::unique_ptr<writer::SchemaPlan> plan);
  Status flush_row_group();

  std::unique_ptr<OutputStream> sink_;
  columnar::SchemaPtr schema_;
  WriterOptions options_;
  std::unique_ptr<writer::SchemaPlan> plan_;
  std::vector<std::unique_ptr<writer::ColumnChunkWriter>> columns_;
  FileMetaData metadata_;
  std::vector<std::vector<writer::ChunkResult>> page_indexes_;  // per row group, per column
  int64_t group_rows_ = 0;
  int64_t total_rows_ = 0;
  bool closed_ = false;
  bool failed_ = false;
};

// Writes all batches (all of `schema`) as one file at `path`, created or
// truncated.
Status write_parquet_file(const std::string& path, const columnar::SchemaPtr& schema,
                          std::span<const columnar::RecordBatch> batches, const WriterOptions& options = {});

Status write_parquet_file(const std::string& path, const columnar::RecordBatch& batch,
                          const WriterOptions& options = {});

// The same, into memory.
Result<std::vector<uint8_t>> write_parquet_buffer(const columnar::SchemaPtr& schema,
                                                  std::span<const columnar::RecordBatch> batches,
                                                  const WriterOptions& options = {});
Result<std::vector<uint8_t>> write_parquet_buffer(const columnar::RecordBatch& batch,
                                                  const WriterOptions& options = {});

}  // namespace plenrow::parquet
