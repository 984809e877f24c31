// The `domain-models` command: a demonstration of the person model on
// register data. Start-up prints the lines around it and handles --output.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "base/error.h"
#include "domain/population.h"

namespace plenrow::examples {

// The three figures of the population analysis.
struct PopulationFigures {
  // "0-1 year", "2-3 years", "4-5 years", "6-7 years", "8+ years"; ages in
  // 2018 of the cohort's children with a known birth year.
  std::array<std::size_t, 5> age_buckets{};
  // Two parents, single mother, single father (each with children), other.
  std::array<std::size_t, 4> family_types{};
  std::size_t individuals = 0;
  std::size_t deceased = 0;
};

PopulationFigures population_figures(const domain::Population& population);

// The "=== Population Analysis ===" block, from its leading empty line to
// the deceased share.
std::string format_population_analysis(const PopulationFigures& figures);

// Runs the example, printing on standard output. When `printed` is given,
// everything printed is appended to it too.
Status run_domain_models_example(const std::string& data_dir, std::string* printed);

inline Status run_domain_models_example(const std::string& data_dir) {
  return run_domain_models_example(data_dir, nullptr);
}

}  // namespace plenrow::examples
