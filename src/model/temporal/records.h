// How each register record type loads as a LongitudinalDataset: its register
// kind, its person-key field and its batch reader; and which record type a
// register kind holds. LprDiag and Lpr3Diagnoser have no entry: they do not
// load as datasets.
#pragma once

#include <optional>
#include <string>

#include <fmt/format.h>
#include <string_view>
#include <vector>

#include "columnar/record_batch.h"
#include "io/reader.h"
#include "model/temporal/longitudinal.h"
#include "records/bridge.h"
#include "registers/akm.h"
#include "registers/bef.h"
#include "registers/bfl.h"
#include "registers/dod.h"
#include "registers/dodsaars.h"
#include "registers/dodsaasg.h"
#include "registers/faik.h"
#include "registers/ilme.h"
#include "registers/ind.h"
#include "registers/lpr3_kontakter.h"
#include "registers/lpr_adm.h"
#include "registers/lpr_bes.h"
#include "registers/mfr.h"
#include "registers/morbarnforloeb.h"
#include "registers/ras.h"
#include "registers/uddf.h"
#include "registers/vnds.h"

namespace plenrow::model::temporal {

// The record type of each kind that loads as a dataset.
template <RegisterKind K>
struct RecordOfKind;
template <RegisterKind K>
using RecordOf = typename RecordOfKind<K>::type;

// Traits of one record type: `Member` is its person-key field.
template <class R, RegisterKind K, records::OptText R::*Member>
struct LongitudinalRecordTraits {
  static constexpr RegisterKind register_kind = K;
  static std::optional<std::string_view> person_key(const R& record) { return (record.*Member).opt(); }
  static Result<std::vector<R>> records_from_batches(const std::vector<columnar::RecordBatch>& batches) {
    return records::records_from_batches<R>(batches);
  }
};

#define PLENROW_LONGITUDINAL_RECORD(Kind, Record, Key)                                                   \
  template <>                                                                                            \
  struct LongitudinalRecord<registers::Record>                                                           \
      : LongitudinalRecordTraits<registers::Record, RegisterKind::Kind, &registers::Record::Key> {};     \
  template <>                                                                                            \
  struct RecordOfKind<RegisterKind::Kind> {                                                              \
    using type = registers::Record;                                                                      \
  };

PLENROW_LONGITUDINAL_RECORD(Bef, BefRecord, PNR)
PLENROW_LONGITUDINAL_RECORD(VNDS, VndsRecord, PNR)
PLENROW_LONGITUDINAL_RECORD(BFL, BflRecord, PNR)
PLENROW_LONGITUDINAL_RECORD(AKM, AkmRecord, PNR)
PLENROW_LONGITUDINAL_RECORD(RAS, RasRecord, PNR)
PLENROW_LONGITUDINAL_RECORD(UDDF, UddfRecord, PNR)
PLENROW_LONGITUDINAL_RECORD(LprAdm, LprAdmRecord, PNR)
PLENROW_LONGITUDINAL_RECORD(LprBes, LprBesRecord, PNR)
PLENROW_LONGITUDINAL_RECORD(Lpr3Kontakter, Lpr3KontakterRecord, CPR)
PLENROW_LONGITUDINAL_RECORD(MFR, MfrRecord, CPR_MODER)
PLENROW_LONGITUDINAL_RECORD(MORBARNFORLOEB, MorbarnforloebRecord, CPR_MOR)
PLENROW_LONGITUDINAL_RECORD(IND, IndRecord, PNR)
PLENROW_LONGITUDINAL_RECORD(ILME, IlmeRecord, PNR)
PLENROW_LONGITUDINAL_RECORD(DOD, DodRecord, PNR)
PLENROW_LONGITUDINAL_RECORD(DODSAARS, DodsaarsRecord, PNR)
PLENROW_LONGITUDINAL_RECORD(DODSAASG, DodsaasgRecord, PNR)
PLENROW_LONGITUDINAL_RECORD(FAIK, FaikRecord, PNR)

#undef PLENROW_LONGITUDINAL_RECORD

}  // namespace plenrow::model::temporal

namespace plenrow::model::temporal {

template <class R>
Result<LongitudinalDataset<R>> LongitudinalDataset<R>::load_from_directory(std::string_view dir) {
  return load_prepared(dir, [](const std::string& path, RecordStore<R>& store) -> Result<Prepared> {
    auto batches = io::read_parquet_file(path);
    if (!batches) return fail(std::move(batches.error()).context(fmt::format("Failed to read parquet file: {}", path)));
    // A batch at a time: records made, coded, dropped; the file's records
    // never exist all at once.
    std::size_t rows = 0;
    for (const columnar::RecordBatch& batch : *batches) rows += static_cast<std::size_t>(batch.num_rows());
    Prepared file = store.prepare(rows);
    std::vector<R> records;
    for (std::size_t i = 0; i < batches->size(); ++i) {
      columnar::RecordBatch& batch = (*batches)[i];
      records.assign(static_cast<std::size_t>(batch.num_rows()), R{});
      if (Status st = records::records_from_batch(batch, i, records.data()); !st) {
        return fail(std::move(st.error()).context(fmt::format("Failed to deserialize records from {}", path)));
      }
      store.encode(file, records.data(), records.size());
      const columnar::RecordBatch done = std::move(batch);  // its columns are released here
    }
    return file;
  });
}

}  // namespace plenrow::model::temporal
