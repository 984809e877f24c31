// One register's records over time, grouped by person: for every person key
// found in the register a PersonTimeline with at most one record per period.
// Built from one register directory holding one Parquet file per period; the
// file name without ".parquet" is the period key, kept as text unparsed.
//
// A record type R is loaded through LongitudinalRecord<R> (records.h), which
// gives its RegisterKind and its person key.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include "base/error.h"
#include "base/text.h"
#include "io/read_ahead.h"
#include "log/log.h"
#include "model/temporal/period.h"
#include "model/temporal/timeline.h"

namespace plenrow::model::temporal {

// Specialised for every record type that loads as a dataset, with
//   static constexpr RegisterKind register_kind;
//   static std::optional<std::string_view> person_key(const R&);
// A record type loaded from Parquet files also has a field table
// (records::FieldTable), one of whose fields is the person key.
template <class R>
struct LongitudinalRecord;

inline constexpr std::string_view kLongitudinalTarget = "plenrow::model::temporal::longitudinal";

// How many period files a load holds at once, the one being filed included:
// the others are read ahead on the worker pool. Each holds a few batches'
// records and its codes until it is filed.
inline constexpr std::size_t kParallelFiles = 4;

// The period files of a register directory (io::find_parquet_files): its own
// regular files (links followed) whose extension is exactly "parquet", sorted
// by file name so that the order never depends on the file system. A
// directory that cannot be listed fails with "Failed to read directory: {}".
Result<std::vector<std::string>> list_period_files(std::string_view dir);

// The period key of a listed file: its name without the final ".parquet".
// Fails when the name is not valid UTF-8.
Result<std::string> period_key_of(const std::string& path);

template <class R>
class LongitudinalDataset {
 public:
  using Timeline = PersonTimeline<R>;
  using PersonMap = std::unordered_map<std::string, Timeline, TextHash, std::equal_to<>>;

  explicit LongitudinalDataset(RegisterKind kind) : register_kind_(kind) {}

  // Timelines refer to their keys in the map's nodes, to the pooled period
  // keys and to the record store, all of which stay in place when the
  // dataset moves but not when it is copied.
  LongitudinalDataset(LongitudinalDataset&&) noexcept = default;
  LongitudinalDataset& operator=(LongitudinalDataset&&) noexcept = default;
  LongitudinalDataset(const LongitudinalDataset&) = delete;
  LongitudinalDataset& operator=(const LongitudinalDataset&) = delete;

  // Loads every period file of `dir` with R's Parquet reader (records.h).
  static Result<LongitudinalDataset> load_from_directory(std::string_view dir);

  // The loader over any per-file reader: `read_records(path)` gives the
  // file's records in order, or the error that ends the load (already under
  // its context naming the file).
  template <class ReadRecords>
  static Result<LongitudinalDataset> load_with(std::string_view dir, ReadRecords&& read_records);

  // One file's rows as the store takes them, and what prepares them (store.h).
  using Prepared = typename RecordStore<R>::Prepared;
  using Encoder = typename RecordStore<R>::Encoder;

  // The loader over a per-file reader that prepares the file itself:
  // `prepare(path, encoder)` gives Result<Prepared>, made with the encoder.
  // It runs on worker threads, several files at once, while earlier files
  // are filed.
  template <class Prepare>
  static Result<LongitudinalDataset> load_prepared(std::string_view dir, Prepare&& prepare);

  const PersonMap& persons() const { return persons_; }
  const std::vector<std::string>& time_periods() const { return time_periods_; }
  RegisterKind register_kind() const { return register_kind_; }

  // Adds a period key, keeping the list ascending and free of duplicates.
  void add_time_period(std::string_view period) { insert_sorted_key(time_periods_, period); }

  // Files `record` under its person and `period`; a record without a person
  // key is dropped with a warning, and a later record of the same person and
  // period replaces the earlier one.
  void add_record(std::string_view period, R record) {
    Timeline* timeline = timeline_of(period, LongitudinalRecord<R>::person_key(record));
    if (timeline == nullptr) return;
    timeline->file(store_->add(std::move(record), period));
  }

  // add_record for every row of one prepared file, in order.
  void add_records(std::string_view period, Prepared&& file) {
    if (file.size() == 0) return;
    store_->add_chunk(std::move(file), period, [&](RowRef row, std::optional<std::string_view> key) {
      Timeline* timeline = timeline_of(period, key);
      if (timeline != nullptr) timeline->file(row);
    });
  }

  // Sizes the person map for at least `count` persons.
  void reserve_persons(std::size_t count) {
    if (count > persons_.size()) persons_.reserve(count);
  }

  // The timelines with a record under exactly this key, in map order.
  std::vector<const Timeline*> persons_in_period(std::string_view period) const {
    std::vector<const Timeline*> found;
    for (const auto& [key, timeline] : persons_) {
      if (timeline.has_period(period)) found.push_back(&timeline);
    }
    return found;
  }

  // For each entry of time_periods(), the number of persons with a record
  // under it; one pass over the persons.
  std::vector<std::size_t> persons_per_period() const {
    // Each chunk's period is looked up once, not once per record.
    constexpr std::size_t kUnlisted = SIZE_MAX;
    std::vector<std::size_t> index_of_chunk(store_->chunk_count(), kUnlisted);
    for (std::uint32_t c = 0; c < index_of_chunk.size(); ++c) {
      if (auto index = find_sorted_key(time_periods_, store_->period_of(c))) index_of_chunk[c] = *index;
    }
    std::vector<std::size_t> counts(time_periods_.size(), 0);
    for (const auto& [key, timeline] : persons_) {
      for (const auto& entry : timeline.entries_) {
        const std::size_t index = index_of_chunk[entry.row.chunk];
        if (index != kUnlisted) ++counts[index];
      }
    }
    return counts;
  }

 private:
  // Reads and files every listed file; the load's loop.
  template <class Prepare>
  Status file_all(const std::vector<std::string>& files, Prepare& prepare);

  // The timeline of the record's person, made if new; null, with the
  // warning, for a record without a person key.
  Timeline* timeline_of(std::string_view period, std::optional<std::string_view> key) {
    if (!key) {
      log::warn(kLongitudinalTarget, "Skipping record without PNR in period {}", period);
      return nullptr;
    }
    auto it = persons_.find(*key);
    if (it == persons_.end()) {
      it = persons_.emplace(std::string(*key), Timeline(std::string_view(), store_.get())).first;
      it->second.pnr_ = it->first;
    }
    return &it->second;
  }

  PersonMap persons_;
  std::vector<std::string> time_periods_;
  RegisterKind register_kind_;
  // On the heap, so that timelines' pointers to it survive a move.
  std::unique_ptr<RecordStore<R>> store_ = std::make_unique<RecordStore<R>>();
};

template <class R>
template <class ReadRecords>
Result<LongitudinalDataset<R>> LongitudinalDataset<R>::load_with(std::string_view dir, ReadRecords&& read_records) {
  return load_prepared(dir, [&](const std::string& path, const Encoder& encoder) -> Result<Prepared> {
    auto records = read_records(path);
    if (!records) return fail(std::move(records.error()));
    return encoder.prepare(std::move(*records));
  });
}

template <class R>
template <class Prepare>
Result<LongitudinalDataset<R>> LongitudinalDataset<R>::load_prepared(std::string_view dir, Prepare&& prepare) {
  LongitudinalDataset dataset(LongitudinalRecord<R>::register_kind);
  const std::string_view label = dir_name(LongitudinalRecord<R>::register_kind);

  PLENROW_ASSIGN_OR_RETURN(std::vector<std::string> files, list_period_files(dir));
  if (files.empty()) {
    log::warn(kLongitudinalTarget, "No parquet files found in directory: {}", dir);
    return dataset;
  }
  log::info(kLongitudinalTarget, "Loading {} longitudinal data from {} parquet files in {}", label, files.size(),
            dir);

  // Running out of memory names the register and the directory being read
  // rather than escaping as an exception.
  PLENROW_TRY(guard_step([&] { return fmt::format("loading {} data from {}", label, dir); },
                         [&] { return dataset.file_all(files, prepare); }));

  log::info(kLongitudinalTarget, "Loaded {} longitudinal dataset with {} time periods and {} unique persons", label,
            dataset.time_periods_.size(), dataset.persons_.size());
  return dataset;
}

template <class R>
template <class Prepare>
Status LongitudinalDataset<R>::file_all(const std::vector<std::string>& files, Prepare& prepare) {
  const std::string_view label = dir_name(LongitudinalRecord<R>::register_kind);
  // Files are read and coded on the worker pool a few ahead of the one being
  // filed, and filed in list order, so the log and the first error are those
  // of a read file by file; a file after a failing one may have been read in
  // vain. Only the encoder is shared with the workers.
  const Encoder encoder = store_->encoder();
  io::ReadAhead<Result<Prepared>> read(files.size(), kParallelFiles,
                                       [&](std::size_t i) { return prepare(files[i], encoder); });
  for (std::size_t i = 0; i < files.size(); ++i) {
    PLENROW_ASSIGN_OR_RETURN(std::string period, period_key_of(files[i]));
    log::info(kLongitudinalTarget, "Loading {} data for period: {}", label, period);
    Result<Prepared> records = read.next();
    if (!records) return fail(std::move(records.error()));
    log::info(kLongitudinalTarget, "Loaded {} records for period {}", records->size(), period);
    add_time_period(period);
    reserve_persons(records->size());
    add_records(period, std::move(*records));
  }
  return {};
}

}  // namespace plenrow::model::temporal

namespace plenrow::model::temporal {

// The number of persons with a record under both `first` and `last` whose
// field is present in both records with different values; the periods between
// play no part. `field` is a member of R, read from its column alone, or maps
// a record to an optional value.
template <class R, class V>
std::size_t count_value_changed(const LongitudinalDataset<R>& dataset, std::string_view first, std::string_view last,
                                V R::*member) {
  return count_value_changed(dataset, first, last, Field<R, V>(member));
}
template <class R, class Read>
std::size_t count_value_changed(const LongitudinalDataset<R>& dataset, std::string_view first, std::string_view last,
                                const Read& field) {
  std::size_t count = 0;
  for (const auto& [key, timeline] : dataset.persons()) {
    const auto at_first = timeline.at(first);
    const auto at_last = timeline.at(last);
    if (!at_first || !at_last) continue;
    auto a = at_first.value(field);
    auto b = at_last.value(field);
    if (a && b && !(*a == *b)) ++count;
  }
  return count;
}

// The number of persons with a record in every period of the dataset.
template <class R>
std::size_t count_present_in_all_periods(const LongitudinalDataset<R>& dataset) {
  std::size_t count = 0;
  for (const auto& [key, timeline] : dataset.persons()) {
    if (timeline.size() == dataset.time_periods().size()) ++count;
  }
  return count;
}

}  // namespace plenrow::model::temporal
