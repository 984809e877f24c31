#include "model/health/utils.h"

#include "log/log.h"
#include "model/common/identifiers.h"
#include "unicode/unicode.h"

namespace plenrow::model::health {

namespace {
constexpr std::string_view kTarget = "plenrow::model::health::utils";
}

RecnumMap build_recnum_to_pnr_map(const std::vector<registers::LprAdmRecord>& admissions) {
  struct Entry {
    std::string pnr;
    bool exact = false;
    bool ambiguous = false;
  };
  std::unordered_map<std::string, Entry> entries;
  entries.reserve(admissions.size() * 2);
  for (const auto& adm : admissions) {
    if (!adm.RECNUM || !adm.PNR) continue;
    if (unicode::trim_white_space(*adm.RECNUM).empty()) continue;
    std::string pnr = common::normalize_pnr(*adm.PNR);
    if (pnr.empty()) continue;
    auto variants = common::recnum_variants(*adm.RECNUM);
    for (std::size_t i = 0; i < variants.size(); ++i) {
      Entry& e = entries[variants[i]];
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
  RecnumMap map;
  map.reserve(entries.size());
  uint64_t ambiguous = 0;
  for (auto& [key, e] : entries) {
    if (!e.exact && e.ambiguous) {
      ++ambiguous;
      continue;
    }
    map.emplace(key, std::move(e.pnr));
  }
  if (ambiguous > 0)
    log::warn(kTarget, "Left out {} RECNUM variants shared by admissions of different persons", ambiguous);
  return map;
}

DiagnosesByPnr map_diagnoses_to_pnrs(const std::vector<registers::LprDiagRecord>& diagnoses, const RecnumMap& map,
                                     DiagnosisMappingCounts* counts) {
  DiagnosesByPnr out;
  uint64_t mapped = 0, unmatched = 0;
  for (const auto& d : diagnoses) {
    if (!d.RECNUM || !d.C_DIAG) continue;
    if (unicode::trim_white_space(*d.RECNUM).empty()) continue;
    bool found = false;
    for (const auto& v : common::recnum_variants(*d.RECNUM)) {
      auto it = map.find(v);
      if (it == map.end()) continue;
      out[it->second].emplace_back(*d.C_DIAG);
      ++mapped;
      found = true;
      break;
    }
    if (!found) ++unmatched;
  }
  log::info(kTarget, "Mapped {} diagnosis codes to PNRs (couldn't match {} diagnosis records)", mapped, unmatched);
  if (counts) *counts = {mapped, unmatched};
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
