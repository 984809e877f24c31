// The SCD analysis of a population's primary children and its report. One
// ScdChildResult per child, keyed by the child's PNR as its record holds it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "algorithms/scd.h"
#include "base/error.h"
#include "domain/population.h"

namespace plenrow::cli::processors {

// One child's merged result over its LPR and LPR3 codes. `categories` and
// `codes` hold the members of the merged sets, each once; `has_scd` is true
// exactly when both lists are non-empty.
struct ScdChildResult {
  std::string pnr;
  std::vector<std::string> categories;
  std::vector<std::string> codes;
  algorithms::ScdCodeResult scd_result;
  bool has_scd = false;
};

using ScdResultMap = std::unordered_map<std::string, ScdChildResult>;

// LPR_ADM read on a thread of its own from the moment this is made, so that
// the read overlaps building the population (it needs nothing of it).
// run_scd_analysis takes it up where it would read the directory itself, and
// its lines and errors come out there. Dropped untaken, it ends the read.
class AdmissionsAhead {
 public:
  explicit AdmissionsAhead(std::filesystem::path lpr_adm_dir);
  ~AdmissionsAhead();
  AdmissionsAhead(const AdmissionsAhead&) = delete;
  AdmissionsAhead& operator=(const AdmissionsAhead&) = delete;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Links every primary child of the population to its LPR codes (admissions by
// record number) and LPR3 codes (by contact) and classifies them. Only logs;
// fails when a register directory cannot be read or converted. Absent LPR3
// paths are skipped. The admissions come from `admissions_ahead` when it
// reads `lpr_adm_dir`. Log target "plenrow::cli::processors::scd_analysis".
Result<ScdResultMap> run_scd_analysis(const domain::Population& population,
                                      const std::filesystem::path& lpr_diag_dir,
                                      const std::optional<std::filesystem::path>& lpr3_diagnoser_dir,
                                      const std::filesystem::path& lpr_adm_dir,
                                      const std::optional<std::filesystem::path>& lpr3_kontakter_dir,
                                      AdmissionsAhead* admissions_ahead = nullptr);

// Classifies a few known codes and logs whether the classifier found them;
// never fails.
void verify_scd_algorithm();

// The plain-text report: children analysed, children with SCD and their share,
// then every category by the number of children that have it, largest first;
// equal counts are listed by category name. Ends with a line feed.
std::string format_scd_report(const ScdResultMap& results);

// Sorts (name, count) pairs by count, largest first; pairs with equal counts
// keep their order.
void sort_counts_desc(std::vector<std::pair<std::string, std::uint64_t>>& pairs);

}  // namespace plenrow::cli::processors
