#include "cli/processors/cohort.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <span>

#include "base/date.h"
#include "io/reader.h"
#include "io/record_stream.h"
#include "log/log.h"
#include "parquet/file_reader.h"
#include "registers/bef.h"
#include "registers/dod.h"
#include "registers/dodsaars.h"
#include "registers/mfr.h"
#include "registers/vnds.h"

namespace plenrow::cli::processors {
namespace {

namespace fs = std::filesystem;
using model::query::CompareOp;
using model::query::FilterCondition;
using model::query::FilterExpr;

constexpr std::uint32_t kFirstMatchableYear = 1900;
constexpr std::uint32_t kLastMatchableYear = 2099;

FilterExpr starts_with(std::string value) {
  return FilterExpr::condition({FilterCondition::StartsWith{"FOEDSELSDATO", std::move(value)}});
}

// The rows of one MFR file born in the years: by the text of FOEDSELSDATO,
// or by the date range where the file stores it as a date.
Result<io::Batches> read_mfr_file(const fs::path& path, const YearRange& years, const FilterExpr& by_text) {
  bool dated = false;
  if (auto opened = parquet::FileReader::open(path.string())) {
    const columnar::Field* field = (*opened)->schema()->field_by_name("FOEDSELSDATO");
    dated = field && field->type->id() == columnar::TypeId::Date32;
  }
  if (!dated) return io::filter_parquet_file(path, by_text, &mfr_cohort_columns());
  return io::filter_parquet_file(path, birth_date_range_filter(years), &mfr_cohort_columns());
}

// The MFR directory read in parallel, one task per file, keeping the rows of
// the cohort's years and the columns the cohort uses.
Result<io::Batches> read_mfr(const std::string& directory, const YearRange& years) {
  PLENROW_ASSIGN_OR_RETURN(std::vector<fs::path> files,
                           io::list_parquet_files_for(directory, "filtering parquet files in parallel"));
  if (files.empty()) return io::Batches{};
  log::debug(io::kReaderTarget, "Found {} parquet files in {}, applying filter expression", files.size(), directory);
  const FilterExpr by_text = birth_year_filter(years);
  return io::read_files_in_order(
      files, [&](const fs::path& path) { return read_mfr_file(path, years, by_text); },
      "Failed to filter parquet file: ");
}

// Hands every record of a register directory to `apply`, file by file, and
// gives their number; a file without any PNR is warned about.
template <class R, class Apply>
Result<std::uint64_t> stream_register(const std::string& directory, std::string_view name, Apply&& apply) {
  return io::stream_directory_records<R>(
      directory,
      [&](std::span<R> records) -> Status {
        for (const R& record : records) apply(record);
        return {};
      },
      {.what = name, .keys = {"PNR"}});
}

}  // namespace

YearRange cohort_years(std::uint32_t start_year, std::uint32_t end_year) {
  const std::uint32_t first = std::max(start_year, kFirstMatchableYear);
  const std::uint32_t last = std::min(end_year, kLastMatchableYear);
  if (first > last) return {};
  return YearRange{first, last, false};
}

FilterExpr birth_year_filter(const YearRange& years) {
  if (years.empty) {
    // Every text starts with the empty text, so this is false for every row
    // (null where the date is null), while the column is still required.
    return FilterExpr::and_(starts_with(""), FilterExpr::not_(starts_with("")));
  }
  FilterExpr expr = starts_with(fmt::format("{}", years.first));
  for (std::uint32_t year = years.first + 1; year <= years.last; ++year)
    expr = FilterExpr::or_(std::move(expr), starts_with(fmt::format("{}", year)));
  return expr;
}

FilterExpr birth_date_range_filter(const YearRange& years) {
  auto compare = [](CompareOp op, std::int64_t day) { return FilterExpr::compare("FOEDSELSDATO", op, day); };
  if (years.empty) return FilterExpr::and_(compare(CompareOp::Lt, 0), compare(CompareOp::Ge, 0));
  const auto first = std::chrono::year(static_cast<int>(years.first)) / 1 / 1;
  const auto last = std::chrono::year(static_cast<int>(years.last)) / 12 / 31;
  return FilterExpr::and_(compare(CompareOp::Ge, day_number(first)), compare(CompareOp::Le, day_number(last)));
}

const std::vector<std::string>& mfr_cohort_columns() {
  static const std::vector<std::string> columns = {"CPR_BARN",     "CPR_MODER",     "CPR_FADER",
                                                   "LEVENDE_ELLER_DOEDFOEDT", "KOEN_BARN",
                                                   "GESTATIONSALDER_DAGE",    "VAEGT_BARN",
                                                   "LAENGDE_BARN",            "FLERFOLDSGRAVIDITET"};
  return columns;
}

Result<domain::Population> process_birth_cohort(const std::string& mfr_dir, const std::string& bef_dir,
                                                const std::optional<std::string>& vnds_dir,
                                                const std::optional<std::string>& dod_dir,
                                                const std::optional<std::string>& dodsaars_dir,
                                                std::uint32_t start_year, std::uint32_t end_year) {
  constexpr std::string_view T = kCohortProcessorTarget;
  domain::BirthCohortBuilder builder(fmt::format("Danish Birth Cohort {}-{}", start_year, end_year), start_year,
                                     end_year);

  log::debug(T, "Loading MFR records from {}", mfr_dir);
  PLENROW_TRY(guard_step(fmt::format("loading MFR records from {}", mfr_dir), [&]() -> Status {
    PLENROW_ASSIGN_OR_RETURN(io::Batches batches, read_mfr(mfr_dir, cohort_years(start_year, end_year)));
    PLENROW_ASSIGN_OR_RETURN(
        std::vector<registers::MfrRecord> mfr,
        with_context(records::records_from_batches<registers::MfrRecord>(batches),
                     [] { return "Failed to deserialize MFR records"; }));
    batches = {};
    log::info(T, "Loaded {} MFR records", mfr.size());
    builder.add_mfr(mfr);
    return {};
  }));

  // Only the first BEF record of each person of the cohort is used; the
  // builder takes it as it passes and ignores the rest.
  log::debug(T, "Loading Bef records from {}", bef_dir);
  // Each batch's rows are looked up on the worker that made it. The workers'
  // arenas would keep what each file freed, beside the admissions read ahead:
  // handed back after each file, the peak at national scale is gigabytes lower.
  builder.index_persons();
  using Persons = std::vector<std::uint32_t>;
  PLENROW_ASSIGN_OR_RETURN(std::uint64_t bef_count,
                           (io::stream_prepared_records<registers::BefRecord, Persons>(
                               bef_dir,
                               [&](std::span<const registers::BefRecord> records) {
                                 return builder.persons_of(records);
                               },
                               [&](std::span<registers::BefRecord> records, Persons& persons) -> Status {
                                 builder.add_bef(records, persons);
                                 return {};
                               },
                               {.what = "Bef", .keys = {"PNR"}, .release_each_file = true})));
  log::info(T, "Loaded {} Bef records", bef_count);

  log::info(T, "Creating population of Danish children born between {} and {}", start_year, end_year);
  PLENROW_ASSIGN_OR_RETURN(domain::Population population,
                           guard_step("creating the population", [&]() -> Result<domain::Population> {
                             return builder.finish();
                           }));
  log::info(T, "Created base population with {} individuals in {} families", population.individuals.size(),
            population.families.size());

  if (vnds_dir) {
    log::info(T, "Enriching population with migration data (VNDS)");
    domain::MigrationEnricher migration(population);
    PLENROW_ASSIGN_OR_RETURN(
        std::uint64_t count,
        stream_register<registers::VndsRecord>(*vnds_dir, "VNDS", [&](const registers::VndsRecord& r) { migration.add(r); }));
    log::info(T, "Loaded {} VNDS records", count);
    PLENROW_TRY(guard_step("adding the migration data", [&]() -> Status {
      migration.finish();
      return {};
    }));
  }

  if (dod_dir) {
    domain::DeathEnricher death(population);
    log::info(T, "Loading death records (DOD)");
    PLENROW_ASSIGN_OR_RETURN(
        std::uint64_t dod_count,
        stream_register<registers::DodRecord>(*dod_dir, "DOD", [&](const registers::DodRecord& r) { death.add_dod(r); }));
    log::info(T, "Loaded {} DOD records", dod_count);
    if (dodsaars_dir) {
      log::info(T, "Loading death cause records (DODSAARS)");
      PLENROW_ASSIGN_OR_RETURN(std::uint64_t dodsaars_count,
                               stream_register<registers::DodsaarsRecord>(
                                   *dodsaars_dir, "DODSAARS",
                                   [&](const registers::DodsaarsRecord& r) { death.add_dodsaars(r); }));
      log::info(T, "Loaded {} DODSAARS records", dodsaars_count);
    }
    PLENROW_TRY(guard_step("adding the death data", [&]() -> Status {
      death.finish();
      return {};
    }));
  }

  log::info(T, "Completed population enrichment: {} individuals in {} families", population.individuals.size(),
            population.families.size());
  return population;
}

}  // namespace plenrow::cli::processors
