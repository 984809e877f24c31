// Where a LongitudinalDataset keeps its records, and the handle a record is
// given out in.
//
// A record type with a field table (records::FieldTable) is kept as coded
// columns: each filed file becomes a chunk holding, for every field, one code
// per row, 0 for an absent value and k for the k-th distinct value of that
// field in the whole dataset (one dictionary of value bytes per field). A
// chunk stores a field's codes in 1, 2 or 4 bytes, as few as the field's
// dictionary allows when the chunk is filed, so a short code costs a byte
// where the full record spends 16. Records are made again on request, field
// by field, and equal the ones filed. Record types without a field table (the
// tests' own) are kept whole.
//
// A file is first prepared on its own (on a worker: codes against the file's
// own dictionaries, and its rows' person keys), then filed, in file order,
// which merges its dictionaries into the dataset's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <tbb/parallel_for.h>

#include "model/common/text_ids.h"
#include "records/bridge.h"

namespace plenrow::model::temporal {

template <class R>
struct LongitudinalRecord;

// A record made on request and owned by its holder; reads like a pointer to
// it (`if (r)`, `r->KOM`, `*r`, `r == nullptr`).
template <class R>
class Held {
 public:
  Held() = default;
  Held(std::nullptr_t) {}
  explicit Held(R record) : record_(std::move(record)) {}

  explicit operator bool() const { return record_.has_value(); }
  const R* operator->() const { return &*record_; }
  const R& operator*() const { return *record_; }
  const R* get() const { return record_ ? &*record_ : nullptr; }
  friend bool operator==(const Held& held, std::nullptr_t) { return !held.record_; }

 private:
  std::optional<R> record_;
};

// A record in a store: its chunk and its row there.
struct RowRef {
  std::uint32_t chunk = 0;
  std::uint32_t row = 0;
};

template <class R>
concept CodedRecord = requires { R::fields(); };

// The person key of every row of a prepared file, each distinct key held once.
class RowKeys {
 public:
  void reserve(std::size_t rows) { ids_.reserve(rows); }
  void add(std::optional<std::string_view> key) {
    ids_.push_back(key ? checked(keys_.insert(*key).first) : common::TextIds::kNone);
  }
  std::size_t size() const { return ids_.size(); }
  std::optional<std::string_view> key(std::size_t row) const {
    if (ids_[row] == common::TextIds::kNone) return std::nullopt;
    return keys_.text(ids_[row]);
  }

  // A dictionary that cannot take another value is out of room like memory.
  static std::uint32_t checked(std::uint32_t id) {
    if (id == common::TextIds::kNone) throw std::bad_alloc();
    return id;
  }

 private:
  common::TextIds keys_;
  std::vector<std::uint32_t> ids_;
};

template <class R>
class RecordStore;

// Records kept whole, for record types without a field table.
template <class R>
  requires(!CodedRecord<R>)
class RecordStore<R> {
 public:
  // One file's records with their person keys.
  struct Prepared {
    std::vector<R> records;
    std::size_t size() const { return records.size(); }
    std::optional<std::string_view> key(std::size_t row) const {
      return LongitudinalRecord<R>::person_key(records[row]);
    }
  };
  static Prepared prepare(std::vector<R>&& records) { return Prepared{std::move(records)}; }

  // Files a prepared file as a chunk; its rows are RowRef{chunk, row}.
  std::uint32_t add_chunk(Prepared&& file) {
    close_loose();
    chunks_.push_back(std::move(file.records));
    return static_cast<std::uint32_t>(chunks_.size() - 1);
  }
  // Files one record.
  RowRef add(R&& record) {
    if (!loose_) {
      chunks_.emplace_back();
      loose_ = static_cast<std::uint32_t>(chunks_.size() - 1);
    }
    chunks_[*loose_].push_back(std::move(record));
    return RowRef{*loose_, static_cast<std::uint32_t>(chunks_[*loose_].size() - 1)};
  }
  R record(RowRef ref) const { return chunks_[ref.chunk][ref.row]; }

 private:
  void close_loose() { loose_.reset(); }

  std::vector<std::vector<R>> chunks_;
  std::optional<std::uint32_t> loose_;
};

// Records kept as coded columns.
template <class R>
  requires CodedRecord<R>
class RecordStore<R> {
  // One field's codes in a chunk, `width` bytes each.
  struct Column {
    std::uint8_t width = 4;
    std::vector<std::uint8_t> bytes;

    std::uint32_t at(std::size_t row) const {
      switch (width) {
        case 1: return bytes[row];
        case 2: {
          std::uint16_t v;
          std::memcpy(&v, bytes.data() + 2 * row, 2);
          return v;
        }
        default: {
          std::uint32_t v;
          std::memcpy(&v, bytes.data() + 4 * row, 4);
          return v;
        }
      }
    }
    void push(std::uint32_t code) {
      const std::size_t at = bytes.size();
      bytes.resize(at + 4);
      std::memcpy(bytes.data() + at, &code, 4);
    }
  };
  using Chunk = std::vector<Column>;  // one column per field

 public:
  RecordStore() : dictionaries_(fields().size()) {}

  // One file's rows coded against the file's own dictionaries (code k + 1 for
  // the k-th value of the file), with their person keys.
  class Prepared {
   public:
    Prepared() : columns_(fields().size()) {}

    std::size_t size() const { return keys_.size(); }
    std::optional<std::string_view> key(std::size_t row) const { return keys_.key(row); }

    // Adds `count` records, the fields coded in parallel.
    void add(const R* records, std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) keys_.add(LongitudinalRecord<R>::person_key(records[i]));
      const auto table = fields();
      tbb::parallel_for(std::size_t{0}, table.size(), [&](std::size_t f) {
        LocalColumn& column = columns_[f];
        column.codes.reserve(column.codes.size() + count);
        const auto value_bytes = table[f].value_bytes;
        // Runs of one value are common (a code, an absent field).
        std::optional<std::string_view> last;
        std::uint32_t last_code = 0;
        bool have_last = false;
        for (std::size_t i = 0; i < count; ++i) {
          const std::optional<std::string_view> value = value_bytes(records[i]);
          if (!have_last || value != last) {
            last_code = value ? RowKeys::checked(column.values.insert(*value).first) + 1 : 0;
            // The bytes of `value` live in the record; keep the dictionary's.
            last = value ? std::optional<std::string_view>(column.values.text(last_code - 1)) : std::nullopt;
            have_last = true;
          }
          column.codes.push_back(last_code);
        }
      });
    }

   private:
    friend class RecordStore;
    struct LocalColumn {
      common::TextIds values;
      std::vector<std::uint32_t> codes;
    };
    RowKeys keys_;
    std::vector<LocalColumn> columns_;
  };

  static Prepared prepare(std::vector<R>&& records) {
    Prepared file;
    file.add(records.data(), records.size());
    records = {};
    return file;
  }

  // Files a prepared file as a chunk, merging its dictionaries into the
  // dataset's; its rows are RowRef{chunk, row}.
  std::uint32_t add_chunk(Prepared&& file) {
    loose_.reset();
    const std::size_t rows = file.size();
    Chunk chunk(fields().size());
    tbb::parallel_for(std::size_t{0}, chunk.size(), [&](std::size_t f) {
      auto& local = file.columns_[f];
      common::TextIds& dictionary = dictionaries_[f];
      // Local code k + 1 becomes global[k].
      std::vector<std::uint32_t> global(local.values.size());
      for (std::size_t k = 0; k < global.size(); ++k) {
        global[k] = RowKeys::checked(dictionary.insert(local.values.text(static_cast<std::uint32_t>(k))).first) + 1;
      }
      local.values.clear();
      Column& column = chunk[f];
      column.width = width_for(dictionary.size());
      column.bytes.resize(rows * column.width);
      for (std::size_t i = 0; i < rows; ++i) {
        const std::uint32_t code = local.codes[i] == 0 ? 0 : global[local.codes[i] - 1];
        switch (column.width) {
          case 1: column.bytes[i] = static_cast<std::uint8_t>(code); break;
          case 2: {
            const auto v = static_cast<std::uint16_t>(code);
            std::memcpy(column.bytes.data() + 2 * i, &v, 2);
            break;
          }
          default: std::memcpy(column.bytes.data() + 4 * i, &code, 4);
        }
      }
      local.codes = {};
    });
    chunks_.push_back(std::move(chunk));
    return static_cast<std::uint32_t>(chunks_.size() - 1);
  }

  // Files one record, into a chunk of 4-byte codes that grows one row at a time.
  RowRef add(R&& record) {
    const auto table = fields();
    if (!loose_) {
      chunks_.emplace_back(table.size());
      loose_ = static_cast<std::uint32_t>(chunks_.size() - 1);
      loose_rows_ = 0;
    }
    Chunk& chunk = chunks_[*loose_];
    for (std::size_t f = 0; f < table.size(); ++f) {
      const std::optional<std::string_view> value = table[f].value_bytes(record);
      chunk[f].push(value ? RowKeys::checked(dictionaries_[f].insert(*value).first) + 1 : 0);
    }
    return RowRef{*loose_, loose_rows_++};
  }

  R record(RowRef ref) const {
    R out{};
    const Chunk& chunk = chunks_[ref.chunk];
    const auto table = fields();
    for (std::size_t f = 0; f < table.size(); ++f) {
      const std::uint32_t code = chunk[f].at(ref.row);
      if (code != 0) table[f].set_value_bytes(out, dictionaries_[f].text(code - 1));
    }
    return out;
  }

 private:
  static std::span<const records::FieldDesc<R>> fields() { return R::fields().fields(); }

  // Codes 0 to `values` in as few bytes as hold them.
  static std::uint8_t width_for(std::size_t values) {
    if (values <= 0xFF) return 1;
    if (values <= 0xFFFF) return 2;
    return 4;
  }

  std::vector<common::TextIds> dictionaries_;  // one per field
  std::vector<Chunk> chunks_;
  std::optional<std::uint32_t> loose_;
  std::uint32_t loose_rows_ = 0;
};

}  // namespace plenrow::model::temporal
