#include "population.h"

#include <fmt/format.h>

#include <algorithm>

namespace plenrow::gen {
namespace {

constexpr std::array<int16_t, 12> kKommuner = {101, 147, 151, 157, 165, 167, 461, 561, 621, 751, 851, 860};

// "DDMMYY" and a serial per birth date, as a CPR number is built.
class PnrMaker {
 public:
  PnrMaker() : counter_(static_cast<std::size_t>(day_of(2101, 1, 1) - day_of(1890, 1, 1)), 0) {}
  void make(int32_t birth, char* out) {
    auto ymd = ymd_of(birth);
    uint16_t& c = counter_[static_cast<std::size_t>(birth - day_of(1890, 1, 1))];
    c = static_cast<uint16_t>((c + 1) % 10000);
    auto s = fmt::format("{:02}{:02}{:02}{:04}", static_cast<unsigned>(ymd.day()), static_cast<unsigned>(ymd.month()),
                         static_cast<int>(ymd.year()) % 100, c);
    std::copy_n(s.data(), 10, out);
  }

 private:
  std::vector<uint16_t> counter_;
};

}  // namespace

Population make_population(const Options& o) {
  Population pop;
  pop.persons.reserve(static_cast<std::size_t>(o.persons) + 8);
  Rng r = rng_for(o.seed, "population", 0);
  PnrMaker pnr;
  const int first_birth_year = o.last_year - o.birth_years + 1;
  const int32_t window_start = day_of(std::min(first_birth_year, o.last_year - o.bef_years + 1), 1, 1);
  const int32_t last_day = day_of(o.last_year, 12, 31);
  auto random_day = [&](int32_t lo, int32_t hi) { return static_cast<int32_t>(r.range(lo, std::max(lo, hi))); };
  auto add = [&](int32_t birth, bool female, int32_t family) {
    Person p;
    p.birth = birth;
    p.female = female ? 1 : 0;
    p.family = family;
    p.edu = static_cast<uint8_t>(r.below(5));
    if (r.chance(0.04)) p.chronic = static_cast<uint8_t>(1 + r.below(kScdCodes.size()));
    pnr.make(birth, p.pnr);
    pop.persons.push_back(p);
    return static_cast<int32_t>(pop.persons.size() - 1);
  };
  while (static_cast<int64_t>(pop.persons.size()) < o.persons) {
    const int32_t family = ++pop.families;
    const int16_t kom = r.pick(kKommuner);
    const int mother_year = static_cast<int>(r.range(first_birth_year - 40, o.last_year - 20));
    const int32_t mother = add(random_day(day_of(mother_year, 1, 1), day_of(mother_year, 12, 31)), true, family);
    int32_t father = -1;
    if (r.chance(0.88)) {
      father = add(pop.persons[static_cast<std::size_t>(mother)].birth + static_cast<int32_t>(r.range(-1000, 3000)),
                   false, family);
    }
    const uint8_t type = father < 0 ? 3 : (r.chance(0.65) ? 1 : 2);
    const int64_t roll = r.below(100);
    const int kids = roll < 15 ? 0 : roll < 35 ? 1 : roll < 75 ? 2 : roll < 95 ? 3 : 4;
    int32_t last_birth = pop.persons[static_cast<std::size_t>(mother)].birth;
    int32_t first_birth = kNever;
    for (int k = 0; k < kids; ++k) {
      const int32_t birth = std::max(last_birth + 300, pop.persons[static_cast<std::size_t>(mother)].birth +
                                                           static_cast<int32_t>(r.range(19 * 365, 43 * 365)));
      if (birth > last_day) break;
      last_birth = birth;
      first_birth = std::min(first_birth, birth);
      if (r.chance(0.004)) {
        Stillbirth s{birth, mother, father, static_cast<uint8_t>(r.below(2)), {}};
        pnr.make(birth, s.pnr);
        pop.stillbirths.push_back(s);
        continue;
      }
      const int n = r.chance(0.016) ? 2 : 1;
      for (int t = 0; t < n; ++t) {
        const int32_t c = add(birth, r.chance(0.487), family);
        Person& child = pop.persons[static_cast<std::size_t>(c)];
        child.mother = mother;
        child.father = father;
        child.multiple = static_cast<uint8_t>(n);
        child.birth_order = static_cast<uint8_t>(t + 1);
        child.edu = 0;
      }
    }
    const int32_t formed = first_birth == kNever ? pop.persons[static_cast<std::size_t>(mother)].birth + 22 * 365
                                                 : first_birth - static_cast<int32_t>(r.range(100, 1500));
    const std::size_t begin = static_cast<std::size_t>(mother);
    for (std::size_t i = begin; i < pop.persons.size(); ++i) {
      Person& p = pop.persons[i];
      p.kom = kom;
      p.family_type = type;
      p.moved_in = std::max(p.birth, formed);
      const bool adult = static_cast<int32_t>(i) == mother || static_cast<int32_t>(i) == father;
      if (adult) p.partner = static_cast<int32_t>(i) == mother ? father : mother;
      // Parents outlive the births of their children.
      const int32_t earliest = std::max({p.birth + 1, window_start, adult ? last_birth + 1 : p.birth + 1});
      if (earliest < last_day && r.chance(adult ? 0.05 : 0.004)) p.death = random_day(earliest, last_day);
      if (earliest < last_day && r.chance(0.015)) {
        p.emigrated = random_day(earliest, last_day);
        if (r.chance(0.4)) p.returned = p.emigrated + static_cast<int32_t>(r.range(365, 5 * 365));
      }
      if (adult && kids == 0 && r.chance(0.3)) p.immigrated = random_day(std::max(p.birth, window_start), last_day);
    }
  }
  return pop;
}

}  // namespace plenrow::gen
