// The catalogue of the 19 registers: every name a register goes by (its
// display name, the value typed on the command line, its directory under the
// data directory) and how a register's directory path is joined. Everything
// that names a register by text takes the name from here.
//
// Invariants: `RegisterKind`'s value is the register's row in `kRegisters`;
// `kCommandLineOrder` lists every kind exactly once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plenrow::registers {

// The 19 registers in their fixed order; the value is also the register's index
// in per-kind tables.
enum class RegisterKind : std::uint8_t {
  Bef = 0,
  VNDS,
  BFL,
  AKM,
  RAS,
  UDDF,
  LprAdm,
  LprDiag,
  LprBes,
  Lpr3Kontakter,
  Lpr3Diagnoser,
  MFR,
  MORBARNFORLOEB,
  IND,
  ILME,
  DOD,
  DODSAARS,
  DODSAASG,
  FAIK,
};

inline constexpr std::size_t kRegisterKindCount = 19;

// Every kind in order, for walks over all registers.
inline constexpr std::array<RegisterKind, kRegisterKindCount> kAllRegisterKinds = {
    RegisterKind::Bef,           RegisterKind::VNDS,          RegisterKind::BFL,
    RegisterKind::AKM,           RegisterKind::RAS,           RegisterKind::UDDF,
    RegisterKind::LprAdm,        RegisterKind::LprDiag,       RegisterKind::LprBes,
    RegisterKind::Lpr3Kontakter, RegisterKind::Lpr3Diagnoser, RegisterKind::MFR,
    RegisterKind::MORBARNFORLOEB, RegisterKind::IND,          RegisterKind::ILME,
    RegisterKind::DOD,           RegisterKind::DODSAARS,      RegisterKind::DODSAASG,
    RegisterKind::FAIK,
};

struct RegisterNames {
  std::string_view display;        // the kind's variant name: "Bef", "LprAdm"
  std::string_view command_value;  // on the command line: "bef", "lpr-adm"
  std::string_view dir;            // under the data directory: "bef", "lpr_adm"
};

// One row per kind, in kind order.
inline constexpr std::array<RegisterNames, kRegisterKindCount> kRegisters = {{
    {"Bef", "bef", "bef"},
    {"VNDS", "vnds", "vnds"},
    {"BFL", "bfl", "bfl"},
    {"AKM", "akm", "akm"},
    {"RAS", "ras", "ras"},
    {"UDDF", "uddf", "uddf"},
    {"LprAdm", "lpr-adm", "lpr_adm"},
    {"LprDiag", "lpr-diag", "lpr_diag"},
    {"LprBes", "lpr-bes", "lpr_bes"},
    {"Lpr3Kontakter", "lpr3-kontakter", "lpr3_kontakter"},
    {"Lpr3Diagnoser", "lpr3-diagnoser", "lpr3_diagnoser"},
    {"MFR", "mfr", "mfr"},
    {"MORBARNFORLOEB", "morbarnforloeb", "morbarnforloeb"},
    {"IND", "ind", "ind"},
    {"ILME", "ilme", "ilme"},
    {"DOD", "dod", "dod"},
    {"DODSAARS", "dodsaars", "dodsaars"},
    {"DODSAASG", "dodsaasg", "dodsaasg"},
    {"FAIK", "faik", "faik"},
}};

// The kinds in the order the command line lists its register values; a
// command-line value's number is its position here.
inline constexpr std::array<RegisterKind, kRegisterKindCount> kCommandLineOrder = {
    RegisterKind::Bef,   RegisterKind::VNDS,          RegisterKind::UDDF,     RegisterKind::IND,
    RegisterKind::DOD,   RegisterKind::DODSAARS,      RegisterKind::DODSAASG, RegisterKind::MFR,
    RegisterKind::MORBARNFORLOEB, RegisterKind::BFL,  RegisterKind::AKM,      RegisterKind::RAS,
    RegisterKind::LprAdm, RegisterKind::LprBes,       RegisterKind::Lpr3Kontakter, RegisterKind::LprDiag,
    RegisterKind::Lpr3Diagnoser, RegisterKind::ILME,  RegisterKind::FAIK,
};

namespace detail {
constexpr bool in_kind_order(const std::array<RegisterKind, kRegisterKindCount>& kinds) {
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (static_cast<std::size_t>(kinds[i]) != i) return false;
  }
  return true;
}

constexpr bool is_permutation_of_kinds(const std::array<RegisterKind, kRegisterKindCount>& kinds) {
  std::array<bool, kRegisterKindCount> seen{};
  for (RegisterKind kind : kinds) {
    const auto i = static_cast<std::size_t>(kind);
    if (i >= kRegisterKindCount || seen[i]) return false;
    seen[i] = true;
  }
  return true;
}
}  // namespace detail

static_assert(detail::in_kind_order(kAllRegisterKinds));
static_assert(detail::is_permutation_of_kinds(kCommandLineOrder));

constexpr const RegisterNames& names(RegisterKind kind) { return kRegisters[static_cast<std::size_t>(kind)]; }

// The register's directory under the data directory ("bef", "lpr3_kontakter").
constexpr std::string_view dir_name(RegisterKind kind) { return names(kind).dir; }

// The kind's text: its variant name as written above ("Bef", "LprAdm").
constexpr std::string_view to_string(RegisterKind kind) { return names(kind).display; }

// The register's directory as text: `data_dir`, "/", the directory name, with
// no normalisation (a data directory ending in "/" gives a doubled separator,
// an empty one a path under the root). Log lines and messages show this text.
inline std::string dir_path(std::string_view data_dir, RegisterKind kind) {
  std::string path(data_dir);
  path += '/';
  path += dir_name(kind);
  return path;
}

}  // namespace plenrow::registers
