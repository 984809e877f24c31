// DuckDB doing what the direct SCD analysis does on the same register files:
// link LPR_DIAG codes to persons through LPR_ADM's RECNUM, classify every code
// with the 48 rules as one SQL CASE, count patients, SCD patients and patients
// per category. Checks the counts against plenrow's and prints the times.
//
//   node direct_scd_vs_duckdb.mjs DATA_DIR PLENROW_TSV DUCKDB_DIR THREADS...
//
// PLENROW_TSV holds "patients", "scd" and "category" lines (bench_direct_scd).
// For each thread count: the whole query from the Parquet files (best of 3),
// and the classification alone over the linked codes already in a table
// (best of 5).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { caseExpression, lit } from './scd_rules.mjs';

const [dataDir, plenrowPath, duckdbDir, ...threadArgs] = process.argv.slice(2);
const threads = threadArgs.length ? threadArgs.map(Number) : [1, 8];
const require = createRequire(resolve(duckdbDir, 'package.json'));
const { DuckDBInstance } = await import(pathToFileURL(require.resolve('@duckdb/node-api')).href);

const files = (register) => lit(`${dataDir}/${register}/*.parquet`);
// The exact record number links; the generated registers need no variants.
const linked = `
  SELECT a.pnr, d.code
  FROM (SELECT trim(RECNUM) AS recnum, C_DIAG AS code FROM read_parquet(${files('lpr_diag')})
        WHERE RECNUM IS NOT NULL AND C_DIAG IS NOT NULL) d
  JOIN (SELECT trim(RECNUM) AS recnum, trim(replace(replace(PNR, '-', ''), ' ', '')) AS pnr
        FROM read_parquet(${files('lpr_adm')}) WHERE RECNUM IS NOT NULL AND PNR IS NOT NULL) a
  USING (recnum)
  WHERE a.pnr <> ''`;

// The grand-total row carries the number of patients and of SCD patients;
// the category rows the patients per category.
const tally = (source) => `
  WITH classified AS (
    SELECT pnr, ${caseExpression('prefix')} AS category
    FROM (SELECT pnr, substr(d, 2, 3) AS diag3, substr(d, 2, 4) AS diag4, length(d) AS n
          FROM (SELECT pnr, upper(trim(code)) AS d FROM ${source})))
  SELECT category, count(DISTINCT pnr) AS patients,
         count(DISTINCT pnr) FILTER (WHERE category IS NOT NULL) AS scd,
         grouping(category) AS total
  FROM classified GROUP BY GROUPING SETS ((category), ())`;

function readTally(rows) {
  const out = { categories: new Map() };
  for (const [category, patients, scd, total] of rows) {
    if (Number(total) === 1) {
      out.patients = Number(patients);
      out.scd = Number(scd);
    } else if (category !== null) {
      out.categories.set(category, Number(patients));
    }
  }
  return out;
}

const plenrow = { categories: new Map() };
for (const line of readFileSync(plenrowPath, 'utf8').split('\n')) {
  const f = line.split('\t');
  if (f[0] === 'patients') plenrow.patients = Number(f[1]);
  if (f[0] === 'scd') plenrow.scd = Number(f[1]);
  if (f[0] === 'category') plenrow.categories.set(f[1], Number(f[2]));
}
const same = (a, b) =>
  a.patients === b.patients && a.scd === b.scd && a.categories.size === b.categories.size &&
  [...a.categories].every(([k, v]) => b.categories.get(k) === v);

async function best(duck, sql, passes) {
  let seconds = Infinity;
  let rows;
  for (let i = 0; i < passes; i++) {
    const start = process.hrtime.bigint();
    rows = (await duck.runAndReadAll(sql)).getRows();
    seconds = Math.min(seconds, Number(process.hrtime.bigint() - start) / 1e9);
  }
  return { seconds, tally: readTally(rows) };
}

let agree = true;
for (const t of threads) {
  const instance = await DuckDBInstance.create(':memory:', { threads: String(t) });
  const duck = await instance.connect();
  const whole = await best(duck, tally(`(${linked})`), 3);
  await duck.run(`CREATE TABLE linked AS ${linked}`);
  const classify = await best(duck, tally('linked'), 5);
  const ok = same(whole.tally, plenrow) && same(classify.tally, plenrow);
  agree = agree && ok;
  console.log(`duckdb threads=${t} files_to_counts=${whole.seconds.toFixed(3)} ` +
              `classify_linked=${classify.seconds.toFixed(3)} counts_agree=${ok ? 'yes' : 'NO'}`);
  duck.closeSync?.();
}
console.log(`patients=${plenrow.patients} scd=${plenrow.scd} categories=${plenrow.categories.size}`);
process.exit(agree ? 0 : 1);
