// Checks a Node.js version against the `engines.node` ranges of every package in the given
// npm lock files that installs on this platform (os/cpu fields honoured).
//   node scripts/node-engines.cjs VERSION LOCKFILE...
// Exit 0 when every range admits VERSION; 1 with a sentence on stderr naming the version to
// install when one does not; 2 when it cannot tell (unreadable lock file or version).
// Written for old Node releases too (no syntax newer than Node 8), since it runs on
// whatever `node` is found first on PATH.
'use strict';
const fs = require('fs');

function parseVersion(text) {
  const m = /^\s*v?(\d+|[xX*])(?:\.(\d+|[xX*]))?(?:\.(\d+|[xX*]))?(?:[-+][0-9A-Za-z.+-]*)?\s*$/.exec(text);
  if (!m) return null;
  const part = (s) => (s === undefined || /^[xX*]$/.test(s) ? null : Number(s));
  return { major: part(m[1]), minor: part(m[2]), patch: part(m[3]) };
}

function cmp(a, b) {
  return a[0] - b[0] || a[1] - b[1] || a[2] - b[2];
}

// One comparator ("^20.19.0", ">= 12", "20", "~1.2") as a list of [op, [x, y, z]] tests.
function comparator(text) {
  const m = /^(<=|>=|<|>|=|\^|~)?\s*(.+)$/.exec(text);
  if (!m) return null;
  const op = m[1] || '';
  const v = parseVersion(m[2]);
  if (!v) return null;
  if (v.major === null) return op === '<' || op === '>' ? null : [];  // "*": anything
  const lo = [v.major, v.minor === null ? 0 : v.minor, v.patch === null ? 0 : v.patch];
  const nextMajor = [v.major + 1, 0, 0];
  const nextMinor = [v.major, (v.minor === null ? 0 : v.minor) + 1, 0];
  const partialEnd = v.minor === null ? nextMajor : v.patch === null ? nextMinor : null;
  switch (op) {
    case '>=': return [['>=', lo]];
    case '>': return [partialEnd ? ['>=', partialEnd] : ['>', lo]];
    case '<': return [['<', lo]];
    case '<=': return [partialEnd ? ['<', partialEnd] : ['<=', lo]];
    case '^': {
      let hi;
      if (v.major > 0 || v.minor === null) hi = nextMajor;
      else if (v.minor > 0 || v.patch === null) hi = nextMinor;
      else hi = [0, 0, v.patch + 1];
      return [['>=', lo], ['<', hi]];
    }
    case '~': return [['>=', lo], ['<', v.minor === null ? nextMajor : nextMinor]];
    default: return partialEnd ? [['>=', lo], ['<', partialEnd]] : [['>=', lo], ['<=', lo]];
  }
}

// A whole range ("^20.19.0 || >=22.12.0") as alternatives of tests; null when unreadable.
function parseRange(text) {
  const alternatives = [];
  for (const alt of text.split('||')) {
    const tests = [];
    const hyphen = /^\s*(\S+)\s+-\s+(\S+)\s*$/.exec(alt);
    const parts = hyphen ? ['>=' + hyphen[1], '<=' + hyphen[2]]
                         : alt.replace(/(<=|>=|<|>|=|\^|~)\s+/g, '$1').trim().split(/\s+/).filter(Boolean);
    for (const p of parts) {
      const c = comparator(p);
      if (c === null) return null;
      tests.push(...c);
    }
    alternatives.push(tests);
  }
  return alternatives;
}

function admits(range, v) {
  return range.some((tests) => tests.every(([op, b]) => {
    const c = cmp(v, b);
    return op === '>=' ? c >= 0 : op === '>' ? c > 0 : op === '<' ? c < 0 : c <= 0;
  }));
}

function installsHere(entry) {
  const fits = (list, value) => {
    if (!Array.isArray(list) || list.length === 0) return true;
    const allowed = list.filter((x) => x[0] !== '!');
    if (list.indexOf('!' + value) !== -1) return false;
    return allowed.length === 0 || allowed.indexOf(value) !== -1;
  };
  return fits(entry.os, process.platform) && fits(entry.cpu, process.arch);
}

function main(argv) {
  const parsed = parseVersion(argv[0] || '');
  if (!parsed || parsed.major === null || parsed.minor === null || parsed.patch === null) {
    process.stderr.write('install-deps: cannot read the Node.js version "' + (argv[0] || '') + '".\n');
    return 2;
  }
  const version = [parsed.major, parsed.minor, parsed.patch];
  const needs = [];  // {range, text, packages}
  for (const file of argv.slice(1)) {
    let lock;
    try {
      lock = JSON.parse(fs.readFileSync(file, 'utf8'));
    } catch (e) {
      process.stderr.write('install-deps: cannot read ' + file + ': ' + e.message + '\n');
      return 2;
    }
    const packages = lock.packages || {};
    for (const key of Object.keys(packages)) {
      const entry = packages[key];
      const text = entry && entry.engines && typeof entry.engines === 'object' ? entry.engines.node : undefined;
      if (typeof text !== 'string' || !installsHere(entry)) continue;
      const range = parseRange(text);
      if (range === null) {
        process.stderr.write('install-deps: cannot read the Node.js range "' + text + '" of ' + key + '.\n');
        return 2;
      }
      const name = key.replace(/^.*node_modules\//, '') || file;
      const known = needs.find((n) => n.text === text);
      if (known) known.packages.push(name);
      else needs.push({ range, text, packages: [name] });
    }
  }
  const failing = needs.filter((n) => !admits(n.range, version));
  if (failing.length === 0) return 0;

  // The lowest versions every range admits, taken from the ranges' own lower bounds.
  const candidates = [];
  for (const n of needs) {
    for (const tests of n.range) {
      for (const [op, b] of tests) if (op === '>=' && !candidates.some((c) => cmp(c, b) === 0)) candidates.push(b);
    }
  }
  const fitting = candidates.filter((c) => needs.every((n) => admits(n.range, c))).sort(cmp);
  const lowestPerLine = [];
  for (const c of fitting) if (!lowestPerLine.some((l) => l[0] === c[0])) lowestPerLine.push(c);
  const show = (v) => v.join('.');
  const lines = failing.map((n) => '  ' + n.text + ' (' + n.packages.slice(0, 3).join(', ') +
                                    (n.packages.length > 3 ? ', ...' : '') + ')');
  const wanted = lowestPerLine.length
      ? 'Install Node.js ' + lowestPerLine.map(show).join(', ').replace(/, ([^,]*)$/, ' or $1') +
        ' or a later release of the same line'
      : 'Install a Node.js release that meets the ranges above';
  process.stderr.write(
      'install-deps: Node.js ' + show(version) + ' (the `node` first on PATH) does not meet what the ' +
      'packages in the lock files need:\n' + lines.join('\n') + '\n' + wanted +
      ' (Debian 12\'s own nodejs is 18), put its `node` and `npm` first on PATH, and run this again.\n');
  return 1;
}

process.exitCode = main(process.argv.slice(2));
