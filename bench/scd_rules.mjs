// The 48 SCD rules as data and as one SQL CASE expression over the columns
// diag3, diag4 and n (the length of the upper-cased, trimmed code), for the
// scripts that set plenrow against DuckDB.
// [category, tests]; a test is [form, kind, ...values] with form 3 or 4 and
// kind 'range', 'exact', 'oneof' or 'pattern' (start anchor, literal prefix, one class).
export const RULES = [
  ['Malignant neoplasms', [[3, 'range', 'C00', 'C99']]],
  ['Aplastic anaemias', [[4, 'pattern', '^D61[0389]']]],
  ['Haemophagocytic syndrome', [[4, 'exact', 'D762']]],
  ['Immunodeficiencies', [[3, 'pattern', '^D8[012]']]],
  ['Insulin-dependent diabetes mellitus', [[3, 'exact', 'E10']]],
  ['Adrenogenital disorders', [[3, 'exact', 'E25']]],
  ['Disorders of amino-acid metabolism', [[3, 'pattern', '^E7[012]'], [4, 'exact', 'E730']]],
  ['Disorders of metabolism and cystic fibrosis', [[3, 'range', 'E74', 'E84']]],
  ['Spinal muscular atropy', [[3, 'exact', 'G12']]],
  ['Degenerative diseases of the nervous system', [[4, 'pattern', '^G31[089]'], [3, 'exact', 'G37']]],
  ['Epilepsy', [[3, 'exact', 'G40']]],
  ['Hereditary and idiopathic neuropathy', [[3, 'exact', 'G60']]],
  ['Congenital and developmental myasthenia', [[4, 'exact', 'G702']]],
  ['Mitochondrial myopathy', [[4, 'pattern', '^G71[0123]']]],
  ['Myopathy in metabolic diseases', [[4, 'exact', 'G736']]],
  ['Cerebral palsy', [[3, 'exact', 'G80']]],
  ['Spastic conditions', [[4, 'oneof', 'G811', 'G821', 'G824']]],
  ['Hydrocephalus', [[3, 'exact', 'G91']]],
  ['Hydrocephalus in neoplastic disease', [[4, 'exact', 'G941']]],
  ['Hypertensive renal disease', [[3, 'exact', 'I12']]],
  ['Pulmonary heart disease', [[3, 'exact', 'I27']]],
  ['Other forms of heart disease', [[3, 'range', 'I30', 'I52']]],
  ['Chronic obstructive pulmonary disease', [[4, 'exact', 'J448']]],
  ['Interstitial pulmonary disease', [[3, 'exact', 'J84']]],
  ['Gastro-oesophageal reflux disease', [[3, 'exact', 'K21']]],
  ['Crohn disease and ulcerative colitis', [[3, 'pattern', '^K5[01]']]],
  ['Diseases of liver', [[3, 'pattern', '^K7[01234567]']]],
  ['Intestinal malabsorption', [[3, 'exact', 'K90']]],
  ['Systematic involvement of connective tissue', [[3, 'pattern', '^M3[012345]']]],
  ['Nephritic syndrome', [[3, 'pattern', '^N0[345]']]],
  ['Hereditary nephropathy', [[3, 'exact', 'N07']]],
  ['Obstructive and reflux uropathy', [[3, 'exact', 'N13']]],
  ['Chronic kidney disease', [[3, 'pattern', '^N1[89]'], [3, 'pattern', '^N2[567]']]],
  ['Chronic respiratory disease (perinatal)', [[3, 'exact', 'P27']]],
  ['Kernicterus', [[3, 'exact', 'P57']]],
  ['Disturbances of cerebral status of newborn', [[4, 'pattern', '^P91[012]']]],
  ['Disorders of muscle tone of newborns', [[4, 'range', 'P941', 'P949']]],
  ['Congenital malformations of the nervous system', [[3, 'pattern', '^Q0[1234567]']]],
  ['Congenital malformations of the circulatory system', [[3, 'pattern', '^Q2[0123456]']]],
  ['Congenital malformations of respiratory system', [[3, 'pattern', '^Q3[0123]']]],
  ['Congenital malformations of respiratory system and cleft palate', [[3, 'pattern', '^Q3[4567]']]],
  ['Congenital malformations of digestive system', [[3, 'exact', 'Q39'], [3, 'pattern', '^Q4[01234]'], [4, 'pattern', '^Q45[0123]']]],
  ['Congenital malformations of the urinary system', [[3, 'pattern', '^Q6[01234]']]],
  ['Congenital diaphragmatic hernia', [[4, 'exact', 'Q790']]],
  ['Exomphalos and gastroschisis', [[4, 'pattern', '^Q79[23]']]],
  ['Fetal alcohol syndrome', [[4, 'exact', 'Q860']]],
  ['Congenital malformation syndromes', [[3, 'exact', 'Q87']]],
  ['Chromosomal abnormalities', [[3, 'pattern', '^Q9[0123456789]']]],
];

export const lit = (s) => "'" + s.replace(/'/g, "''") + "'";

// patterns: 'regexp' runs the expression as written; 'prefix' spells it out as
// a prefix test and a list of characters, which DuckDB evaluates faster.
export function caseExpression(patterns) {
  const test = ([form, kind, ...v]) => {
    const col = form === 3 ? 'diag3' : 'diag4';
    switch (kind) {
      case 'range': return `${col} BETWEEN ${lit(v[0])} AND ${lit(v[1])}`;
      case 'exact': return `${col} = ${lit(v[0])}`;
      case 'oneof': return `${col} IN (${v.map(lit).join(', ')})`;
      case 'pattern': {
        if (patterns === 'regexp') return `regexp_matches(${col}, ${lit(v[0])})`;
        const m = /^\^([A-Z0-9]*)\[([A-Z0-9]+)\]$/.exec(v[0]);
        if (!m) throw new Error('unexpected pattern ' + v[0]);
        const chars = [...m[2]].map(lit).join(', ');
        return `(starts_with(${col}, ${lit(m[1])}) AND substr(${col}, ${m[1].length + 1}, 1) IN (${chars}))`;
      }
    }
    throw new Error('unknown test ' + kind);
  };
  const whens = RULES.map(([name, tests]) => `    WHEN ${tests.map(test).join(' OR ')} THEN ${lit(name)}`);
  return `CASE\n    WHEN n < 2 THEN NULL\n${whens.join('\n')}\n    ELSE NULL END`;
}

