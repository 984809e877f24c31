// Persons for the study tests: an Individual with only the fields a test sets.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "domain/individual.h"

namespace plenrow::testing {

inline domain::Individual person(std::string pnr, std::optional<std::string> birth_date,
                                 std::optional<std::string> mother = std::nullopt,
                                 std::optional<std::string> father = std::nullopt) {
  domain::Individual i;
  i.pnr = std::move(pnr);
  i.birth_date = std::move(birth_date);
  i.mother_pnr = std::move(mother);
  i.father_pnr = std::move(father);
  return i;
}

}  // namespace plenrow::testing
