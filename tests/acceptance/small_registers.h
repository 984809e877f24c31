// Registers of 2,000 persons made by the generator, optionally a birth cohort
// file made from them by plenrow itself, and then without the registers named
// in `without`. The including target links plenrow_gen_registers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "acceptance/support.h"
#include "generator.h"

namespace plenrow::acceptance {

struct SmallRegisters {
  plenrow::testing::ScratchDir scratch;
  fs::path data = scratch.path() / "data";
  fs::path cohort = scratch.path() / "cohort.parquet";  // only made when asked for
  std::string problem;                                   // empty once all is there

  SmallRegisters(const char* scratch_name, bool with_cohort, const std::vector<std::string>& without = {})
      : scratch(scratch_name) {
    plenrow::gen::Options options;
    options.output_dir = data.string();
    options.persons = 2'000;
    options.bef_years = 4;
    options.seed = 7;
    options.threads = 2;
    if (auto made = plenrow::gen::generate(options); !made) {
      problem = "generating registers: " + made.error().report();
      return;
    }
    if (with_cohort) {
      Outcome r = run_plenrow(scratch.path(),
                              {"-d", data.string(), "-l", "error", "birth-cohort", "--start-year", "2004", "--end-year",
                               "2023", "--output", cohort.string()},
                              {});
      if (r.status != 0) problem = "making the cohort file: " + r.err;
    }
    for (const std::string& name : without) fs::remove_all(data / name);
  }
};

}  // namespace plenrow::acceptance
