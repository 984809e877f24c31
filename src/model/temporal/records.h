// How each register record type loads as a LongitudinalDataset: its register
// kind and its person-key field, and the loader that reads a register
// directory batch by batch; and which record type a register kind holds.
// LprDiag and Lpr3Diagnoser have no entry: they do not load as datasets.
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
  return load_prepared(dir, [](const std::string& path, const Encoder& encoder) -> Result<Prepared> {
    // Batch by batch as the file is read: records made, coded a few batches
    // at a time, dropped; neither the file's batches nor its records are ever
    // held whole. The outcome is that of reading the whole file first: a
    // read error wins over a conversion error and drops the conversion's
    // warnings, and no batch after a failing one is converted.
    constexpr std::size_t kCodedRows = 16384;
    Prepared file = encoder.prepare(std::size_t{0});
    std::vector<R> records;
    std::size_t index = 0;
    std::optional<Error> failed;
    log::HeldLines converted;
    Status read = io::for_each_parquet_batch(path, [&](columnar::RecordBatch&& batch) {
      const std::size_t i = index++;
      if (failed) return;
      log::HoldLines hold(converted);
      const std::size_t base = records.size();
      records.resize(base + static_cast<std::size_t>(batch.num_rows()));
      if (Status st = records::records_from_batch(batch, i, records.data() + base); !st) {
        failed = std::move(st.error());
        return;
      }
      if (records.size() >= kCodedRows) {
        encoder.encode(file, records.data(), records.size());
        records.clear();
      }
    });
    if (!read) return fail(std::move(read.error()).context(fmt::format("Failed to read parquet file: {}", path)));
    converted.release();
    if (failed) return fail(std::move(*failed).context(fmt::format("Failed to deserialize records from {}", path)));
    encoder.encode(file, records.data(), records.size());
    return file;
  });
}

}  // namespace plenrow::model::temporal
