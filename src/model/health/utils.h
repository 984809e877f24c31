// Linking LPR diagnoses to persons: LPR_DIAG names only the admission's record
// number (RECNUM); LPR_ADM gives the admission's person.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "model/common/text_ids.h"
#include "registers/lpr3_diagnoser.h"
#include "registers/lpr_adm.h"
#include "registers/lpr_diag.h"

namespace plenrow::model::health {

// From every variant of an admission's record number to its normalised PNR;
// searched by std::string_view.
using RecnumMap = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;
// From a normalised PNR to its diagnosis codes, in record order.
using DiagnosesByPnr = std::unordered_map<std::string, std::vector<std::string>>;

// Admissions without RECNUM or PNR, with a record number that is empty after
// trimming, or whose PNR normalises to the empty text are left out. An
// admission's exact (trimmed) record number always wins over a variant derived
// from another admission's record number; among exact numbers, and among
// derived variants, the last admission in list order wins. A derived variant
// that admissions of different persons share would link diagnoses to a guess,
// so it is left out; their number is logged at warn.
RecnumMap build_recnum_to_pnr_map(const std::vector<registers::LprAdmRecord>& admissions);

// build_recnum_to_pnr_map one admission at a time, for callers that stream
// LPR_ADM and keep none of its records.
class RecnumMapBuilder {
 public:
  void reserve(std::size_t admissions) { entries_.reserve(admissions * 2); }
  void add(const registers::LprAdmRecord& admission);
  // The map; logs the warning on ambiguous variants. Leaves the builder empty.
  RecnumMap finish();

 private:
  struct Entry {
    std::string pnr;
    bool exact = false;
    bool ambiguous = false;
  };
  std::unordered_map<std::string, Entry> entries_;
};

// The PNR that the first variant of `recnum` (recnum_variants order) found in
// the map leads to; null when none is, or when the record number is empty
// after trimming. Makes no list of variants: each is tried as it is formed.
const std::string* find_recnum_pnr(const RecnumMap& map, std::string_view recnum);

// What map_diagnoses_to_pnrs counted.
struct DiagnosisMappingCounts {
  uint64_t mapped = 0;
  uint64_t unmatched = 0;
};

// Each diagnosis's C_DIAG, unchanged, appended to the list of the PNR of the
// first variant of its RECNUM found in the map. Records without RECNUM or
// C_DIAG, or whose record number is empty after trimming, are passed over
// uncounted; records none of whose variants is known count as unmatched.
// Logs "Mapped {} diagnosis codes to PNRs (couldn't match {} diagnosis records)".
DiagnosesByPnr map_diagnoses_to_pnrs(const std::vector<registers::LprDiagRecord>& diagnoses, const RecnumMap& map,
                                     DiagnosisMappingCounts* counts = nullptr);

// build_recnum_to_pnr_map and the lookup of map_diagnoses_to_pnrs in compact
// form, for registers of tens of millions of rows: fed admission by
// admission, each record number variant and each PNR held once, PNRs named by
// dense ids. Links exactly as the map does. The same table knows which texts
// are admissions' own record numbers, so that one lookup per diagnosis gives
// both.
class RecnumLinker {
 public:
  static constexpr std::uint32_t kNone = common::TextIds::kNone;

  // What add needs of one admission, worked out without the tables and so on
  // any thread: the trimmed record number, the normalised PNR and the hashes
  // of the texts it files. `recnum` views the admission's RECNUM.
  struct Key {
    bool has_recnum = false;
    std::string_view recnum;
    std::string pnr;  // empty: the admission links nothing
    std::uint32_t recnum_hash = 0;
    std::uint32_t second_hash = 0;
    std::uint32_t digits_hash = 0;
    std::uint32_t pnr_hash = 0;
  };
  static Key key(const registers::LprAdmRecord& admission);
  // Starts fetching what add(key) reads first.
  void prefetch(const Key& key) const;
  void add(const Key& key);
  void add(const registers::LprAdmRecord& admission) { add(key(admission)); }
  // Call once after the last admission: leaves out variants shared by
  // admissions of different persons, with build_recnum_to_pnr_map's warning.
  void finish();

  // The number of (variant, PNR) entries: the size of the map.
  std::size_t size() const { return linked_entries_; }
  // The PNR id of the first variant of `recnum` that has an entry, or kNone
  // (also for a record number that is empty after trimming).
  std::uint32_t find(std::string_view recnum) const;
  // Starts fetching what find of a trimmed record number reads first.
  void prefetch(std::string_view trimmed) const { variants_.prefetch(trimmed); }

  // One lookup of a trimmed record number: its id among the admissions' own
  // (trimmed) record numbers, kNone when no admission has it, and the PNR id
  // that find gives. Every admission with a RECNUM counts, linked or not.
  struct Found {
    std::uint32_t admission = kNone;
    std::uint32_t pnr = kNone;
  };
  Found lookup(std::string_view trimmed) const;
  // How many distinct record numbers the admissions have; the ids of lookup
  // lie below recnum_ids().
  std::size_t admission_recnums() const { return admission_recnums_; }
  std::size_t recnum_ids() const { return variants_.size(); }
  // Whether `variant`, exactly as given (no trimming, no other variant), has
  // an entry: a key of the map build_recnum_to_pnr_map would make.
  bool has_key(std::string_view variant) const { return entry_pnr(variant) != kNone; }

  // PNRs, by id; ids cover every PNR met, linked or not.
  std::size_t pnr_ids() const { return pnrs_.size(); }
  std::uint32_t pnr_id(std::string_view pnr) const { return pnrs_.find(pnr); }
  std::string_view pnr(std::uint32_t id) const { return pnrs_.text(id); }
  // Whether some entry leads to the PNR; how many PNRs that holds for (the
  // number of keys of build_pnr_to_recnums_map).
  bool linked(std::uint32_t id) const { return id < pnr_linked_.size() && pnr_linked_[id]; }
  std::size_t linked_pnrs() const { return linked_pnrs_; }

  // Forgets the record numbers, keeping the PNRs.
  void release_variants();

 private:
  struct Entry {
    std::uint32_t pnr = kNone;
    bool exact = false;
    bool ambiguous = false;
    bool admission = false;  // some admission's own record number
  };
  std::uint32_t entry_pnr(std::string_view variant) const;

  common::TextIds variants_;
  std::vector<Entry> entries_;  // by variant id
  common::TextIds pnrs_;
  std::vector<bool> pnr_linked_;
  std::size_t linked_entries_ = 0;
  std::size_t linked_pnrs_ = 0;
  std::size_t admission_recnums_ = 0;
};

// The count line of map_diagnoses_to_pnrs, for callers that map diagnoses as
// they stream by.
void log_diagnosis_mapping(const DiagnosisMappingCounts& counts);

}  // namespace plenrow::model::health


namespace plenrow::model::health {

// From a normalised PNR to every record-number variant that leads to it.
using RecnumsByPnr = std::unordered_map<std::string, std::vector<std::string>>;
RecnumsByPnr build_pnr_to_recnums_map(const RecnumMap& recnum_to_pnr);

// From a trimmed contact identifier to its LPR3 diagnoses, in record order.
// The records must outlive the map. Records without a contact are counted in
// the logged line but grouped nowhere.
using DiagnosesByContact = std::unordered_map<std::string, std::vector<const registers::Lpr3DiagnoserRecord*>>;
DiagnosesByContact group_lpr3_diagnoses_by_contact(const std::vector<registers::Lpr3DiagnoserRecord>& records);

}  // namespace plenrow::model::health
