import { expect, test } from 'vitest';
import { ancestorChain, categoryColor, categoryLabel, categoryShares, dominantCategory, findNode, largestChildren, sortNodes } from './index';
import { wordsFor } from './words';
import { file, folder } from '../test/nodes';

const root = folder('/r', [
  folder('/r/docs', [file('/r/docs/a.pdf', 300, { category: 'documents' })], { category: 'documents' }),
  file('/r/b.mp4', 500, { category: 'media', modifiedAt: 10 }),
  file('/r/c.mp4', 100, { category: 'media' }),
]);

test('findNode and ancestorChain', () => {
  expect(findNode(root, '/r/docs/a.pdf')?.sizeBytes).toBe(300);
  expect(findNode(root, '/nope')).toBeUndefined();
  expect(ancestorChain(root, '/r/docs/a.pdf').map((n) => n.name)).toEqual(['r', 'docs', 'a.pdf']);
  expect(ancestorChain(root, '/R/DOCS/')).toHaveLength(2);
  expect(ancestorChain(root, '/x')).toEqual([]);
});

test('sortNodes by every key and direction', () => {
  const kids = root.children;
  expect(sortNodes(kids, 'size').map((n) => n.name)).toEqual(['b.mp4', 'docs', 'c.mp4']);
  expect(sortNodes(kids, 'size', 'asc').map((n) => n.name)).toEqual(['c.mp4', 'docs', 'b.mp4']);
  expect(sortNodes(kids, 'name', 'asc').map((n) => n.name)).toEqual(['b.mp4', 'c.mp4', 'docs']);
  expect(sortNodes(kids, 'modified')[0].name).toBe('b.mp4');
  expect(sortNodes(kids, 'bogus', 'asc').map((n) => n.name)).toEqual(['b.mp4', 'c.mp4', 'docs']);
});

test('categoryShares sums bytes and files per category, largest first', () => {
  const shares = categoryShares(root);
  expect(shares.map((s) => [s.category, s.bytes, s.fileCount])).toEqual([['media', 600, 2], ['documents', 300, 1]]);
  expect(shares[0].fraction).toBeCloseTo(600 / 900);
  expect(categoryShares(root, new Set(['documents']))).toHaveLength(1);
  expect(largestChildren(root, 1)[0].name).toBe('b.mp4');
});

test('the legend explains the colours drawn: folders of "other" are coloured and counted by the files inside them', () => {
  // A system-like root whose folders all classify as "other", as /usr does on Linux.
  const usr = folder('/usr', [
    folder('/usr/lib', [file('/usr/lib/a.py', 700, { category: 'development' }), file('/usr/lib/b.so', 100)]),
    folder('/usr/share', [
      folder('/usr/share/img', [file('/usr/share/img/x.png', 150, { category: 'media' })]),
      // A folder the tree does not expand: its bytes count with its own category.
      folder('/usr/share/doc', [], { sizeBytes: 50, fileCount: 4 }),
    ]),
  ]);
  expect(categoryShares(usr).map((s) => [s.category, s.bytes, s.fileCount])).toEqual([
    ['development', 700, 1], ['media', 150, 1], ['other', 150, 5],
  ]);
  expect(categoryShares(usr).reduce((sum, s) => sum + s.fraction, 0)).toBeCloseTo(1);
  expect(dominantCategory(usr)).toBe('development');
  expect(dominantCategory(findNode(usr, '/usr/share')!)).toBe('media');
  expect(dominantCategory(findNode(usr, '/usr/share/doc')!)).toBe('other');
  // Bytes of a folder beyond its listed children keep the folder's own category.
  expect(categoryShares(folder('/f', [file('/f/a.pdf', 10, { category: 'documents' })], { sizeBytes: 30, fileCount: 3 }))
    .map((s) => [s.category, s.bytes, s.fileCount])).toEqual([['other', 20, 2], ['documents', 10, 1]]);
});

test('unknown category is labelled Unknown in the colour of other', () => {
  expect(categoryLabel('cache')).toBe('Caches');
  expect(categoryLabel('bogus')).toBe('Unknown');
  expect(categoryColor('bogus')).toBe(categoryColor('other'));
});

test('Linux words replace the Windows component names only on linux', () => {
  const linux = wordsFor('linux');
  expect(linux('Move to Recycle Bin')).toBe('Move to Trash');
  expect(linux(' reclaimed — restore from the Windows Recycle Bin if you change your mind.')).toBe(' reclaimed — restore from the Trash if you change your mind.');
  expect(linux('Open Command Prompt here')).toBe('Open Terminal here');
  expect(linux('Windows Storage & System Allocation')).toBe('System Storage & System Allocation');
  expect(linux('Could not open File Explorer')).toBe('Could not open file manager');
  expect(wordsFor('windows')('Move to Recycle Bin')).toBe('Move to Recycle Bin');
});
