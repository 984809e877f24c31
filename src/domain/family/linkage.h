// Family linkage of the study-cohort pipeline: every child linked to its
// parents (from BEF, completed from MFR), the links grouped into families
// named after the parents, and each person's relations to families and
// siblings. Log target: "plenrow::domain::family::linkage".
//
// A parent id that is empty after trimming counts as no parent, so that blank
// ids never join unrelated children into one family or sibling group.
//
// Families keep their members' PNRs rather than copies of the persons: the
// persons stay in the pipeline's one collection and are copied out only for
// the families of the final cohort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/family.h"
#include "domain/individual.h"

namespace plenrow::registers {
struct MfrRecord;
}

namespace plenrow::domain::family {

inline constexpr std::string_view kLinkageTarget = "plenrow::domain::family::linkage";

enum class FamilyRole { Mother, Father, Child, Sibling };

// For Mother, Father and Child the target is a family id; for Sibling the
// sibling's PNR.
struct FamilyRelation {
  std::string target;
  FamilyRole role;

  bool operator==(const FamilyRelation&) const = default;
};

// A family of the linkage: its id and the PNRs of its members (the child,
// mother and father of each link with that id who are among the persons), in
// the order first met.
struct LinkedFamily {
  std::string id;
  std::vector<std::string> member_pnrs;

  // Adds the PNR unless it is a member already.
  void add_member(std::string_view pnr);
};

struct FamilyData {
  // PNRs of the persons placed in no family.
  std::vector<std::string> unassigned_pnrs;
  TextMap<LinkedFamily> families;
  // Each person's relations in the order added: the family relations of the
  // links in child PNR order, then the siblings in PNR order.
  TextMap<std::vector<FamilyRelation>> relationships;
};

// "family_{mother}_{father}", "family_{mother}_single", "family_single_{father}"
// or "family_orphan_{child}".
std::string family_id_for(const ParentLink& link);

// Links every person with a mother or father under the person's PNR; logs
// the number made.
void extract_bef_relationships(FamilyNetwork& network, const IndividualMap& individuals);

struct MfrLinkCounts {
  std::uint64_t added = 0;
  std::uint64_t updated = 0;
};

// Adds a link for an MFR child not linked yet, or completes the missing
// parents of a linked one (its birth date and year stay); a record without
// CPR_BARN is skipped. Counts what it did.
void add_mfr_relationship(FamilyNetwork& network, const registers::MfrRecord& record, MfrLinkCounts& counts);

// The MFR birth year "FOEDSELSAAR": an optional "+" and one or more ASCII
// digits that fit 32 bits unsigned, or none.
std::optional<std::uint32_t> read_unsigned_year(std::optional<std::string_view> text);

// Families, relations and unassigned persons of the network's links, with
// `individuals` (the persons the links may name) deciding who is placed.
// Logs the parent statistics.
FamilyData build_family_data(const FamilyNetwork& network, const IndividualMap& individuals);

// The person's family: the one in which the person is a child (a young parent
// also heads a family of their own), else the target of the person's first
// relation; none without relations.
std::optional<std::string> family_of(const FamilyData& data, std::string_view pnr);

}  // namespace plenrow::domain::family
