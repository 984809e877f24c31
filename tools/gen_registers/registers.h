// One writer per register or group of registers written together; each call
// writes the files of one period.
#pragma once

#include "output.h"

namespace plenrow::gen {

// Population register: everybody resident at the end of the year.
Status write_bef(Output& out, int y);
// Births by birth year: live births of the population and still births.
Status write_mfr(Output& out, int y);
// Migrations, deaths and causes of death of one year.
Status write_deaths_migrations(Output& out, int y);
// Income and labour market registers of one year; `full` adds AKM, RAS,
// FAIK and ILME beside IND.
Status write_income(Output& out, int y, bool full);
// Monthly employment records.
Status write_bfl(Output& out, int y, int m);
// Education history of every adult, as of the last September.
Status write_uddf(Output& out);

// Admissions per person-year that give the wanted diagnoses per person.
double admission_rate(const Options& o, const Population& pop);
// LPR2: admissions, their diagnoses and outpatient visits of one year.
Status write_lpr2(Output& out, int y, double rate);
// LPR3: contacts, their diagnoses and the mother-child links of one year.
Status write_lpr3(Output& out, int y, double rate);

}  // namespace plenrow::gen
