// Reads one leaf column of one row group: walks the page headers of the
// column chunk, decompresses pages into a reused buffer, keeps the
// dictionary, and hands out the next rows as definition / repetition levels
// plus the dense (non-null) physical values, decoded in bulk straight into
// the batch's buffers. Everything read from the file is checked before use.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "columnar/buffer.h"
#include "parquet/decoder/byte_stream_split.h"
#include "parquet/decoder/delta_binary_packed.h"
#include "parquet/decoder/delta_byte_array.h"
#include "parquet/decoder/dictionary.h"
#include "parquet/decoder/levels.h"
#include "parquet/decoder/plain.h"
#include "parquet/decoder/rle.h"
#include "parquet/metadata.h"
#include "parquet/schema.h"

namespace plenrow::parquet {

// Appends byte arrays to a data buffer and an offsets buffer of 32 or 64
// bits per entry (the offsets buffer holds the leading zero).
struct BinarySink {
  columnar::BufferBuilder* offsets = nullptr;
  columnar::BufferBuilder* data = nullptr;
  bool large = false;

  // Room past the bytes reserved, so that short values can be copied as
  // one 16-byte block.
  static constexpr int64_t kSlack = 16;

  // Makes room for `count` more values of `bytes` bytes in all: exactly
  // for the first values of a batch, by doubling after that.
  void reserve(int64_t count, int64_t bytes) {
    offsets->reserve_more(count * (large ? 8 : 4));
    if (data->size() == 0) data->reserve(bytes + kSlack);
    else data->reserve_more(bytes + kSlack);
  }

  void append(const uint8_t* p, size_t n) {
    data->append(p, static_cast<int64_t>(n));
    push_offset();
  }

  // Appends `count` values of `total` bytes in all; `next()` yields each
  // value in turn as {pointer, length}, and the values' source may be read
  // up to `src_end`.
  template <class Next>
  void append_all(size_t count, int64_t total, const uint8_t* src_end, Next&& next) {
    reserve(static_cast<int64_t>(count), total);
    if (large) fill<int64_t>(count, src_end, next);
    else fill<int32_t>(count, src_end, next);
  }

 private:
  template <class O, class Next>
  void fill(size_t count, const uint8_t* src_end, Next& next) {
    int64_t at = data->size();
    uint8_t* dst = data->data();
    O* off = reinterpret_cast<O*>(offsets->data() + offsets->size());
    for (size_t i = 0; i < count; ++i) {
      auto [p, n] = next();
      if (n <= 16 && src_end - p >= 16) std::memcpy(dst + at, p, 16);
      else std::memcpy(dst + at, p, n);
      at += static_cast<int64_t>(n);
      off[i] = static_cast<O>(at);
    }
    data->resize_uninitialized(at);
    offsets->resize_uninitialized(offsets->size() + static_cast<int64_t>(count * sizeof(O)));
  }

  void push_offset() {
    if (large) offsets->append_value<int64_t>(data->size());
    else offsets->append_value<int32_t>(static_cast<int32_t>(data->size()));
  }
};

// The rows of one leaf column for one batch.
struct LeafBatch {
  std::vector<int16_t> def;  // one per entry; empty when the column has no definition levels
  std::vector<int16_t> rep;  // one per entry; empty when the column has no repetition levels
  int64_t entries = 0;
  int64_t num_values = 0;    // dense values decoded (entries at the maximum definition level)
  // Fixed-width physical values (booleans one byte each), or the bytes of
  // byte arrays.
  columnar::BufferBuilder values;
  // Byte arrays: offsets into `values` (num_values + 1 entries).
  columnar::BufferBuilder offsets;
  bool large_offsets = false;

  void reset(bool binary, bool large);
};

class ColumnChunkReader {
 public:
  // `file` is the whole file; `data_end` the end of the page area (where the
  // footer starts). `leaf` is the leaf's read node (its target type decides
  // the offset width of byte arrays).
  ColumnChunkReader(std::span<const uint8_t> file, size_t data_end, const ColumnDescriptor& column,
                    const ReadNode& leaf, const ColumnChunk& chunk, int64_t num_rows);

  // Checks the chunk metadata and locates its pages.
  Status init();

  // Reads the next `rows` rows into `out` (reset first).
  Status read_rows(int64_t rows, LeafBatch& out);

  // After the row group's last row: fails when the chunk holds more data.
  Status finish();

 private:
  enum class ValueKind : uint8_t { Plain, Dict, Rle, DeltaBinary, DeltaLength, DeltaByteArray, ByteStreamSplit };

  // Moves to the next data page with values; false at the end of the chunk.
  Result<bool> next_data_page();
  Status read_dictionary_page(const PageHeader& h, std::span<const uint8_t> body);
  Result<std::span<const uint8_t>> page_bytes(const PageHeader& h, std::span<const uint8_t> body, size_t skip_front,
                                              bool compressed);
  Status init_values(Encoding encoding, std::span<const uint8_t> data, int64_t page_values);
  Status read_entries(int64_t rows, LeafBatch& out);
  Status decode_values(size_t n, LeafBatch& out);
  Status read_levels(LevelDecoder& dec, size_t n, int16_t* out, int16_t max_level, const char* what);

  std::span<const uint8_t> file_;
  size_t data_end_;
  const ColumnDescriptor& column_;
  const ReadNode& leaf_;
  const ColumnChunk& chunk_;
  int64_t num_rows_;
  CompressionCodec codec_ = CompressionCodec::UNCOMPRESSED;
  int width_ = 0;  // physical byte width of fixed-width values (1 for booleans)
  bool binary_ = false;
  bool large_ = false;

  size_t pos_ = 0;
  size_t chunk_end_ = 0;
  int64_t rows_read_ = 0;
  int64_t entries_loaded_ = 0;  // level entries of all data pages seen
  bool first_entry_ = true;
  Dictionary dict_;

  // Current data page.
  int64_t page_left_ = 0;  // level entries not yet decoded
  LevelDecoder def_dec_, rep_dec_;
  ValueKind value_kind_ = ValueKind::Plain;
  PlainDecoder plain_;
  RleBitPackedDecoder rle_;  // dictionary indices or booleans
  DeltaBinaryPackedDecoder delta_;
  DeltaLengthByteArrayDecoder delta_length_;
  DeltaByteArrayDecoder delta_bytes_;
  ByteStreamSplitDecoder split_;
  // Decompressed pages, reused; sized without zero-filling, so a page that
  // declares more than its data holds costs no memory it does not fill.
  columnar::BufferBuilder page_buffer_;
  columnar::BufferBuilder values_buffer_;  // v2 pages: decompressed values section
  std::vector<uint32_t> indices_;

  // Repeated columns: levels decoded ahead of the current batch (from the
  // current page only).
  std::vector<int16_t> ahead_def_, ahead_rep_;
  size_t ahead_pos_ = 0;
  size_t ahead_size_ = 0;
};

}  // namespace plenrow::parquet
