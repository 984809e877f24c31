// The synthetic population: persons in families, with the dates of their
// births, deaths and migrations, and a life history of moves, partnerships,
// separations, widowhood and children leaving home, from which every
// register file is drawn.
#pragma once

#include <algorithm>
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

// Where and with whom a person lives from one day on.
struct Episode {
  int32_t from = 0;
  int32_t family = 0;
  int32_t partner = -1;
  int32_t moved_in = 0;  // to the current address
  int32_t civ_from = 0;  // the day the civil status began
  int16_t kom = 101;
  uint8_t family_type = 3;  // 1 married couple, 2 cohabiting couple, 3 single
  char civst = 'U';         // unmarried, married (G), divorced (F), widowed (E)
  uint8_t at_home = 0;      // a child living with a parent
};

struct Person {
  int32_t birth = 0;
  int32_t death = kNever;
  int32_t emigrated = kNever;
  int32_t returned = kNever;
  int32_t immigrated = kAlways;
  int32_t mother = -1;
  int32_t father = -1;
  uint32_t first_episode = 0;  // into Population::episodes, in time order
  uint16_t episode_count = 0;
  uint8_t female = 0;
  uint8_t edu = 0;  // 0..4
  uint8_t multiple = 1;  // children born together
  uint8_t birth_order = 1;
  uint8_t chronic = 0;  // index + 1 into kScdCodes for the persons who have one
  char pnr[10];

  std::string_view id() const { return {pnr, 10}; }
  bool resident(int32_t d) const {
    return birth <= d && d < death && immigrated <= d && !(emigrated <= d && d < returned);
  }
  bool alive_in(int y) const { return year_of(birth) <= y && (death == kNever || year_of(death) >= y); }
  int age_at(int32_t d) const { return (d - birth) / 365; }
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
  std::vector<Episode> episodes;
  int32_t families = 0;  // family ids run from 1 to this

  // The person's circumstances on a day from their birth on.
  const Episode& on(const Person& p, int32_t day) const {
    const Episode* first = &episodes[p.first_episode];
    for (const Episode* e = first + p.episode_count - 1; e > first; --e)
      if (e->from <= day) return *e;
    return *first;
  }
};

// Municipalities, and how a municipality's incomes stand to the country's.
inline constexpr std::array<int16_t, 14> kKommuner = {101, 147, 151, 153, 157, 165, 167,
                                                      185, 461, 561, 621, 751, 851, 860};
double income_level(int16_t kom);

// The highest of a person's education levels (0..edu) reached by a day, a
// level every three years from 16 on; -1 before.
inline int education_at(const Person& p, int32_t day) {
  const int age = p.age_at(day);
  return age < 16 ? -1 : std::min(static_cast<int>(p.edu), (age - 16) / 3);
}

Population make_population(const Options& o);

}  // namespace plenrow::gen
