// Runs the SCD rules as a SQL CASE expression in DuckDB (one thread) over a file
// of codes, compares the count per category with plenrow's, and prints both
// times. Called by scd_vs_duckdb.sh: node scd_vs_duckdb.mjs CODES PLENROW_TSV DUCKDB_DIR
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { caseExpression, lit } from './scd_rules.mjs';

const [codesPath, plenrowPath, duckdbDir] = process.argv.slice(2);
const require = createRequire(resolve(duckdbDir, 'package.json'));
const { DuckDBInstance } = await import(pathToFileURL(require.resolve('@duckdb/node-api')).href);

function query(patterns) {
  return `SELECT category, count(*) AS n FROM (
  SELECT ${caseExpression(patterns)} AS category
  FROM (SELECT substr(d, 2, 3) AS diag3, substr(d, 2, 4) AS diag4, length(d) AS n
        FROM (SELECT upper(trim(code)) AS d FROM codes)))
GROUP BY ALL`;
}

const instance = await DuckDBInstance.create(':memory:', { threads: '1' });
const duck = await instance.connect();
// One code per line, bytes as written (no CSV quoting or trimming).
await duck.run(`CREATE TABLE codes AS
  SELECT unnest(string_split(rtrim(content, chr(10)), chr(10))) AS code FROM read_text(${lit(codesPath)})`);
const total = Number((await duck.runAndReadAll('SELECT count(*) FROM codes')).getRows()[0][0]);

async function timed(patterns, passes = 5) {
  let best = Infinity;
  let rows;
  for (let i = 0; i < passes; i++) {
    const start = process.hrtime.bigint();
    rows = (await duck.runAndReadAll(query(patterns))).getRows();
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
  }
  const tally = new Map(rows.map(([c, k]) => [c === null ? '' : c, Number(k)]));
  return { best, tally };
}

const plenrow = { tally: new Map() };
for (const line of readFileSync(plenrowPath, 'utf8').split('\n')) {
  const f = line.split('\t');
  if (f[0] === 'seconds') plenrow.best = Number(f[1]);
  if (f[0] === 'codes') plenrow.codes = Number(f[1]);
  if (f[0] === 'none') plenrow.tally.set('', Number(f[1]));
  if (f[0] === 'category') plenrow.tally.set(f[1], Number(f[2]));
}

const sameTally = (a, b) => a.size === b.size && [...a].every(([k, v]) => b.get(k) === v);
const results = { regexp: await timed('regexp'), prefix: await timed('prefix') };
let agree = plenrow.codes === total;
for (const r of Object.values(results)) agree = agree && sameTally(r.tally, plenrow.tally);

const ns = (s) => (s * 1e9 / total).toFixed(1);
const duckBest = Math.min(results.regexp.best, results.prefix.best);
console.log(`codes: ${total}, of which SCD: ${total - (plenrow.tally.get('') ?? 0)} in ${plenrow.tally.size - 1} categories`);
console.log(`plenrow flag_code:                 ${plenrow.best.toFixed(3)} s  (${ns(plenrow.best)} ns/code)`);
console.log(`DuckDB CASE, regexp_matches:       ${results.regexp.best.toFixed(3)} s  (${ns(results.regexp.best)} ns/code)`);
console.log(`DuckDB CASE, prefix + IN:          ${results.prefix.best.toFixed(3)} s  (${ns(results.prefix.best)} ns/code)`);
console.log(`ratio plenrow / best DuckDB:       ${(plenrow.best / duckBest).toFixed(3)}`);
console.log(`counts per category agree:         ${agree ? 'yes' : 'NO'}`);
process.exit(agree ? 0 : 1);
