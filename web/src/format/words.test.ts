// Every text of the page that names a Windows component goes through the words of the host
// system. The walk reads the page's own sources (tests left out) with the parser the build uses, so
// a new text written without `words(…)` fails here before anyone sees it on Linux.
import { parseAst } from 'rolldown/parseAst';
import { expect, test } from 'vitest';
import { presentQuickWins } from './quickWins';
import { wordsFor } from './words';

const WINDOWS_WORDS = ['Windows', 'Recycle Bin', 'File Explorer', 'Command Prompt', 'AppData', 'C:\\', 'Junction', 'junction', 'reparse', 'Reparse', 'this PC'];

// Texts meant for the Windows style only, each with the reason it is never shown on Linux.
const WINDOWS_ONLY: Record<string, string> = {
  'recoverable-in-Recycle-Bin': 'the stored audit value (a file format), compared, never shown',
};

const sources = import.meta.glob(['../**/*.ts', '../**/*.tsx', '!../**/*.test.*', '!../test/**'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

const linux = wordsFor('linux');
// A word counts where it starts a word: `isJunction` (a key named in a type) is no text.
const startsWord = (text: string, w: string) => text.split(w).slice(0, -1).some((before) => !/[A-Za-z]$/.test(before));
const windowsWordIn = (text: string) => WINDOWS_WORDS.find((w) => startsWord(text, w));

interface AstNode {
  type: string;
  start: number;
  end: number;
  [key: string]: unknown;
}
interface Found {
  text: string;
  start: number;
  /** Ancestors, nearest first. */
  up: AstNode[];
}

const FUNCTIONS = new Set(['ArrowFunctionExpression', 'FunctionExpression', 'FunctionDeclaration']);

/** Every string, template piece and JSX text of a source, with its ancestors. */
function texts(source: string, path: string): Found[] {
  const program = parseAst(source, { lang: path.endsWith('x') ? 'tsx' : 'ts' }) as unknown as AstNode;
  const found: Found[] = [];
  const visit = (node: AstNode, up: AstNode[]) => {
    if (node.type === 'ImportDeclaration' || node.type === 'ExportAllDeclaration') return;
    if (node.type === 'Literal' && typeof node.value === 'string') found.push({ text: node.value, start: node.start, up });
    else if (node.type === 'TemplateElement') found.push({ text: (node.value as { cooked: string }).cooked ?? '', start: node.start, up });
    else if (node.type === 'JSXText') found.push({ text: node.value as string, start: node.start, up });
    const below = [node, ...up];
    for (const [key, value] of Object.entries(node)) {
      if (key === 'type') continue;
      for (const child of Array.isArray(value) ? value : [value]) {
        if (child && typeof child === 'object' && typeof (child as AstNode).type === 'string') visit(child as AstNode, below);
      }
    }
  };
  visit(program, []);
  return found;
}

/** True when the nearest call around the text is `words(…)`, `words()(…)` or `wordsFor(…)(…)`. */
function routedThroughWords(found: Found, source: string): boolean {
  for (let i = 0; i < found.up.length; i += 1) {
    const at = found.up[i];
    if (at.type === 'CallExpression') {
      const callee = at.callee as AstNode;
      const inArguments = (at.arguments as AstNode[]).some((a) => a === found.up[i - 1] || (a.start <= found.start && found.start < a.end));
      return inArguments && /^(words|words\(\)|wordsFor\(.*\))$/s.test(source.slice(callee.start, callee.end));
    }
    if (FUNCTIONS.has(at.type)) return false;
  }
  return false;
}

const lineOf = (source: string, offset: number) => source.slice(0, offset).split('\n').length;

test('every page text naming a Windows component is routed through the Linux words and comes out without it', () => {
  const files = Object.keys(sources);
  expect(files.length).toBeGreaterThan(50);
  const faults: string[] = [];
  let routed = 0;
  for (const [path, source] of Object.entries(sources)) {
    for (const found of texts(source, path)) {
      const text = found.text;
      if (!windowsWordIn(text) || text in WINDOWS_ONLY) continue;
      const line = lineOf(source, found.start);
      if (!routedThroughWords(found, source)) faults.push(`${path}:${line} "${text.trim()}" is not routed through words()`);
      else if (windowsWordIn(linux(text))) faults.push(`${path}:${line} "${text.trim()}" keeps "${windowsWordIn(linux(text))}" on Linux`);
      else routed += 1;
    }
  }
  expect(faults).toEqual([]);
  expect(routed).toBeGreaterThan(15);
});

test('the walk catches a text that bypasses the words, and the home and quick-win texts read as Linux', () => {
  const sample = 'const a = <p title="Reveal in File Explorer">{words(`${n} in the Recycle Bin`)}{list.map(() => "Command Prompt")}</p>;';
  const found = texts(sample, 'x.tsx').filter((t) => windowsWordIn(t.text));
  expect(found.map((t) => [t.text, routedThroughWords(t, sample)])).toEqual([
    ['Reveal in File Explorer', false], [' in the Recycle Bin', true], ['Command Prompt', false],
  ]);

  expect(linux('Measuring Windows system storage allocations…')).toBe('Measuring system storage allocations…');
  expect(linux('Could not inspect Windows storage breakdown:')).toBe('Could not inspect system storage breakdown:');
  expect(linux('(e.g. C:\\Users\\<Username>).')).toBe('(e.g. /home/<username>).');
  const item = { path: '/home/ann/.local/share/Trash', name: 'Trash', kind: 'folder' as const, sizeBytes: 5, diskSizeBytes: 8, fileCount: 1, evidence: '' };
  const report = { wins: [{ id: 'recycle-bin', sizeBytes: 5, diskSizeBytes: 8, fileCount: 1, itemCount: 1, items: [item] }], totalBytes: 5, totalDiskBytes: 8 };
  expect(presentQuickWins(report, linux).map((w) => w.label)).toEqual(['Trash']);
  expect(wordsFor('windows')('Recycle Bin')).toBe('Recycle Bin');
  // The scan records another file system mounted inside it as it records a junction on Windows.
  expect([linux('Junction'), wordsFor('windows')('Junction')]).toEqual(['Mount point', 'Junction']);
});
