// Several registers side by side, each loaded from its directory as a
// LongitudinalDataset of its own record type, with the sorted union of their
// period keys and the person keys present in every loaded register; and the
// joined record, one person in one period across the registers.
//
// There is one slot per register kind except LprDiag and Lpr3Diagnoser (17
// slots, in kind order). The FAIK slot loads and lists like the others but
// takes no part in the common persons or in joined records.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/error.h"
#include "model/temporal/longitudinal.h"
#include "model/temporal/period.h"
#include "model/temporal/records.h"

namespace plenrow::model::temporal {

// The kinds that have a slot, in slot order.
inline constexpr std::array<RegisterKind, 17> kJoinedKinds = {
    RegisterKind::Bef,           RegisterKind::VNDS,     RegisterKind::BFL,  RegisterKind::AKM,
    RegisterKind::RAS,           RegisterKind::UDDF,     RegisterKind::LprAdm, RegisterKind::LprBes,
    RegisterKind::Lpr3Kontakter, RegisterKind::MFR,      RegisterKind::MORBARNFORLOEB, RegisterKind::IND,
    RegisterKind::ILME,          RegisterKind::DOD,      RegisterKind::DODSAARS, RegisterKind::DODSAASG,
    RegisterKind::FAIK,
};
// The first sixteen slots, Bef to DODSAASG, are the ones that join persons.
inline constexpr std::size_t kJoiningSlots = 16;

// One person in one period across registers: for each of the sixteen joining
// registers the record found there (made from the dataset and owned here), or
// null. Borrows the two texts it was made from.
struct JoinedRecord {
  std::string_view pnr;
  std::string_view period;
  Held<registers::BefRecord> bef;
  Held<registers::VndsRecord> vnds;
  Held<registers::BflRecord> bfl;
  Held<registers::AkmRecord> akm;
  Held<registers::RasRecord> ras;
  Held<registers::UddfRecord> uddf;
  Held<registers::LprAdmRecord> lpr_adm;
  Held<registers::LprBesRecord> lpr_bes;
  Held<registers::Lpr3KontakterRecord> lpr3_kontakter;
  Held<registers::MfrRecord> mfr;
  Held<registers::MorbarnforloebRecord> morbarnforloeb;
  Held<registers::IndRecord> ind;
  Held<registers::IlmeRecord> ilme;
  Held<registers::DodRecord> dod;
  Held<registers::DodsaarsRecord> dodsaars;
  Held<registers::DodsaasgRecord> dodsaasg;
};

// The period key of each joining slot that covers one period, found once so
// that many persons can be looked up in the same period.
struct PeriodKeys {
  std::array<std::optional<std::string_view>, kJoiningSlots> keys;
};

class JoinedDataset {
 public:
  template <RegisterKind K>
  using Slot = std::optional<LongitudinalDataset<RecordOf<K>>>;
  // Views of person keys held by the slots' datasets.
  using PersonKeySet = std::unordered_set<std::string_view, TextHash, std::equal_to<>>;

  JoinedDataset() = default;
  JoinedDataset(JoinedDataset&&) noexcept = default;
  JoinedDataset& operator=(JoinedDataset&&) noexcept = default;
  JoinedDataset(const JoinedDataset&) = delete;
  JoinedDataset& operator=(const JoinedDataset&) = delete;

  // Loads each kind in order from "{base_dir}/{dir_name}"; the first failure
  // ends the load with "Failed to load {} dataset" over the loader's error.
  static Result<JoinedDataset> load_registers(std::string_view base_dir, std::span<const RegisterKind> kinds);

  // Loads one register from `path` into its slot. LprDiag and Lpr3Diagnoser
  // are refused before anything is read; a failed load changes nothing.
  Status load_register(RegisterKind kind, std::string_view path);

  // Puts a loaded dataset into its slot (replacing the one there), adds its
  // period keys and recomputes the common persons.
  template <class R>
  void store(LongitudinalDataset<R> dataset);

  // Recomputes the persons present in every filled joining slot.
  void update_common_pnrs();

  // The kind of every filled slot, in slot order.
  std::vector<RegisterKind> loaded_registers() const;

  // Every period key ever loaded, ascending byte-wise, without duplicates.
  const std::vector<std::string>& time_periods() const { return time_periods_; }

  // The person keys present in every filled slot from Bef to DODSAASG; empty
  // when none of them is filled. Iteration order is unspecified.
  const PersonKeySet& common_pnrs() const { return common_pnrs_; }

  template <RegisterKind K>
  const Slot<K>& slot() const {
    return std::get<Slot<K>>(slots_);
  }
  bool is_loaded(RegisterKind kind) const;

  const Slot<RegisterKind::Bef>& bef() const { return slot<RegisterKind::Bef>(); }
  const Slot<RegisterKind::VNDS>& vnds() const { return slot<RegisterKind::VNDS>(); }
  const Slot<RegisterKind::UDDF>& uddf() const { return slot<RegisterKind::UDDF>(); }
  const Slot<RegisterKind::IND>& ind() const { return slot<RegisterKind::IND>(); }
  const Slot<RegisterKind::FAIK>& faik() const { return slot<RegisterKind::FAIK>(); }

  // The period key of every filled joining slot that covers `period`. A
  // period text that does not parse is logged as a warning naming it and
  // covers nothing.
  PeriodKeys match_period(std::string_view period) const;

  // The person's records at the matched keys.
  JoinedRecord joined_record(std::string_view pnr, std::string_view period, const PeriodKeys& keys) const;

  // The person's record of register K at the matched key, unmade, so that
  // single fields are read from their columns; empty when the slot is not
  // filled, does not cover the period or has no record of the person there.
  template <RegisterKind K>
  typename PersonTimeline<RecordOf<K>>::At record_at(std::string_view pnr, const PeriodKeys& keys) const {
    constexpr std::size_t index = slot_index(K);
    static_assert(index < kJoiningSlots, "only joining registers have records in a period");
    const auto& dataset = slot<K>();
    const auto& key = keys.keys[index];
    if (!dataset || !key) return {};
    auto it = dataset->persons().find(pnr);
    if (it == dataset->persons().end()) return {};
    return it->second.at(*key);
  }

  // The person's records in the period: match_period, then the lookup.
  JoinedRecord joined_record(std::string_view pnr, std::string_view period) const {
    return joined_record(pnr, period, match_period(period));
  }

 private:
  static constexpr std::size_t slot_index(RegisterKind kind) {
    return static_cast<std::size_t>(std::find(kJoinedKinds.begin(), kJoinedKinds.end(), kind) - kJoinedKinds.begin());
  }

  template <std::size_t... I>
  static auto slot_tuple(std::index_sequence<I...>) -> std::tuple<Slot<kJoinedKinds[I]>...>;
  using Slots = decltype(slot_tuple(std::make_index_sequence<kJoinedKinds.size()>{}));

  Slots slots_;
  PersonKeySet common_pnrs_;
  std::vector<std::string> time_periods_;

  void merge_time_periods(const std::vector<std::string>& periods);
};

// One person in one period across registers with nothing made: each
// register's record is found on request and read a field at a time. It
// refers to the dataset and the period keys it is given, so neither may be
// a temporary.
class JoinedAt {
 public:
  JoinedAt(const JoinedDataset& dataset, std::string_view pnr, const PeriodKeys& keys)
      : dataset_(&dataset), pnr_(pnr), keys_(&keys) {}
  JoinedAt(const JoinedDataset&, std::string_view, PeriodKeys&&) = delete;
  JoinedAt(JoinedDataset&&, std::string_view, const PeriodKeys&) = delete;

  std::string_view pnr() const { return pnr_; }
  template <RegisterKind K>
  auto record() const {
    return dataset_->record_at<K>(pnr_, *keys_);
  }

 private:
  const JoinedDataset* dataset_;
  std::string_view pnr_;
  const PeriodKeys* keys_;
};

template <class R>
void JoinedDataset::store(LongitudinalDataset<R> dataset) {
  constexpr RegisterKind kind = LongitudinalRecord<R>::register_kind;
  merge_time_periods(dataset.time_periods());
  // The common set may view keys of the dataset about to be replaced.
  common_pnrs_.clear();
  std::get<Slot<kind>>(slots_) = std::move(dataset);
  update_common_pnrs();
}

}  // namespace plenrow::model::temporal
