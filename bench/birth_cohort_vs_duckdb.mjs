// DuckDB doing what `birth-cohort --analyze-scd` does, on the same register
// files, as a researcher would write it by hand: the children born in the
// years from MFR with their mothers and fathers, each person's BEF row of the
// first period (the one plenrow keeps) with every column, the latest migration from VNDS, the death date from DOD
// and the causes from DODSAARS, the cohort written as Parquet; then the
// children's LPR codes through LPR_ADM's record numbers (and their variants)
// and LPR3 codes through the contacts, classified with the 48 rules as one
// SQL CASE. Prints the counts as "name<TAB>value" lines:
//
//   node birth_cohort_vs_duckdb.mjs DATA_DIR DUCKDB_DIR START END OUTPUT
//
//   children, individuals, families, scd, and "category<TAB>NAME<TAB>children"
//
// Every thread of the machine is used.
import { createRequire } from 'node:module';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { caseExpression, lit } from './scd_rules.mjs';

const [dataDir, duckdbDir, start, end, output] = process.argv.slice(2);
const require = createRequire(resolve(duckdbDir, 'package.json'));
const { DuckDBInstance } = await import(pathToFileURL(require.resolve('@duckdb/node-api')).href);

const files = (register, options = '') =>
  `read_parquet(${lit(`${dataDir}/${register}/*.parquet`)}, union_by_name = true${options})`;
const pnrKey = (col) => `trim(replace(replace(${col}, '-', ''), ' ', ''))`;

const instance = await DuckDBInstance.create(':memory:');
const duck = await instance.connect();
const rows = async (sql) => (await duck.runAndReadAll(sql)).getRows();
// This DuckDB fails an internal assertion rewriting "QUALIFY row_number() = 1".
await duck.run(`SET disabled_optimizers = 'top_n_window_elimination'`);

// Live births of the years; a child met twice keeps its last row.
await duck.run(`CREATE TEMP TABLE children AS
  SELECT * FROM ${files('mfr', ', filename = true')}
  WHERE CPR_BARN IS NOT NULL AND coalesce(LEVENDE_ELLER_DOEDFOEDT, 'L') = 'L'
    AND regexp_matches(CAST(FOEDSELSDATO AS VARCHAR), '^(19|20)[0-9]{2}')
    AND CAST(substr(CAST(FOEDSELSDATO AS VARCHAR), 1, 4) AS INTEGER) BETWEEN ${Number(start)} AND ${Number(end)}
  QUALIFY row_number() OVER (PARTITION BY CPR_BARN ORDER BY filename DESC) = 1`);

await duck.run(`CREATE TEMP TABLE persons AS
  SELECT CPR_BARN AS pnr, true AS child, FOEDSELSDATO AS birth_date, KOEN_BARN AS gender,
         CPR_MODER AS mother, CPR_FADER AS father, VAEGT_BARN, GESTATIONSALDER_DAGE, FLERFOLDSFOEDSEL_BEREGNET
  FROM children
  UNION ALL BY NAME
  SELECT pnr, false AS child FROM (
    SELECT CPR_MODER AS pnr FROM children WHERE CPR_MODER IS NOT NULL
    UNION SELECT CPR_FADER FROM children WHERE CPR_FADER IS NOT NULL)
  WHERE pnr NOT IN (SELECT CPR_BARN FROM children)`);

const cohort = `
  WITH bef AS (
    SELECT b.* EXCLUDE (filename) FROM ${files('bef', ', filename = true')} b SEMI JOIN persons p ON b.PNR = p.pnr
    QUALIFY row_number() OVER (PARTITION BY b.PNR ORDER BY filename) = 1),
  vnds AS (
    SELECT PNR, INDUD_KODE AS migration_type, HAEND_DATO AS migration_date
    FROM ${files('vnds')} v SEMI JOIN persons p ON v.PNR = p.pnr
    QUALIFY row_number() OVER (PARTITION BY PNR ORDER BY HAEND_DATO DESC NULLS LAST) = 1),
  dod AS (
    SELECT PNR, max(DODDATO) AS death_date FROM ${files('dod')} d SEMI JOIN persons p ON d.PNR = p.pnr GROUP BY PNR),
  dodsaars AS (
    SELECT PNR, any_value(C_DOD1) AS cause_of_death, any_value(C_DODSMAADE) AS manner_of_death,
           any_value([c FOR c IN [C_DOD2, C_DOD3, C_DOD4] IF c IS NOT NULL]) AS secondary_causes
    FROM ${files('dodsaars')} s SEMI JOIN persons p ON s.PNR = p.pnr GROUP BY PNR)
  SELECT p.*, bef.* EXCLUDE (PNR), vnds.* EXCLUDE (PNR), dod.* EXCLUDE (PNR), dodsaars.* EXCLUDE (PNR)
  FROM persons p
  LEFT JOIN bef ON bef.PNR = p.pnr
  LEFT JOIN vnds ON vnds.PNR = p.pnr
  LEFT JOIN dod ON dod.PNR = p.pnr
  LEFT JOIN dodsaars ON dodsaars.PNR = p.pnr`;
await duck.run(`CREATE TEMP TABLE cohort AS ${cohort}`);
await duck.run(`COPY cohort TO ${lit(output)} (FORMAT parquet)`);

// A diagnosis's record number links to the admission's PNR as written, or
// through its variants (with or without the "LPR" prefix, digits only); a
// variant shared by admissions of different persons links nowhere.
await duck.run(`CREATE TEMP TABLE child_keys AS
  SELECT DISTINCT ${pnrKey('pnr')} AS pnr FROM cohort WHERE child AND ${pnrKey('pnr')} <> ''`);
await duck.run(`CREATE TEMP TABLE recnums AS
  WITH adm AS (
    SELECT trim(RECNUM) AS t, ${pnrKey('PNR')} AS pnr FROM ${files('lpr_adm')}
    WHERE RECNUM IS NOT NULL AND PNR IS NOT NULL AND trim(RECNUM) <> '' AND ${pnrKey('PNR')} <> ''),
  variants AS (
    SELECT t AS recnum, pnr, true AS exact FROM adm
    UNION ALL SELECT CASE WHEN starts_with(t, 'LPR') THEN substr(t, 4) ELSE 'LPR' || t END, pnr, false FROM adm
      WHERE NOT (starts_with(t, 'LPR') AND length(t) = 3)
    UNION ALL SELECT regexp_replace(t, '[^0-9]', '', 'g'), pnr, false FROM adm
      WHERE regexp_replace(t, '[^0-9]', '', 'g') NOT IN ('', t))
  SELECT recnum, coalesce(arg_max(pnr, exact) FILTER (WHERE exact), any_value(pnr)) AS pnr
  FROM variants GROUP BY recnum
  HAVING bool_or(exact) OR count(DISTINCT pnr) = 1`);

const codes = `
  SELECT r.pnr, d.C_DIAG AS code
  FROM ${files('lpr_diag')} d JOIN recnums r ON r.recnum = trim(d.RECNUM)
  WHERE d.C_DIAG IS NOT NULL AND r.pnr IN (SELECT pnr FROM child_keys)
  UNION ALL
  SELECT k.pnr, d.kode FROM ${files('lpr3_diagnoser')} d
  JOIN (SELECT trim(DW_EK_KONTAKT) AS contact, any_value(${pnrKey('CPR')}) AS pnr FROM ${files('lpr3_kontakter')}
        WHERE DW_EK_KONTAKT IS NOT NULL AND CPR IS NOT NULL GROUP BY ALL) k
    ON k.contact = trim(d.DW_EK_KONTAKT)
  WHERE d.kode IS NOT NULL AND k.pnr IN (SELECT pnr FROM child_keys)`;

const categories = await rows(`
  WITH classified AS (
    SELECT DISTINCT pnr, ${caseExpression('prefix')} AS category
    FROM (SELECT pnr, substr(d, 2, 3) AS diag3, substr(d, 2, 4) AS diag4, length(d) AS n
          FROM (SELECT pnr, upper(trim(code)) AS d FROM (${codes}))))
  SELECT category, count(DISTINCT pnr), grouping(category) FROM classified WHERE category IS NOT NULL
  GROUP BY GROUPING SETS ((category), ())`);

// A family is a BEF family id or, for a person without one, the pair of
// parents (BEF's, else MFR's).
const [[children, individuals, families]] = await rows(`
  SELECT count(DISTINCT pnr) FILTER (WHERE child), count(*),
         count(DISTINCT coalesce(FAMILIE_ID, 'SYN_' || coalesce(MOR_ID, mother, '') || coalesce(FAR_ID, father, '')))
           FILTER (WHERE FAMILIE_ID IS NOT NULL OR coalesce(MOR_ID, mother, FAR_ID, father) IS NOT NULL)
  FROM cohort`);
let out = `children\t${Number(children)}\nindividuals\t${Number(individuals)}\nfamilies\t${Number(families)}\n`;
for (const [category, count, total] of categories) {
  if (Number(total) === 1) out += `scd\t${Number(count)}\n`;
}
if (!categories.some(([, , total]) => Number(total) === 1)) out += 'scd\t0\n';
for (const [category, count, total] of categories) {
  if (Number(total) === 0) out += `category\t${category}\t${Number(count)}\n`;
}
process.stdout.write(out);
