#include "population.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace plenrow::gen {
namespace {

// Larger towns draw more of the people and of the moves.
constexpr std::array<int, 14> kKomWeights = {6, 1, 1, 1, 1, 1, 1, 1, 3, 2, 1, 4, 3, 1};
constexpr std::array<double, 14> kKomIncome = {1.00, 1.12, 1.02, 1.06, 1.30, 1.00, 0.98,
                                               1.08, 0.90, 0.92, 0.91, 0.99, 0.89, 0.84};
constexpr int kOldest = 100;

int16_t pick_kom(Rng& r, int16_t avoid = 0) {
  int total = 0;
  for (std::size_t k = 0; k < kKommuner.size(); ++k)
    if (kKommuner[k] != avoid) total += kKomWeights[k];
  int64_t roll = r.below(total);
  for (std::size_t k = 0; k < kKommuner.size(); ++k) {
    if (kKommuner[k] == avoid) continue;
    if ((roll -= kKomWeights[k]) < 0) return kKommuner[k];
  }
  return kKommuner[0];
}

// Gompertz mortality with a small floor for the young.
double death_risk(int age) { return std::min(0.6, 0.0003 + 1.3e-5 * std::exp(0.103 * age)); }

double survival_to(int age) {
  double s = 1;
  for (int a = 0; a < age; ++a) s *= 1 - death_risk(a);
  return s;
}

// "DDMMYY" and a serial per birth date, as a CPR number is built.
class PnrMaker {
 public:
  PnrMaker() : counter_(static_cast<std::size_t>(day_of(2101, 1, 1) - day_of(1850, 1, 1)), 0) {}
  void make(int32_t birth, char* out) {
    auto ymd = ymd_of(birth);
    uint16_t& c = counter_[static_cast<std::size_t>(birth - day_of(1850, 1, 1))];
    c = static_cast<uint16_t>((c + 1) % 10000);
    auto s = fmt::format("{:02}{:02}{:02}{:04}", static_cast<unsigned>(ymd.day()), static_cast<unsigned>(ymd.month()),
                         static_cast<int>(ymd.year()) % 100, c);
    std::copy_n(s.data(), 10, out);
  }

 private:
  std::vector<uint16_t> counter_;
};

// The persons, built family by family: a mother, mostly a father, and their
// children. `start` holds where each lives when the years begin (or at birth).
struct Households {
  Population pop;
  std::vector<Episode> start;
};

class HouseholdMaker {
 public:
  explicit HouseholdMaker(const Options& o)
      : o_(o), r_(rng_for(o.seed, "population", 0)), first_birth_year_(o.last_year - o.birth_years + 1) {
    window_start_ = day_of(std::min(first_birth_year_, o.last_year - o.bef_years + 1), 1, 1);
    last_day_ = day_of(o.last_year, 12, 31);
    for (int a = 0; a <= kOldest; ++a) survival_.push_back(survival_to(a));
  }

  Households make() {
    h_.pop.persons.reserve(static_cast<std::size_t>(o_.persons) + 8);
    h_.start.reserve(static_cast<std::size_t>(o_.persons) + 8);
    while (static_cast<int64_t>(h_.pop.persons.size()) < o_.persons) household();
    return std::move(h_);
  }

 private:
  int32_t random_day(int32_t lo, int32_t hi) { return static_cast<int32_t>(r_.range(lo, std::max(lo, hi))); }
  Person& at(int32_t i) { return h_.pop.persons[static_cast<std::size_t>(i)]; }

  int32_t add(int32_t birth, bool female) {
    Person p;
    p.birth = birth;
    p.female = female ? 1 : 0;
    p.edu = static_cast<uint8_t>(r_.below(5));
    if (r_.chance(0.04)) p.chronic = static_cast<uint8_t>(1 + r_.below(kScdCodes.size()));
    pnr_.make(birth, p.pnr);
    h_.pop.persons.push_back(p);
    h_.start.emplace_back();
    return static_cast<int32_t>(h_.pop.persons.size() - 1);
  }

  // Mothers born up to a hundred years back, fewer the older they would be
  // when the years begin, so that the ages thin out towards a hundred.
  int mother_year() {
    const int oldest = o_.last_year - kOldest + 2, youngest = o_.last_year - 20;
    const int start_year = year_of(window_start_);
    for (;;) {
      const int y = static_cast<int>(r_.range(oldest, youngest));
      const int age = std::clamp(start_year - y, 0, kOldest);
      if (r_.chance(survival_[static_cast<std::size_t>(age)])) return y;
    }
  }

  void household();
  int32_t children(int32_t mother, int32_t father, int32_t& last_birth);
  void settle(std::size_t begin, int32_t mother, int32_t father, int32_t last_birth, int32_t first_birth, int kids);
  void fates(Person& p, bool adult, int32_t last_birth);

  const Options& o_;
  Rng r_;
  PnrMaker pnr_;
  Households h_;
  int first_birth_year_;
  int32_t window_start_, last_day_;
  std::vector<double> survival_;
};

void HouseholdMaker::household() {
  const int y = mother_year();
  const int32_t mother = add(random_day(day_of(y, 1, 1), day_of(y, 12, 31)), true);
  int32_t father = -1;
  if (r_.chance(0.88)) {
    const int32_t birth = at(mother).birth + static_cast<int32_t>(r_.range(-1000, 3000));
    father = add(std::max(birth, day_of(o_.last_year - kOldest + 1, 1, 1)), false);
  }
  const int64_t roll = r_.below(100);
  const int kids = roll < 15 ? 0 : roll < 35 ? 1 : roll < 75 ? 2 : roll < 95 ? 3 : 4;
  int32_t last_birth = at(mother).birth, first_birth = kNever;
  for (int k = 0; k < kids; ++k) {
    const int32_t birth = children(mother, father, last_birth);
    if (birth == kNever) break;
    first_birth = std::min(first_birth, birth);
  }
  settle(static_cast<std::size_t>(mother), mother, father, last_birth, first_birth, kids);
}

// One birth: a child, twins or a still birth. Returns the day, or kNever
// when it would fall after the last year.
int32_t HouseholdMaker::children(int32_t mother, int32_t father, int32_t& last_birth) {
  const int32_t birth = std::max(last_birth + 300, at(mother).birth + static_cast<int32_t>(r_.range(19 * 365, 43 * 365)));
  if (birth > last_day_) return kNever;
  last_birth = birth;
  if (r_.chance(0.004)) {
    Stillbirth s{birth, mother, father, static_cast<uint8_t>(r_.below(2)), {}};
    pnr_.make(birth, s.pnr);
    h_.pop.stillbirths.push_back(s);
    return birth;
  }
  const int n = r_.chance(0.016) ? 2 : 1;
  for (int t = 0; t < n; ++t) {
    const int32_t c = add(birth, r_.chance(0.487));
    Person& child = at(c);
    child.mother = mother;
    child.father = father;
    child.multiple = static_cast<uint8_t>(n);
    child.birth_order = static_cast<uint8_t>(t + 1);
  }
  return birth;
}

// Where the household lives, how it is formed, and what becomes of each member.
void HouseholdMaker::settle(std::size_t begin, int32_t mother, int32_t father, int32_t last_birth,
                            int32_t first_birth, int kids) {
  const int32_t family = ++h_.pop.families;
  const int16_t kom = pick_kom(r_);
  const uint8_t type = father < 0 ? 3 : (r_.chance(0.65) ? 1 : 2);
  const int32_t formed = first_birth == kNever ? at(mother).birth + 22 * 365
                                               : first_birth - static_cast<int32_t>(r_.range(100, 1500));
  for (std::size_t i = begin; i < h_.pop.persons.size(); ++i) {
    Person& p = h_.pop.persons[i];
    const bool adult = static_cast<int32_t>(i) == mother || static_cast<int32_t>(i) == father;
    Episode& e = h_.start[i];
    e.family = family;
    e.kom = kom;
    e.family_type = type;
    e.from = p.birth;
    e.moved_in = std::max(p.birth, formed);
    e.at_home = adult ? 0 : 1;
    if (adult) e.partner = static_cast<int32_t>(i) == mother ? father : mother;
    e.civst = adult && type == 1 ? 'G' : 'U';
    e.civ_from = adult && type == 1 ? formed : p.birth;
    fates(p, adult, last_birth);
    if (adult && kids == 0 && r_.chance(0.3)) p.immigrated = random_day(std::max(p.birth, window_start_), last_day_);
  }
}

// Death by age in the years written, and emigration. Parents outlive the
// births of their children.
void HouseholdMaker::fates(Person& p, bool adult, int32_t last_birth) {
  const int32_t earliest = std::max({p.birth + 1, window_start_, adult ? last_birth + 1 : p.birth + 1});
  for (int y = year_of(earliest); y <= o_.last_year && p.death == kNever; ++y) {
    if (!r_.chance(death_risk(y - year_of(p.birth)))) continue;
    p.death = random_day(std::max(earliest, day_of(y, 1, 1)), day_of(y, 12, 31));
  }
  if (earliest < last_day_ && r_.chance(0.015)) {
    p.emigrated = random_day(earliest, last_day_);
    if (r_.chance(0.4)) p.returned = p.emigrated + static_cast<int32_t>(r_.range(365, 5 * 365));
  }
}

// The years run one by one: children leave home, singles pair up, couples
// marry or part, partners die, households move. Each person changes at most
// once a year, so a person's episodes are in time order as they are logged.
class Life {
 public:
  Life(const Options& o, Households h) : o_(o), pop_(std::move(h.pop)), now_(std::move(h.start)) {
    first_year_ = std::min(o.last_year - o.birth_years + 1, o.last_year - o.bef_years + 1);
    changed_.assign(pop_.persons.size(), first_year_ - 1);
    started_.assign(pop_.persons.size(), 0);
    changes_.resize(static_cast<std::size_t>(pop_.families) + 1);
  }

  Population run() {
    begin();
    for (int y = first_year_; y <= o_.last_year; ++y) year(y);
    return finish();
  }

 private:
  struct FamilyChange {
    int year = 0;
    int32_t day = 0;
    int16_t kom = 0;   // 0: stays
    uint8_t type = 0;  // 0: stays
  };
  struct Single {
    int32_t person;
    int32_t day;
  };

  Person& at(int32_t i) { return pop_.persons[static_cast<std::size_t>(i)]; }
  Episode& now(int32_t i) { return now_[static_cast<std::size_t>(i)]; }
  int32_t new_family() {
    changes_.emplace_back();
    return ++pop_.families;
  }
  void log(int32_t i, int32_t day) {
    now(i).from = day;
    log_.emplace_back(i, now(i));
  }
  void start(int32_t i) {
    started_[static_cast<std::size_t>(i)] = 1;
    log(i, at(i).birth);
  }

  void begin();
  void year(int y);
  void own_event(int32_t i, int y, std::vector<uint16_t>& kids, std::vector<Single> (&pool)[2]);
  void leave(int32_t i, int32_t day, double stay);
  void part(int32_t woman, int32_t man, int32_t day, int y);
  void pair_up(std::vector<Single> (&pool)[2], int y, double married);
  void move_households(int y);
  void follow_households(int y);
  Population finish();

  const Options& o_;
  Population pop_;
  std::vector<Episode> now_;
  std::vector<int> changed_;  // the last year of a person's own change
  std::vector<uint8_t> started_;
  std::vector<FamilyChange> changes_;
  std::vector<std::pair<int32_t, Episode>> log_;
  Rng r_{0};
  int first_year_;
};

// Before the first year: grown children of older households have left
// home, and most of them live with a partner.
void Life::begin() {
  r_ = rng_for(o_.seed, "life", 0);
  const int32_t y0 = day_of(first_year_, 1, 1);
  std::vector<Single> pool[2];
  for (int32_t i = 0; i < static_cast<int32_t>(pop_.persons.size()); ++i) {
    const Person& p = at(i);
    if (p.birth >= y0 || p.mother < 0) continue;
    const int leave_age = static_cast<int>(r_.range(18, 26));
    if (p.age_at(y0) < leave_age) continue;
    const int32_t left = p.birth + leave_age * 365 + static_cast<int32_t>(r_.below(365));
    leave(i, std::min(left, y0 - 1), 0.6);
    if (p.age_at(y0) > leave_age && r_.chance(0.7)) pool[p.female].push_back({i, std::min(left + 400, y0 - 1)});
  }
  pair_up(pool, first_year_ - 1, 0.6);
  for (int32_t i = 0; i < static_cast<int32_t>(pop_.persons.size()); ++i)
    if (at(i).birth < y0) start(i);
}

void Life::year(int y) {
  r_ = rng_for(o_.seed, "life", y);
  const int32_t y0 = day_of(y, 1, 1), y1 = day_of(y, 12, 31);
  const int32_t n = static_cast<int32_t>(pop_.persons.size());
  std::vector<uint16_t> kids(static_cast<std::size_t>(pop_.families) + 1, 0);
  for (int32_t i = 0; i < n; ++i)
    if (started_[static_cast<std::size_t>(i)] && now(i).at_home && at(i).death > y0)
      ++kids[static_cast<std::size_t>(now(i).family)];
  std::vector<Single> pool[2];
  for (int32_t i = 0; i < n; ++i) {
    const Person& p = at(i);
    if (!started_[static_cast<std::size_t>(i)] || changed_[static_cast<std::size_t>(i)] == y || p.age_at(y0) < 18 ||
        !p.resident(y0) || p.death <= y1)
      continue;
    own_event(i, y, kids, pool);
  }
  pair_up(pool, y, 0.25);
  move_households(y);
  follow_households(y);
  // The year's children are born into the household their mother has at
  // its end; parents of the first generation start in their own.
  for (int32_t i = 0; i < n; ++i) {
    const Person& p = at(i);
    if (started_[static_cast<std::size_t>(i)] || p.birth > y1) continue;
    if (p.mother >= 0) {
      const Episode& m = now(p.mother);
      Episode& e = now(i);
      e.family = m.family;
      e.kom = m.kom;
      e.family_type = m.family_type;
    }
    start(i);
  }
}

void Life::own_event(int32_t i, int y, std::vector<uint16_t>& kids, std::vector<Single> (&pool)[2]) {
  const int32_t y0 = day_of(y, 1, 1), y1 = day_of(y, 12, 31);
  const Person& p = at(i);
  Episode& e = now(i);
  const int age = p.age_at(y0);
  const int32_t day = static_cast<int32_t>(r_.range(y0, y1));
  if (e.partner >= 0 && at(e.partner).death <= y1) {
    const int32_t died = std::max(at(e.partner).death, y0);
    if (e.civst == 'G') {
      e.civst = 'E';
      e.civ_from = died;
    }
    e.partner = -1;
    e.family_type = 3;
    changes_[static_cast<std::size_t>(e.family)] = {y, died, 0, 3};
    changed_[static_cast<std::size_t>(i)] = y;
    log(i, died);
    return;
  }
  if (e.at_home) {
    if (r_.chance(age < 20 ? 0.15 : age < 25 ? 0.3 : 0.5)) {
      leave(i, day, 0.6);
      changed_[static_cast<std::size_t>(i)] = y;
    }
    return;
  }
  if (e.partner >= 0) {
    const int32_t partner = e.partner;
    const Person& q = at(partner);
    if (!p.female || q.death <= y1 || !q.resident(y0) || changed_[static_cast<std::size_t>(partner)] == y) return;
    const bool married = e.civst == 'G';
    if (r_.chance(married ? 0.012 : 0.03)) {
      part(i, partner, day, y);
    } else if (!married && r_.chance(0.06)) {
      for (int32_t k : {i, partner}) {
        now(k).civst = 'G';
        now(k).civ_from = day;
        now(k).family_type = 1;
        changed_[static_cast<std::size_t>(k)] = y;
        log(k, day);
      }
      changes_[static_cast<std::size_t>(e.family)] = {y, day, 0, 1};
    }
    return;
  }
  if (age > 75 || kids[static_cast<std::size_t>(e.family)] > 0) return;
  if (r_.chance(age < 30 ? 0.15 : age < 45 ? 0.08 : 0.03)) pool[p.female].push_back({i, day});
}

// A grown child or a parting partner sets up a household of one, in the
// same municipality with probability `stay`.
void Life::leave(int32_t i, int32_t day, double stay) {
  Episode& e = now(i);
  e.family = new_family();
  e.family_type = 3;
  e.partner = -1;
  e.at_home = 0;
  e.moved_in = day;
  if (!r_.chance(stay)) e.kom = pick_kom(r_, e.kom);
  if (started_[static_cast<std::size_t>(i)]) log(i, day);
}

// The man moves out; the woman keeps the household and the children.
void Life::part(int32_t woman, int32_t man, int32_t day, int y) {
  const bool married = now(woman).civst == 'G';
  for (int32_t k : {woman, man}) {
    if (married) {
      now(k).civst = 'F';
      now(k).civ_from = day;
    }
    changed_[static_cast<std::size_t>(k)] = y;
  }
  Episode& w = now(woman);
  w.partner = -1;
  w.family_type = 3;
  changes_[static_cast<std::size_t>(w.family)] = {y, day, 0, 3};
  log(woman, day);
  leave(man, day, 0.5);
}

// Singles of about the same age pair off and set up house where the woman
// lives; a share of them marry at once.
void Life::pair_up(std::vector<Single> (&pool)[2], int y, double married) {
  for (auto& side : pool)
    std::stable_sort(side.begin(), side.end(), [&](const Single& a, const Single& b) {
      return at(a.person).birth / (5 * 365) < at(b.person).birth / (5 * 365);
    });
  std::size_t w = 0, m = 0;
  while (w < pool[1].size() && m < pool[0].size()) {
    const Single& a = pool[1][w];
    const Single& b = pool[0][m];
    const int32_t ca = at(a.person).birth / (5 * 365), cb = at(b.person).birth / (5 * 365);
    if (ca != cb) {
      (ca < cb ? w : m)++;
      continue;
    }
    const int32_t day = std::max(a.day, b.day), family = new_family();
    const bool wed = r_.chance(married);
    const int16_t kom = now(a.person).kom;
    for (auto [k, partner] : {std::pair{a.person, b.person}, std::pair{b.person, a.person}}) {
      Episode& e = now(k);
      e.family = family;
      e.partner = partner;
      e.family_type = wed ? 1 : 2;
      e.kom = kom;
      e.moved_in = day;
      if (wed) {
        e.civst = 'G';
        e.civ_from = day;
      }
      changed_[static_cast<std::size_t>(k)] = y;
      if (started_[static_cast<std::size_t>(k)]) log(k, day);
    }
    ++w;
    ++m;
  }
}

// A few per cent of households move each year, mostly to a larger town.
void Life::move_households(int y) {
  const int32_t y0 = day_of(y, 1, 1), y1 = day_of(y, 12, 31);
  for (std::size_t f = 1; f < changes_.size(); ++f) {
    if (changes_[f].year == y || !r_.chance(0.035)) continue;
    changes_[f] = {y, static_cast<int32_t>(r_.range(y0, y1)), pick_kom(r_), 0};
  }
}

// The rest of a household follows its move or its change of type, also
// members abroad, who come back to it.
void Life::follow_households(int y) {
  for (int32_t i = 0; i < static_cast<int32_t>(pop_.persons.size()); ++i) {
    if (!started_[static_cast<std::size_t>(i)] || changed_[static_cast<std::size_t>(i)] == y) continue;
    const Person& p = at(i);
    Episode& e = now(i);
    const FamilyChange& c = changes_[static_cast<std::size_t>(e.family)];
    if (c.year != y || p.death <= c.day) continue;
    const bool moves = c.kom != 0 && c.kom != e.kom, retyped = c.type != 0 && c.type != e.family_type;
    if (!moves && !retyped) continue;
    if (moves) {
      e.kom = c.kom;
      e.moved_in = c.day;
    }
    if (retyped) e.family_type = c.type;
    log(i, c.day);
  }
}

// The log, grouped by person in logged order.
Population Life::finish() {
  std::vector<uint32_t> count(pop_.persons.size() + 1, 0);
  for (const auto& [i, e] : log_) ++count[static_cast<std::size_t>(i) + 1];
  for (std::size_t k = 1; k < count.size(); ++k) count[k] += count[k - 1];
  pop_.episodes.resize(log_.size());
  for (std::size_t k = 0; k < pop_.persons.size(); ++k) {
    pop_.persons[k].first_episode = count[k];
    pop_.persons[k].episode_count = static_cast<uint16_t>(count[k + 1] - count[k]);
  }
  for (const auto& [i, e] : log_) pop_.episodes[count[static_cast<std::size_t>(i)]++] = e;
  std::vector<std::pair<int32_t, Episode>>().swap(log_);
  return std::move(pop_);
}

}  // namespace

double income_level(int16_t kom) {
  for (std::size_t k = 0; k < kKommuner.size(); ++k)
    if (kKommuner[k] == kom) return kKomIncome[k];
  return 1.0;
}

Population make_population(const Options& o) { return Life(o, HouseholdMaker(o).make()).run(); }

}  // namespace plenrow::gen
