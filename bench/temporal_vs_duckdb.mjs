// DuckDB doing what the temporal commands summarise, on the same register
// files, printing the summary in plenrow's own words so that the two outputs
// can be compared line for line:
//
//   node temporal_vs_duckdb.mjs register DATA_DIR DUCKDB_DIR REGISTER
//     periods, persons per period and unique persons of one register
//   node temporal_vs_duckdb.mjs join DATA_DIR DUCKDB_DIR REGISTER...
//     persons present in every register, and the union of their periods
//
// A period is a file's name without ".parquet"; a person is a distinct
// non-null PNR text, taken byte for byte. Every thread of the machine is used.
import { createRequire } from 'node:module';
import { readdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { lit } from './scd_rules.mjs';

const [job, dataDir, duckdbDir, ...registers] = process.argv.slice(2);
const require = createRequire(resolve(duckdbDir, 'package.json'));
const { DuckDBInstance } = await import(pathToFileURL(require.resolve('@duckdb/node-api')).href);

// Byte-wise order of texts, as plenrow sorts period keys.
const byteOrder = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b));

// The period files of a register, sorted by name as plenrow lists them; a
// file without rows still gives its period.
const periodsOf = (register) =>
  readdirSync(`${dataDir}/${register}`)
    .filter((name) => name.endsWith('.parquet') && name !== '.parquet')
    .map((name) => name.slice(0, -'.parquet'.length))
    .sort(byteOrder);
const files = (register) => lit(`${dataDir}/${register}/*.parquet`);
const period = `regexp_extract(filename, '([^/]*)\\.parquet$', 1)`;

const instance = await DuckDBInstance.create(':memory:');
const duck = await instance.connect();
const rows = async (sql) => (await duck.runAndReadAll(sql)).getRows();

let out = '';
if (job === 'register') {
  const [register] = registers;
  const perPeriod = new Map(
    (await rows(`SELECT ${period} AS period, count(DISTINCT PNR) FROM read_parquet(${files(register)}, filename = true)
                 WHERE PNR IS NOT NULL GROUP BY ALL`)).map(([p, n]) => [p, Number(n)]));
  const [[unique]] = await rows(`SELECT count(DISTINCT PNR) FROM read_parquet(${files(register)}) WHERE PNR IS NOT NULL`);
  const periods = periodsOf(register);
  out += `Dataset contains ${periods.length} time periods with ${Number(unique)} unique persons\n`;
  out += '\nTime periods in dataset:\n';
  for (const p of periods) out += `  ${p} - ${perPeriod.get(p) ?? 0} persons\n`;
} else if (job === 'join') {
  const persons = registers.map(
    (r) => `SELECT DISTINCT PNR FROM read_parquet(${files(r)}) WHERE PNR IS NOT NULL`);
  const [[common]] = await rows(`SELECT count(*) FROM (${persons.join(' INTERSECT ')})`);
  const periods = [...new Set(registers.flatMap(periodsOf))].sort(byteOrder);
  out += `Loaded ${new Set(registers).size} registers with data for ${Number(common)} common PNRs\n`;
  out += '\nTime periods across all registers:\n';
  for (const p of periods) out += `  ${p}\n`;
} else {
  console.error('usage: temporal_vs_duckdb.mjs register|join DATA_DIR DUCKDB_DIR REGISTER...');
  process.exit(2);
}
process.stdout.write(out);
