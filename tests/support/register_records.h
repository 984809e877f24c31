// Register datasets built in memory for tests: records with only the fields
// a test sets, gathered per period without Parquet files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/temporal/longitudinal.h"
#include "model/temporal/records.h"
#include "registers/bef.h"
#include "registers/ind.h"
#include "registers/uddf.h"

namespace plenrow::model::temporal::testing {

// A dataset with these periods and (period, record) rows.
template <class R>
LongitudinalDataset<R> dataset(std::vector<std::string> periods, std::vector<std::pair<std::string, R>> rows) {
  LongitudinalDataset<R> ds(LongitudinalRecord<R>::register_kind);
  for (const auto& p : periods) ds.add_time_period(p);
  for (auto& [period, record] : rows) ds.add_record(period, std::move(record));
  return ds;
}

inline registers::BefRecord bef(const char* pnr, std::optional<int32_t> kom = std::nullopt,
                                const char* civst = nullptr) {
  registers::BefRecord r;
  r.PNR.assign(pnr);
  r.KOM = kom;
  if (civst) r.CIVST.assign(civst);
  return r;
}

inline registers::IndRecord ind(const char* pnr, std::optional<int32_t> beskst = std::nullopt,
                                std::optional<double> income = std::nullopt) {
  registers::IndRecord r;
  r.PNR.assign(pnr);
  r.BESKST13 = beskst;
  r.PERINDKIALT_13 = income;
  return r;
}

inline registers::UddfRecord uddf(const char* pnr, const char* hfaudd) {
  registers::UddfRecord r;
  r.PNR.assign(pnr);
  if (hfaudd) r.HFAUDD.assign(hfaudd);
  return r;
}

}  // namespace plenrow::model::temporal::testing
