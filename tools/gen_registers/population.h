// The synthetic population: persons in families, with the dates of their
// births, deaths and migrations, from which every register file is drawn.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core.h"
#include "generator.h"

namespace plenrow::gen {

// LPR2 holds admissions up to this year, LPR3 contacts after it.
constexpr int kLastLpr2Year = 2018;

inline constexpr std::array<const char*, 12> kScdCodes = {"DC910", "DE109", "DG409", "DQ210", "DK509", "DE849",
                                                          "DG809", "DN189", "DJ448", "DQ909", "DI350", "DK219"};

struct Person {
  int32_t birth = 0;
  int32_t death = kNever;
  int32_t emigrated = kNever;
  int32_t returned = kNever;
  int32_t immigrated = kAlways;
  int32_t moved_in = 0;  // into the current family
  int32_t mother = -1;
  int32_t father = -1;
  int32_t partner = -1;
  int32_t family = 0;
  int16_t kom = 101;
  uint8_t female = 0;
  uint8_t edu = 0;  // 0..4
  uint8_t family_type = 3;
  uint8_t multiple = 1;  // children born together
  uint8_t birth_order = 1;
  uint8_t chronic = 0;  // index + 1 into kScdCodes for the persons who have one
  char pnr[10];

  std::string_view id() const { return {pnr, 10}; }
  bool resident(int32_t d) const {
    return birth <= d && d < death && immigrated <= d && !(emigrated <= d && d < returned);
  }
  bool alive_in(int y) const { return year_of(birth) <= y && (death == kNever || year_of(death) >= y); }
};

struct Stillbirth {
  int32_t birth;
  int32_t mother;
  int32_t father;
  uint8_t female;
  char pnr[10];
};

struct Population {
  std::vector<Person> persons;
  std::vector<Stillbirth> stillbirths;
  int32_t families = 0;
};

Population make_population(const Options& o);

}  // namespace plenrow::gen
