/*
 * Walks register data through the person model and prints each step with its duration. MFR and BEF
 * batches are streamed straight into a cohort builder, while DOD and DODSAARS are loaded whole,
 * because the enrichment takes both at once. The cohort is finished only after both streams are
 * through, then gets its reference date and its death data, and only then are the figures counted
 * and formatted. Output goes through one printer, and a step that fails ends the run with its
 * status.
 */
#include "examples/domain_models.h"

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "domain/study/format.h"
#include "examples/duration.h"
#include "io/record_stream.h"
#include "registers/bef.h"
#include "registers/catalogue.h"
#include "registers/dod.h"
#include "registers/dodsaars.h"
#include "registers/mfr.h"

namespace plenrow::examples {

using Clock = std::chrono::steady_clock;

namespace {

// The two reference constants must name the same year: the age buckets are computed from the year
// alone, while the population and its families receive the full date.
constexpr std::uint32_t kFirstYear = 2010;
constexpr std::uint32_t kLastYear = 2015;
constexpr std::uint32_t kReferenceYear = 2018;
constexpr std::string_view kReferenceDate = "2018-01-01";

// Indexed by the result of age_bucket, so the order of the labels and the bucket numbers must
// change together.
constexpr std::array<std::string_view, 5> kAgeLabels = {"0-1 year", "2-3 years", "4-5 years", "6-7 years",
                                                        "8+ years"};
// Indexed by the result of family_bucket; "Other" comes last because that function sends its
// default case to 3.
constexpr std::array<std::string_view, 4> kFamilyLabels = {"Two Parents with Children", "Single Mother with Children",
                                                           "Single Father with Children", "Other"};

// What each register prints and how its failures read.
struct RegisterTexts {
  // The texts with placeholders are passed to fmt::runtime, so they are not checked at compile
  // time: a placeholder without a matching argument throws when the line is formatted.
  // convert_failed is used as it stands, without formatting, and so must hold no placeholder.
  registers::RegisterKind kind;
  std::string_view loading;     // with the path
  std::string_view loaded;      // with the count and the duration
  std::string_view read_failed; // with the path
  std::string_view convert_failed;
};

// Streams a register folder into `consume`, printing and failing as a read
// of the whole folder followed by one conversion of all its records would.
template <class R>
Status stream_register(cli::console::Printer& out, const std::string& data_dir, const RegisterTexts& texts,
                       const std::function<Status(std::span<R>)>& consume) {
  const auto start = Clock::now();
  const std::string path = registers::dir_path(data_dir, texts.kind);
  PLENROW_TRY(out(fmt::format(fmt::runtime(texts.loading), path)));
  auto count = io::stream_directory_records<R>(path, consume, {.as_one_conversion = true, .release_each_file = true});
  // The two kinds of failure are told apart only by how the message starts. If the stream's
  // wording changes, this prefix must follow, or conversion failures would be reported as failed
  // reads with the path.
  if (!count) {
    // The path is named as given, not in its display form; so the stream's
    // own contexts are not used. Its conversion failures are the ones that
    // read "Failed to deserialize record batch {i}", the consumers never fail.
    const bool conversion = count.error().message().starts_with("Failed to deserialize record batch");
    if (conversion) return fail(std::move(count.error()).context(std::string(texts.convert_failed)));
    return fail(std::move(count.error()).context(fmt::format(fmt::runtime(texts.read_failed), path)));
  }
  return out(fmt::format(fmt::runtime(texts.loaded), *count, elapsed_since(start)));
}

// Collects a whole register by running stream_register with a consumer that appends each batch.
// The loading line, the timing and the error texts are therefore the same as for the streamed
// registers.
template <class R>
Result<std::vector<R>> load_register(cli::console::Printer& out, const std::string& data_dir,
                                     const RegisterTexts& texts) {
  std::vector<R> records;
  PLENROW_TRY(stream_register<R>(out, data_dir, texts, [&](std::span<R> batch) -> Status {
    // The records are moved out of the batch, which avoids copying their contents but leaves the
    // batch's own elements in a moved-from state.
    records.insert(records.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    return {};
  }));
  return records;
}

// Halving the age gives two-year buckets, and 8 or more goes to the last one. Born 2015: age 3, 3
// / 2 = bucket 1, "2-3 years"; born 2010: age 8, bucket 4.
std::size_t age_bucket(std::uint32_t birth_year) {
  // The subtraction is unsigned, so a birth year after the reference year would wrap to a huge age
  // and land in the oldest bucket; it counts as age 0 instead.
  const std::uint32_t age = birth_year > kReferenceYear ? 0 : kReferenceYear - birth_year;
  return age >= 8 ? 4 : age / 2;
}

std::size_t family_bucket(domain::FamilyType type) {
  switch (type) {
    case domain::FamilyType::TwoParentsWithChildren: return 0;
    case domain::FamilyType::SingleMotherWithChildren: return 1;
    case domain::FamilyType::SingleFatherWithChildren: return 2;
    default: return 3;
  }
}

}  // namespace

// Deaths are counted over all individuals, parents included, but ages only over the primary
// subjects. The deceased share therefore relates to the individuals, not to the sum of the age
// buckets.
PopulationFigures population_figures(const domain::Population& population) {
  PopulationFigures figures;
  figures.individuals = population.individuals.size();
  for (const auto& [pnr, person] : population.individuals) {
    // Must stand before the primary-subject test below, which would otherwise skip the deaths of
    // everyone else.
    if (person.death_date) ++figures.deceased;
    // The ages are those of the cohort's children, as the heading says; the
    // parents would all land in the oldest bucket.
    if (!person.is_primary_subject) continue;
    // A child without a birth year enters no bucket, so the buckets can add up to less than the
    // number of children.
    if (auto year = person.get_birth_year()) ++figures.age_buckets[age_bucket(*year)];
  }
  for (const auto& [id, family] : population.families) ++figures.family_types[family_bucket(family.family_type)];
  return figures;
}

std::string format_population_analysis(const PopulationFigures& figures) {
  std::string out = "\n=== Population Analysis ===\n";
  out += "Age distribution of children in the cohort:\n";
  for (std::size_t i = 0; i < kAgeLabels.size(); ++i) {
    out += fmt::format("  {}: {} children\n", kAgeLabels[i], figures.age_buckets[i]);
  }
  out += "\nFamily type distribution:\n";
  for (std::size_t i = 0; i < kFamilyLabels.size(); ++i) {
    out += fmt::format("  {}: {} families\n", kFamilyLabels[i], figures.family_types[i]);
  }
  // An empty population would give 0 / 0, which is NaN in floating point, so its share is set to
  // 0. With 3 deceased among 200 individuals the share is 1.5 and prints as 1.50%.
  const double share = figures.individuals == 0 ? 0.0
                                                : static_cast<double>(figures.deceased) * 100.0 /
                                                      static_cast<double>(figures.individuals);
  out += fmt::format("\nDeceased individuals: {} ({}%)\n", figures.deceased, domain::study::fixed(share, 2));
  return out;
}

Status run_domain_models_example(const std::string& data_dir, std::string* printed) {
  const auto total_start = Clock::now();
  cli::console::Printer out(printed);
  PLENROW_TRY(out("=== Domain Models Example ===\n"));

  // MFR and BEF go straight into the cohort as they are read; only the
  // persons of the cohort are kept.
  domain::BirthCohortBuilder cohort("Birth Cohort 2010-2015", kFirstYear, kLastYear);
  // The consumer captures the cohort by reference and hands it each batch as it arrives, so the
  // register is never gathered into one vector here.
  PLENROW_TRY(stream_register<registers::MfrRecord>(
      out, data_dir,
      {registers::RegisterKind::MFR, "Loading MFR birth records from {}\n", "Loaded {} MFR records in {}\n",
       "Failed to load MFR records from {}", "Failed to deserialize MFR records"},
      [&](std::span<registers::MfrRecord> batch) -> Status {
        cohort.add_mfr(batch);
        return {};
      }));
  PLENROW_TRY(stream_register<registers::BefRecord>(
      out, data_dir,
      {registers::RegisterKind::Bef, "Loading BEF population records from {}\n", "Loaded {} BEF records in {}\n",
       "Failed to load BEF records from {}", "Failed to deserialize BEF records"},
      [&](std::span<registers::BefRecord> batch) -> Status {
        cohort.add_bef(batch);
        return {};
      }));
  // Kept in memory until the enrichment, which needs the finished population and so cannot run
  // while the registers are being read.
  PLENROW_ASSIGN_OR_RETURN(
      auto dod, load_register<registers::DodRecord>(
                    out, data_dir,
                    {registers::RegisterKind::DOD, "Loading DOD death records from {}\n", "Loaded {} DOD records in {}\n",
                     "Failed to load DOD records from {}", "Failed to deserialize DOD records"}));
  PLENROW_ASSIGN_OR_RETURN(
      auto dodsaars,
      load_register<registers::DodsaarsRecord>(
          out, data_dir,
          {registers::RegisterKind::DODSAARS, "Loading DODSAARS cause of death records from {}\n", "Loaded {} DODSAARS records in {}\n",
           "Failed to load DODSAARS records from {}", "Failed to deserialize DODSAARS records"}));

  auto step_start = Clock::now();
  PLENROW_TRY(out("Creating birth cohort population for years 2010-2015...\n"));
  // Both add_mfr and add_bef must have seen all their batches by now, since the population is
  // built from what the builder has gathered.
  domain::Population population = cohort.finish();
  PLENROW_TRY(out(fmt::format("Created population with {} individuals and {} families in {}\n",
                                    population.individuals.size(), population.families.size(),
                                    elapsed_since(step_start))));

  population.reference_date = kReferenceDate;
  // Each family carries a reference date of its own, so setting the one on the population is not
  // enough.
  for (auto& [id, family] : population.families) family.reference_date = kReferenceDate;

  step_start = Clock::now();
  PLENROW_TRY(out("Enriching population with death data...\n"));
  // Has to run before population_figures, which recognises a deceased person by the death date
  // being set.
  population.enrich_with_death_data(dod, dodsaars);
  PLENROW_TRY(out(fmt::format("Enriched population in {}\n", elapsed_since(step_start))));

  PLENROW_TRY(out(format_population_analysis(population_figures(population))));
  return out(fmt::format("\nDomain models example completed in {}\n", elapsed_since(total_start)));
}

}  // namespace plenrow::examples
