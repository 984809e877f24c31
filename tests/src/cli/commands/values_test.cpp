/*
 * Fixes which texts name a register type, log level or output format, and what a register name
 * leads to. Each register row is followed from the command-line name to RegisterType, on to
 * RegisterKind with its number, and to the directory name.
 */
#include <gtest/gtest.h>

#include "cli/commands/values.h"

namespace plenrow::cli::commands {
namespace {

using model::temporal::RegisterKind;

TEST(RegisterTypeTest, EveryValueMapsToTheRegisterOfItsName) {
  struct Case {
    const char* name;
    RegisterKind kind;
    // Written out beside the enumerator so that renumbering RegisterKind is noticed: `uddf` is the
    // third row but has number 5.
    int kind_number;
    const char* dir;
  };
  const Case cases[] = {
      {"bef", RegisterKind::Bef, 0, "bef"},
      {"vnds", RegisterKind::VNDS, 1, "vnds"},
      {"uddf", RegisterKind::UDDF, 5, "uddf"},
      {"ind", RegisterKind::IND, 13, "ind"},
      {"dod", RegisterKind::DOD, 15, "dod"},
      {"dodsaars", RegisterKind::DODSAARS, 16, "dodsaars"},
      {"dodsaasg", RegisterKind::DODSAASG, 17, "dodsaasg"},
      {"mfr", RegisterKind::MFR, 11, "mfr"},
      {"morbarnforloeb", RegisterKind::MORBARNFORLOEB, 12, "morbarnforloeb"},
      {"bfl", RegisterKind::BFL, 2, "bfl"},
      {"akm", RegisterKind::AKM, 3, "akm"},
      {"ras", RegisterKind::RAS, 4, "ras"},
      {"lpr-adm", RegisterKind::LprAdm, 6, "lpr_adm"},
      {"lpr-bes", RegisterKind::LprBes, 8, "lpr_bes"},
      {"lpr3-kontakter", RegisterKind::Lpr3Kontakter, 9, "lpr3_kontakter"},
      {"lpr-diag", RegisterKind::LprDiag, 7, "lpr_diag"},
      {"lpr3-diagnoser", RegisterKind::Lpr3Diagnoser, 10, "lpr3_diagnoser"},
      {"ilme", RegisterKind::ILME, 14, "ilme"},
      {"faik", RegisterKind::FAIK, 18, "faik"},
  };
  // A type added without a row here fails at once. The argument only selects the enumeration.
  ASSERT_EQ(possible_values(RegisterType{}).size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto type = parse_value<RegisterType>(c.name);
    ASSERT_TRUE(type);
    // Row order matters, as the index must equal the enumerator: `lpr-diag` is row 15 although its
    // kind is 7.
    EXPECT_EQ(static_cast<std::size_t>(*type), i) << "command-line order";
    EXPECT_EQ(to_register_kind(*type), c.kind);
    EXPECT_EQ(static_cast<int>(to_register_kind(*type)), c.kind_number);
    EXPECT_EQ(dir_name(c.kind), c.dir);
  }
}

TEST(ValueNamesTest, MatchOnlyTheExactName) {
  EXPECT_EQ(parse_value<LogLevel>("info"), LogLevel::Info);
  EXPECT_EQ(parse_value<LogLevel>("trace"), LogLevel::Trace);
  EXPECT_EQ(parse_value<OutputFormat>("csv"), OutputFormat::Csv);
  // Covers wrong case, a prefix, a trailing blank and the directory spelling `lpr_diag`, whose
  // option name has a hyphen.
  for (const char* text : {"INFO", "Info", "inf", "", "info ", "Bef", "lpr_diag"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_value<LogLevel>(text));
    EXPECT_FALSE(parse_value<RegisterType>(text));
  }
  EXPECT_FALSE(parse_value<OutputFormat>("Summary"));
}

}  // namespace
}  // namespace plenrow::cli::commands
