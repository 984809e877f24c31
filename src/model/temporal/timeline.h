// One person's records in one register over time: the person key and, in
// ascending byte-wise order of their period keys, one record per key.
//
// A timeline is a small sorted list of (period key, row) references into the
// storage of the LongitudinalDataset that holds it: the dataset keeps each
// distinct period key once and its records in coded chunks (store.h), so a
// person costs one node and one short vector, not a map and a copy of every
// key. Records are made from the store on request and owned by the caller.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <type_traits>
#include <vector>

#include "model/temporal/store.h"

namespace plenrow::model::temporal {

template <class R>
class LongitudinalDataset;

// Inserts `key` into the ascending list unless it is there; returns its index
// and whether it was added. Appending at the end, the common case when files
// are read in period order, costs one comparison.
inline std::pair<std::size_t, bool> insert_sorted_key(std::vector<std::string>& keys, std::string_view key) {
  if (keys.empty() || keys.back() < key) {
    keys.emplace_back(key);
    return {keys.size() - 1, true};
  }
  auto it = std::lower_bound(keys.begin(), keys.end(), key,
                             [](const std::string& a, std::string_view b) { return a < b; });
  std::size_t index = static_cast<std::size_t>(it - keys.begin());
  if (it != keys.end() && *it == key) return {index, false};
  keys.emplace(it, key);
  return {index, true};
}

// Index of `key` in an ascending list, if present.
inline std::optional<std::size_t> find_sorted_key(const std::vector<std::string>& keys, std::string_view key) {
  auto it = std::lower_bound(keys.begin(), keys.end(), key,
                             [](const std::string& a, std::string_view b) { return a < b; });
  if (it == keys.end() || *it != key) return std::nullopt;
  return static_cast<std::size_t>(it - keys.begin());
}

// One entry of a value-change list: the period at which a value was listed.
template <class T>
struct ValueChange {
  std::string period;
  T value;
};

// A listed value outlives the record it was read from: texts are copied.
template <class T>
using ListedValue = std::conditional_t<std::is_same_v<T, std::string_view>, std::string, T>;

template <class R>
class PersonTimeline {
 public:
  explicit PersonTimeline(std::string_view pnr, const RecordStore<R>* store = nullptr) : pnr_(pnr), store_(store) {}

  std::string_view pnr() const { return pnr_; }

  // The person's period keys, ascending, without duplicates.
  auto time_periods() const {
    return entries_ | std::views::transform([store = store_](const Entry& e) -> const std::string& {
             return store->period_of(e.row.chunk);
           });
  }
  std::size_t size() const { return entries_.size(); }

  // The records in period order, each made when reached.
  auto records() const {
    return entries_ |
           std::views::transform([store = store_, pnr = pnr_](const Entry& e) { return store->record(e.row, pnr); });
  }

  // The record of exactly this period key, or null.
  Held<R> data(std::string_view period) const {
    const Entry* e = find(period);
    return e ? Held<R>(store_->record(e->row, pnr_)) : Held<R>();
  }

  // A record of the timeline, found but not made, whose fields are read one
  // at a time; false when the person has no record in the period.
  class At {
   public:
    At() = default;
    explicit operator bool() const { return store_ != nullptr; }
    template <class V>
    std::optional<typename Field<R, V>::Value> value(const Field<R, V>& field) const {
      return store_->value(row_, field, pnr_);
    }
    // What `read` gives of the record, made for it.
    template <class Read>
    auto value(const Read& read) const {
      return read(store_->record(row_, pnr_));
    }

   private:
    friend class PersonTimeline;
    At(const RecordStore<R>* store, RowRef row, std::string_view pnr) : store_(store), row_(row), pnr_(pnr) {}

    const RecordStore<R>* store_ = nullptr;
    RowRef row_;
    std::string_view pnr_;
  };

  // The record of exactly this period key, unmade.
  At at(std::string_view period) const {
    const Entry* e = find(period);
    return e ? At(store_, e->row, pnr_) : At();
  }

  // Whether the person has a record under exactly this key (no matching of a
  // year against its months).
  bool has_period(std::string_view period) const { return find(period) != nullptr; }

  // The changes of one field over the person's periods: the first present
  // value, then every present value that differs from the last one listed.
  // `field` is a member of R (read from its column alone) or maps a record to
  // an optional value; an absent value is passed over without resetting
  // anything.
  template <class V>
  auto value_changes(V R::*member) const {
    return value_changes(Field<R, V>(member));
  }
  template <class Read>
  auto value_changes(Read&& field) const {
    using Value = ListedValue<typename decltype(At().value(field))::value_type>;
    std::vector<ValueChange<Value>> changes;
    for (const Entry& e : entries_) {
      auto value = At(store_, e.row, pnr_).value(field);
      if (!value) continue;
      // Floats compare numerically: a NaN differs from everything, so it is
      // always listed.
      if (changes.empty() || !(changes.back().value == *value)) {
        changes.push_back(ValueChange<Value>{period_of(e), Value(*value)});
      }
    }
    return changes;
  }

 private:
  friend class LongitudinalDataset<R>;

  // One record of the person; its period is that of its chunk.
  struct Entry {
    RowRef row;  // in the dataset's record store
  };

  const std::string& period_of(const Entry& e) const { return store_->period_of(e.row.chunk); }

  const Entry* find(std::string_view period) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), period,
                               [this](const Entry& e, std::string_view p) { return period_of(e) < p; });
    if (it == entries_.end() || period_of(*it) != period) return nullptr;
    return &*it;
  }

  // Files `row` under its chunk's period: a new entry, appended in the common
  // case of ascending order, or replacing the row the period had.
  void file(RowRef row) {
    const std::string& period = store_->period_of(row.chunk);
    if (entries_.empty() || period_of(entries_.back()) < period) {
      entries_.push_back(Entry{row});
      return;
    }
    auto it = std::lower_bound(entries_.begin(), entries_.end(), std::string_view(period),
                               [this](const Entry& e, std::string_view p) { return period_of(e) < p; });
    if (it != entries_.end() && period_of(*it) == period) it->row = row;
    else entries_.insert(it, Entry{row});
  }

  std::string_view pnr_;
  const RecordStore<R>* store_;
  std::vector<Entry> entries_;
};

}  // namespace plenrow::model::temporal
