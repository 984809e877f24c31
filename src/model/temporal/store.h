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
// A file is first prepared through the store's Encoder (on a worker, coded
// against the dataset's dictionaries, several files at once), then filed in
// file order. The Encoder is all a preparing worker gets of the store, and
// touches only the dictionaries, each under its own lock; filing touches only
// the chunks, so files are prepared while earlier ones are filed. A prepared
// file keeps its rows' person keys as plain text, for filing them under their
// persons; the store does not keep them: a record's key is its timeline's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/worker_pool.h"
#include "model/common/text_ids.h"
#include "records/bridge.h"

namespace plenrow::model::temporal {

template <class R>
struct LongitudinalRecord;

// A record made on request and owned by its holder; reads like a pointer to
// it (`if (r)`, `r->KOM`, `*r`, `r == nullptr`). Reaching into an empty one
// is a fault of the caller's that throws std::logic_error rather than
// reading nothing.
template <class R>
class Held {
 public:
  Held() = default;
  Held(std::nullptr_t) {}
  explicit Held(R record) : record_(std::move(record)) {}

  explicit operator bool() const { return record_.has_value(); }
  const R* operator->() const { return &checked(); }
  const R& operator*() const { return checked(); }
  const R* get() const { return record_ ? &*record_ : nullptr; }
  friend bool operator==(const Held& held, std::nullptr_t) { return !held.record_; }

 private:
  const R& checked() const {
    if (!record_) throw std::logic_error("no record held: test it before reading it");
    return *record_;
  }

  std::optional<R> record_;
};

// A record in a store: its chunk and its row there.
struct RowRef {
  std::uint32_t chunk = 0;
  std::uint32_t row = 0;
};

template <class R>
concept CodedRecord = requires { R::fields(); };

// How a field's value is read from a store without making its record: a text
// as a view of the stored bytes, any other value by copy.
template <class V>
struct StoredValue;

template <>
struct StoredValue<records::OptText> {
  using type = std::string_view;
  static type from_bytes(std::string_view bytes) { return bytes; }
  static std::optional<type> of(const records::OptText& value) { return value.opt(); }
};

template <class T>
struct StoredValue<std::optional<T>> {
  using type = T;
  static type from_bytes(std::string_view bytes) {
    T value;
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
  }
  static std::optional<type> of(const std::optional<T>& value) { return value; }
};

// One field of R chosen by its member, found in R's field table once, so that
// a store can read it from its column alone.
template <class R, class V>
class Field {
 public:
  using Value = typename StoredValue<V>::type;

  Field(V R::*member) : member_(member), index_(index_of(member)) {}

  V R::*member() const { return member_; }
  std::size_t index() const { return index_; }

 private:
  // The field that, set alone, sets the member.
  static std::size_t index_of(V R::*member) {
    if constexpr (CodedRecord<R>) {
      const auto table = R::fields().fields();
      static constexpr char kValue[16] = {};
      for (std::size_t f = 0; f < table.size(); ++f) {
        R probe{};
        table[f].set_value_bytes(probe, std::string_view(kValue, sizeof kValue));
        if (StoredValue<V>::of(probe.*member)) return f;
      }
      throw std::logic_error("a field must be read through a member in its record's field table");
    } else {
      return 0;
    }
  }

  V R::*member_;
  std::size_t index_;
};

// The period key of every chunk, each distinct key held once, and the chunk
// that single records of a period are added to.
class ChunkPeriods {
 public:
  const std::string& period_of(std::uint32_t chunk) const { return *chunk_periods_[chunk]; }
  std::size_t chunk_count() const { return chunk_periods_.size(); }

 protected:
  // Registers chunk number chunk_count() under `period`.
  std::uint32_t new_chunk(std::string_view period) {
    chunk_periods_.push_back(&intern(period));
    return static_cast<std::uint32_t>(chunk_periods_.size() - 1);
  }
  // The chunk for single records of `period`, if there is one yet.
  std::optional<std::uint32_t> loose_chunk(std::string_view period) const {
    for (const auto& [key, chunk] : loose_) {
      if (*key == period) return chunk;
    }
    return std::nullopt;
  }
  std::uint32_t new_loose_chunk(std::string_view period) {
    const std::uint32_t chunk = new_chunk(period);
    loose_.emplace_back(chunk_periods_.back(), chunk);
    return chunk;
  }

 private:
  // A deque keeps its elements in place as it grows.
  const std::string& intern(std::string_view period) {
    if (last_ != nullptr && *last_ == period) return *last_;
    auto it = std::find(pool_.begin(), pool_.end(), period);
    last_ = it != pool_.end() ? &*it : &pool_.emplace_back(period);
    return *last_;
  }

  std::deque<std::string> pool_;
  const std::string* last_ = nullptr;
  std::vector<const std::string*> chunk_periods_;
  std::vector<std::pair<const std::string*, std::uint32_t>> loose_;
};

template <class R>
class RecordStore;

// Records kept whole, for record types without a field table.
template <class R>
  requires(!CodedRecord<R>)
class RecordStore<R> : public ChunkPeriods {
 public:
  // One file's records.
  struct Prepared {
    std::vector<R> records;
    std::size_t size() const { return records.size(); }
  };
  // Records kept whole share nothing while they are prepared.
  class Encoder {
   public:
    Prepared prepare(std::vector<R>&& records) const { return Prepared{std::move(records)}; }
  };
  Encoder encoder() { return Encoder(); }

  // Files a prepared file as a chunk and hands each of its rows, in order,
  // with its person key to `file_row(RowRef, std::optional<std::string_view>)`.
  template <class FileRow>
  std::uint32_t add_chunk(Prepared&& file, std::string_view period, FileRow&& file_row) {
    chunks_.push_back(std::move(file.records));
    const std::uint32_t chunk = new_chunk(period);
    const std::vector<R>& rows = chunks_.back();
    for (std::size_t i = 0; i < rows.size(); ++i)
      file_row(RowRef{chunk, static_cast<std::uint32_t>(i)}, LongitudinalRecord<R>::person_key(rows[i]));
    return chunk;
  }

  // Files one record.
  RowRef add(R&& record, std::string_view period) {
    std::optional<std::uint32_t> chunk = loose_chunk(period);
    if (!chunk) {
      chunks_.emplace_back();
      chunk = new_loose_chunk(period);
    }
    chunks_[*chunk].push_back(std::move(record));
    return RowRef{*chunk, static_cast<std::uint32_t>(chunks_[*chunk].size() - 1)};
  }
  R record(RowRef ref, std::string_view) const { return chunks_[ref.chunk][ref.row]; }
  template <class V>
  std::optional<typename Field<R, V>::Value> value(RowRef ref, const Field<R, V>& field, std::string_view) const {
    return StoredValue<V>::of(chunks_[ref.chunk][ref.row].*field.member());
  }

 private:
  std::vector<std::vector<R>> chunks_;
};

// One field's values in a chunk: either codes, each in `width` bytes, the
// fewest that hold every code of the column so far; or, for a field of
// fixed-size values with too many distinct ones to code, the values
// themselves, each after a byte that tells whether it is present.
class CodeColumn {
 public:
  bool raw() const { return raw_size_ != 0; }
  std::size_t size() const { return bytes_.size() / stride(); }
  void reserve(std::size_t rows) { bytes_.reserve(rows * stride()); }

  std::uint32_t code(std::size_t row) const {
    switch (width_) {
      case 1: return bytes_[row];
      case 2: {
        std::uint16_t v;
        std::memcpy(&v, bytes_.data() + 2 * row, 2);
        return v;
      }
      default: {
        std::uint32_t v;
        std::memcpy(&v, bytes_.data() + 4 * row, 4);
        return v;
      }
    }
  }
  std::optional<std::string_view> raw_value(std::size_t row) const {
    const char* at = reinterpret_cast<const char*>(bytes_.data()) + row * stride();
    if (at[0] == 0) return std::nullopt;
    return std::string_view(at + 1, raw_size_);
  }

  void push(std::uint32_t code) {
    if (code > max_code_) widen(code);
    const std::size_t at = bytes_.size();
    bytes_.resize(at + width_);
    switch (width_) {
      case 1: bytes_[at] = static_cast<std::uint8_t>(code); break;
      case 2: {
        const auto v = static_cast<std::uint16_t>(code);
        std::memcpy(bytes_.data() + at, &v, 2);
        break;
      }
      default: std::memcpy(bytes_.data() + at, &code, 4);
    }
  }
  void push_raw(std::optional<std::string_view> value) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + stride(), 0);
    if (!value) return;
    bytes_[at] = 1;
    std::memcpy(bytes_.data() + at + 1, value->data(), raw_size_);
  }

  // Turns codes into the values `values` gives them, `size` bytes each.
  void make_raw(const common::TextIds& values, std::size_t size) {
    CodeColumn raw;
    raw.raw_size_ = size;
    raw.bytes_.reserve(std::max(bytes_.capacity() / width_, this->size() + 1) * raw.stride());
    for (std::size_t i = 0; i < this->size(); ++i) {
      const std::uint32_t c = code(i);
      raw.push_raw(c == 0 ? std::nullopt : std::optional<std::string_view>(values.text(c - 1)));
    }
    *this = std::move(raw);
  }
  void clear() { *this = CodeColumn(); }

 private:
  std::size_t stride() const { return raw() ? raw_size_ + 1 : width_; }

  void widen(std::uint32_t code) {
    const std::uint8_t width = code <= 0xFFFF ? 2 : 4;
    CodeColumn wider;
    wider.width_ = width;
    wider.max_code_ = width == 2 ? 0xFFFF : 0xFFFFFFFF;
    wider.bytes_.reserve(std::max(bytes_.capacity() / width_, size() + 1) * width);
    for (std::size_t i = 0; i < size(); ++i) wider.push(this->code(i));
    *this = std::move(wider);
  }

  std::vector<std::uint8_t> bytes_;
  std::uint8_t width_ = 1;
  std::uint32_t max_code_ = 0xFF;
  std::size_t raw_size_ = 0;
};

// One field's dictionary: code k + 1 for its k-th distinct value. Short
// values, nearly all of them, are first looked up in a small cache that
// compares two words instead of hashing and comparing texts. A field of
// fixed-size values stops coding once it has kMaxCoded distinct values (an
// amount, say): from then on its values are kept as they are.
class Coder {
 public:
  static constexpr std::size_t kMaxCoded = 0xFFFF;

  explicit Coder(std::size_t fixed_bytes = 0) : fixed_bytes_(fixed_bytes) {}

  // Adds a value to a column, turning the column raw first if the field is.
  void append(CodeColumn& column, std::optional<std::string_view> value) {
    if (raw_ && !column.raw()) column.make_raw(values_, fixed_bytes_);
    if (column.raw()) return column.push_raw(value);
    column.push(value ? code(*value) : 0);
  }

  const common::TextIds& values() const { return values_; }
  void clear() {
    values_.clear();
    cache_ = {};
  }

 private:
  static constexpr std::size_t kShort = 15;
  static constexpr std::size_t kCacheSlots = 4096;
  struct Short {
    char bytes[kShort + 1];
  };
  struct Slot {
    Short key;
    std::uint32_t code;
  };

  std::uint32_t code(std::string_view value) {
    if (value.size() > kShort) return insert(value);
    Short key{};
    std::memcpy(key.bytes, value.data(), value.size());
    key.bytes[kShort] = static_cast<char>(value.size() + 1);  // 0 marks a free slot
    std::uint64_t words[2];
    std::memcpy(words, key.bytes, sizeof words);
    const std::uint64_t mixed = (words[0] ^ (words[1] * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
    if (cache_.empty()) cache_.resize(kCacheSlots);
    Slot& slot = cache_[(mixed >> 40) & (kCacheSlots - 1)];
    if (std::memcmp(slot.key.bytes, key.bytes, sizeof key.bytes) == 0) return slot.code;
    slot.key = key;
    slot.code = insert(value);
    return slot.code;
  }

  std::uint32_t insert(std::string_view value) {
    const std::uint32_t id = values_.insert(value).first;
    // A dictionary that cannot take another value is out of room like memory.
    if (id == common::TextIds::kNone) throw std::bad_alloc();
    if (fixed_bytes_ != 0 && values_.size() >= kMaxCoded) raw_ = true;
    return id + 1;
  }

  std::size_t fixed_bytes_;
  bool raw_ = false;
  common::TextIds values_;
  std::vector<Slot> cache_;
};

// Records kept as coded columns.
template <class R>
  requires CodedRecord<R>
class RecordStore<R> : public ChunkPeriods {
  using Chunk = std::vector<CodeColumn>;  // one column per field

 public:
  RecordStore() : locks_(fields().size()), key_field_(find_key_field()) {
    for (const auto& field : fields()) coders_.emplace_back(field.fixed_bytes);
  }

  // One file's rows, coded against the store's dictionaries, with their
  // person keys.
  class Prepared {
   public:
    std::size_t size() const { return rows_; }

   private:
    friend class RecordStore;
    Chunk columns_;  // the key field's stays empty
    std::string keys_;                // the keys' bytes, one after another
    std::vector<std::size_t> ends_;   // where each row's key ends in keys_
    std::vector<bool> keyless_;       // rows without a key
    std::size_t rows_ = 0;
  };

  // What preparing a file may use of the store: its dictionaries, each under
  // its own lock. Any number of threads may prepare files at once, also while
  // the store files others, since filing touches no dictionary.
  class Encoder {
   public:
    // An empty file with room for `rows` rows.
    Prepared prepare(std::size_t rows) const {
      Prepared file;
      file.columns_.resize(fields().size());
      for (std::size_t f = 0; f < fields().size(); ++f) {
        if (f != store_->key_field_) file.columns_[f].reserve(rows);
      }
      file.ends_.reserve(rows);
      file.keyless_.reserve(rows);
      return file;
    }
    Prepared prepare(std::vector<R>&& records) const {
      Prepared file = prepare(records.size());
      encode(file, records.data(), records.size());
      records = {};
      return file;
    }

    // Adds `count` records to a file being prepared, the fields coded in
    // parallel.
    void encode(Prepared& file, const R* records, std::size_t count) const {
      const auto table = fields();
      RecordStore& store = *store_;
      parallel_for(table.size(), [&](std::size_t f) {
        const auto value_bytes = table[f].value_bytes;
        if (f == store.key_field_) {
          for (std::size_t i = 0; i < count; ++i) {
            const std::optional<std::string_view> key = value_bytes(records[i]);
            if (key) file.keys_.append(*key);
            file.ends_.push_back(file.keys_.size());
            file.keyless_.push_back(!key);
          }
          return;
        }
        CodeColumn& column = file.columns_[f];
        std::lock_guard lock(store.locks_[f]);
        Coder& coder = store.coders_[f];
        for (std::size_t i = 0; i < count; ++i) coder.append(column, value_bytes(records[i]));
      });
      file.rows_ += count;
    }

   private:
    friend class RecordStore;
    explicit Encoder(RecordStore& store) : store_(&store) {}
    RecordStore* store_;
  };
  Encoder encoder() { return Encoder(*this); }

  // Files a prepared file as a chunk and hands each of its rows, in order,
  // with its person key to `file_row(RowRef, std::optional<std::string_view>)`.
  template <class FileRow>
  std::uint32_t add_chunk(Prepared&& file, std::string_view period, FileRow&& file_row) {
    chunks_.push_back(std::move(file.columns_));
    const std::uint32_t chunk = new_chunk(period);
    std::size_t start = 0;
    for (std::size_t i = 0; i < file.rows_; ++i) {
      const std::size_t end = file.ends_[i];
      std::optional<std::string_view> key;
      if (!file.keyless_[i]) key = std::string_view(file.keys_).substr(start, end - start);
      file_row(RowRef{chunk, static_cast<std::uint32_t>(i)}, key);
      start = end;
    }
    return chunk;
  }

  // Files one record; not while files are prepared.
  RowRef add(R&& record, std::string_view period) {
    const auto table = fields();
    std::optional<std::uint32_t> chunk = loose_chunk(period);
    if (!chunk) {
      chunks_.emplace_back(table.size());
      chunk = new_loose_chunk(period);
    }
    Chunk& columns = chunks_[*chunk];
    const auto row = static_cast<std::uint32_t>(columns[0].size());
    for (std::size_t f = 0; f < table.size(); ++f) {
      // The key is the timeline's; its column only counts rows.
      coders_[f].append(columns[f], f == key_field_ ? std::nullopt : table[f].value_bytes(record));
    }
    return RowRef{*chunk, row};
  }

  // The record at `ref`, whose person key is `key`.
  R record(RowRef ref, std::string_view key) const {
    R out{};
    const auto table = fields();
    for (std::size_t f = 0; f < table.size(); ++f) {
      if (auto bytes = value_bytes(ref, f, key)) table[f].set_value_bytes(out, *bytes);
    }
    return out;
  }

  // One field of the record at `ref`, read from its column alone.
  template <class V>
  std::optional<typename Field<R, V>::Value> value(RowRef ref, const Field<R, V>& field, std::string_view key) const {
    auto bytes = value_bytes(ref, field.index(), key);
    if (!bytes) return std::nullopt;
    return StoredValue<V>::from_bytes(*bytes);
  }

 private:
  static std::span<const records::FieldDesc<R>> fields() { return R::fields().fields(); }

  // The bytes of field `f` at `ref`, or nothing when the value is absent.
  std::optional<std::string_view> value_bytes(RowRef ref, std::size_t f, std::string_view key) const {
    if (f == key_field_) return key;
    const CodeColumn& column = chunks_[ref.chunk][f];
    if (column.raw()) return column.raw_value(ref.row);
    const std::uint32_t code = column.code(ref.row);
    if (code == 0) return std::nullopt;
    return coders_[f].values().text(code - 1);
  }

  // The field that holds the person key: the one that, set alone, gives a
  // record a key.
  static std::size_t find_key_field() {
    const auto table = fields();
    static constexpr char kValue[16] = {};
    for (std::size_t f = 0; f < table.size(); ++f) {
      R probe{};
      table[f].set_value_bytes(probe, std::string_view(kValue, sizeof kValue));
      if (LongitudinalRecord<R>::person_key(probe)) return f;
    }
    throw std::logic_error("a longitudinal record's person key must be one of its fields");
  }

  std::vector<Coder> coders_;      // one per field
  std::vector<std::mutex> locks_;  // one per coder
  std::size_t key_field_;
  std::vector<Chunk> chunks_;
};

}  // namespace plenrow::model::temporal
