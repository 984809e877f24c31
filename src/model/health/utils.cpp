#include "model/health/utils.h"

#include "log/log.h"
#include "model/common/identifiers.h"
#include "unicode/unicode.h"

namespace plenrow::model::health {

namespace {
constexpr std::string_view kTarget = "plenrow::model::health::utils";
}

void RecnumMapBuilder::add(const registers::LprAdmRecord& adm) {
  if (!adm.RECNUM || !adm.PNR) return;
  if (unicode::trim_white_space(*adm.RECNUM).empty()) return;
  std::string pnr = common::normalize_pnr(*adm.PNR);
  if (pnr.empty()) return;
  auto variants = common::recnum_variants(*adm.RECNUM);
  for (std::size_t i = 0; i < variants.size(); ++i) {
    Entry& e = entries_[std::move(variants[i])];
    if (i == 0) {
      e = Entry{pnr, true, false};
    } else if (e.pnr.empty()) {
      e.pnr = pnr;
    } else if (!e.exact) {
      if (e.pnr != pnr) e.ambiguous = true;
      e.pnr = pnr;
    }
  }
}

RecnumMap RecnumMapBuilder::finish() {
  RecnumMap map;
  map.reserve(entries_.size());
  uint64_t ambiguous = 0;
  for (auto& [key, e] : entries_) {
    if (!e.exact && e.ambiguous) {
      ++ambiguous;
      continue;
    }
    map.emplace(key, std::move(e.pnr));
  }
  entries_ = {};
  if (ambiguous > 0)
    log::warn(kTarget, "Left out {} RECNUM variants shared by admissions of different persons", ambiguous);
  return map;
}

RecnumMap build_recnum_to_pnr_map(const std::vector<registers::LprAdmRecord>& admissions) {
  RecnumMapBuilder builder;
  builder.reserve(admissions.size());
  for (const auto& adm : admissions) builder.add(adm);
  return builder.finish();
}

const std::string* find_recnum_pnr(const RecnumMap& map, std::string_view recnum) {
  // The variants of common::recnum_variants, tried as they are made, in one
  // reused buffer.
  const std::string_view t = unicode::trim_white_space(recnum);
  if (t.empty()) return nullptr;
  thread_local std::string key;
  auto look = [&](std::string_view v) -> const std::string* {
    key.assign(v);
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
  };
  if (const std::string* p = look(t)) return p;
  std::string_view second;
  const bool has_prefix = t.starts_with("LPR");
  if (!has_prefix) {
    key.assign("LPR");
    key.append(t);
    if (auto it = map.find(key); it != map.end()) return &it->second;
  } else if (t.size() > 3) {
    second = t.substr(3);
    if (const std::string* p = look(second)) return p;
  }
  std::string digits;
  for (char c : t)
    if (c >= '0' && c <= '9') digits.push_back(c);
  if (digits.empty() || digits == t || (has_prefix && t.size() > 3 && digits == second)) return nullptr;
  // "LPR" + t is never all digits, so it cannot equal them.
  auto it = map.find(digits);
  return it == map.end() ? nullptr : &it->second;
}

void RecnumLinker::add(const registers::LprAdmRecord& adm) {
  if (!adm.RECNUM || !adm.PNR) return;
  const std::string_view t = unicode::trim_white_space(*adm.RECNUM);
  if (t.empty()) return;
  const std::string normalized = common::normalize_pnr(*adm.PNR);
  if (normalized.empty()) return;
  const std::uint32_t pnr = pnrs_.insert(normalized).first;
  if (pnr == kNone) return;
  // The variants of common::recnum_variants, in its order, without a list.
  auto put = [&](std::string_view variant, bool first) {
    const auto [id, fresh] = variants_.insert(variant);
    if (id == kNone) return;
    if (fresh) entries_.emplace_back();
    Entry& e = entries_[id];
    if (first) {
      e = Entry{pnr, true, false};
    } else if (e.pnr == kNone) {
      e.pnr = pnr;
    } else if (!e.exact) {
      if (e.pnr != pnr) e.ambiguous = true;
      e.pnr = pnr;
    }
  };
  put(t, true);
  const bool has_prefix = t.starts_with("LPR");
  std::string_view second;
  if (!has_prefix) {
    scratch_.assign("LPR");
    scratch_.append(t);
    put(scratch_, false);
  } else if (t.size() > 3) {
    second = t.substr(3);
    put(second, false);
  }
  std::string digits;
  for (char c : t)
    if (c >= '0' && c <= '9') digits.push_back(c);
  if (!digits.empty() && digits != t && !(has_prefix && t.size() > 3 && digits == second)) put(digits, false);
}

void RecnumLinker::finish() {
  std::uint64_t ambiguous = 0;
  pnr_linked_.assign(pnrs_.size(), false);
  linked_entries_ = 0;
  linked_pnrs_ = 0;
  for (Entry& e : entries_) {
    if (!e.exact && e.ambiguous) {
      ++ambiguous;
      e.pnr = kNone;
      continue;
    }
    ++linked_entries_;
    if (!pnr_linked_[e.pnr]) ++linked_pnrs_;
    pnr_linked_[e.pnr] = true;
  }
  if (ambiguous > 0)
    log::warn(kTarget, "Left out {} RECNUM variants shared by admissions of different persons", ambiguous);
}

std::uint32_t RecnumLinker::entry_pnr(std::string_view variant) const {
  const std::uint32_t id = variants_.find(variant);
  return id == kNone ? kNone : entries_[id].pnr;
}

std::uint32_t RecnumLinker::find(std::string_view recnum) const {
  const std::string_view t = unicode::trim_white_space(recnum);
  if (t.empty()) return kNone;
  if (const std::uint32_t p = entry_pnr(t); p != kNone) return p;
  const bool has_prefix = t.starts_with("LPR");
  std::string_view second;
  if (!has_prefix) {
    thread_local std::string prefixed;
    prefixed.assign("LPR");
    prefixed.append(t);
    if (const std::uint32_t p = entry_pnr(prefixed); p != kNone) return p;
  } else if (t.size() > 3) {
    second = t.substr(3);
    if (const std::uint32_t p = entry_pnr(second); p != kNone) return p;
  }
  std::string digits;
  for (char c : t)
    if (c >= '0' && c <= '9') digits.push_back(c);
  if (digits.empty() || digits == t || (has_prefix && t.size() > 3 && digits == second)) return kNone;
  return entry_pnr(digits);
}

void RecnumLinker::release_variants() {
  variants_.clear();
  entries_ = {};
}

void log_diagnosis_mapping(const DiagnosisMappingCounts& counts) {
  log::info(kTarget, "Mapped {} diagnosis codes to PNRs (couldn't match {} diagnosis records)", counts.mapped,
            counts.unmatched);
}

DiagnosesByPnr map_diagnoses_to_pnrs(const std::vector<registers::LprDiagRecord>& diagnoses, const RecnumMap& map,
                                     DiagnosisMappingCounts* counts) {
  DiagnosesByPnr out;
  DiagnosisMappingCounts c;
  for (const auto& d : diagnoses) {
    if (!d.RECNUM || !d.C_DIAG) continue;
    if (unicode::trim_white_space(*d.RECNUM).empty()) continue;
    if (const std::string* pnr = find_recnum_pnr(map, *d.RECNUM)) {
      out[*pnr].emplace_back(*d.C_DIAG);
      ++c.mapped;
    } else {
      ++c.unmatched;
    }
  }
  log_diagnosis_mapping(c);
  if (counts) *counts = c;
  return out;
}

RecnumsByPnr build_pnr_to_recnums_map(const RecnumMap& recnum_to_pnr) {
  RecnumsByPnr out;
  out.reserve(recnum_to_pnr.size());
  for (const auto& [variant, pnr] : recnum_to_pnr) {
    auto [it, fresh] = out.try_emplace(pnr);
    if (fresh) it->second.reserve(4);
    it->second.push_back(variant);
  }
  return out;
}

DiagnosesByContact group_lpr3_diagnoses_by_contact(const std::vector<registers::Lpr3DiagnoserRecord>& records) {
  DiagnosesByContact out;
  out.reserve(records.size() / 3);
  for (const auto& rec : records) {
    if (!rec.DW_EK_KONTAKT) continue;
    auto [it, fresh] = out.try_emplace(std::string(unicode::trim_white_space(*rec.DW_EK_KONTAKT)));
    if (fresh) it->second.reserve(3);
    it->second.push_back(&rec);
  }
  log::info("plenrow::model::health::utils", "Grouped {} LPR3 diagnoses across {} unique contacts", records.size(),
            out.size());
  return out;
}

}  // namespace plenrow::model::health
