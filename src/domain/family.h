// Families of a population, and the family-linkage state of the study-cohort
// pipeline (child-to-parent links and sibling groups).
//
// Invariant of Family: `family_type` always agrees with whether `mother_pnr`
// and `father_pnr` are present and whether `children` is non-empty, as long as
// parents and children are changed through set_mother, set_father and
// add_child.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "domain/individual.h"

namespace plenrow::domain {

// The composition code of a family; the numbers are fixed (5 is unused).
enum class FamilyType : std::uint8_t {
  TwoParentsWithChildren = 0,
  SingleMotherWithChildren = 1,
  SingleFatherWithChildren = 2,
  TwoParentsNoChildren = 3,
  SingleParentNoChildren = 4,
  ChildrenWithoutParents = 6,
  EmptyFamily = 7,
};

FamilyType family_type_for(bool has_mother, bool has_father, bool has_children);

// Three optional texts and a 64-bit value; no operation of the person model
// reads or sets it.
struct FamilyExtraRecord {
  OptText text_1;
  OptText text_2;
  OptText text_3;
  std::int64_t value = 0;

  bool operator==(const FamilyExtraRecord&) const = default;
};

struct Family {
  std::string id;
  OptText mother_pnr;
  OptText father_pnr;
  std::unordered_set<std::string> children;
  // Full records of members; the person model leaves it empty.
  TextMap<Individual> members;
  std::optional<FamilyExtraRecord> extra_record;
  OptText extra_text_1;
  OptText extra_text_2;
  std::unordered_set<std::string> extra_ids;
  OptText reference_date;
  bool extra_flag = false;
  FamilyType family_type = FamilyType::EmptyFamily;

  // A family with that id, no parents, no children and type EmptyFamily.
  explicit Family(std::string family_id) : id(std::move(family_id)) {}

  void set_mother(std::string pnr);
  void set_father(std::string pnr);
  void add_child(std::string pnr);
  void update_family_type();
};

// The parent id, or none when it is absent or blank: a blank id names
// nobody, so it never joins unrelated children.
std::optional<std::string_view> parent_id(std::optional<std::string_view> id);
std::optional<std::string_view> parent_id(const OptText& id);

// One child's known parents.
struct ParentLink {
  std::string child_pnr;
  OptText mother_pnr;
  OptText father_pnr;
  OptText birth_date;
  std::optional<std::uint32_t> birth_year;

  bool operator==(const ParentLink&) const = default;
};

// The family-linkage working state of the study-cohort pipeline.
struct FamilyNetwork {
  using SiblingSet = std::unordered_set<std::string>;
  // Parent key to the children that share it, while sibling groups are formed.
  using Grouping = std::unordered_map<std::string, std::vector<std::string>>;

  // Sibling groups: children who share the same known parents, two or more.
  std::vector<SiblingSet> family_groups;
  TextMap<Individual> individuals;
  // Child PNR to the child's parents.
  TextMap<ParentLink> parent_links;

  // Replaces `family_groups` by the sibling groups of `parent_links`. The
  // parent key is "{mother}_{father}", "{mother}_" or "_{father}"; a child
  // without any known parent (absent or blank ids) is left out.
  void group_children_by_parents();

  // Advances `it` to the next group of more than one child and yields its
  // children as a set; none once the grouping is exhausted.
  static std::optional<SiblingSet> next_sibling_set(Grouping::iterator& it, Grouping::iterator end);
};

}  // namespace plenrow::domain
