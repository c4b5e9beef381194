import { expect, test } from 'vitest';
import { AMBIGUOUS_NAME_TEXT, itemArgument, keyLossyNodes, shownPath } from './itemKeys';
import { requestedKeys } from '../store/actions';
import { file, folder } from '../test/nodes';

const ID_BAD = '00000000000000aa';
const ID_DECOY = '00000000000000bb';
const ID_INNER = '00000000000000cc';

// "/r/a\xff" and its look-alike "/r/a\u{FFFD}" arrive with the same text; "/r/d\xff/f" sits
// below a lossy folder name.
function arrivingTree() {
  return folder('/r', [
    file('/r/a\uFFFD', 3, { id: ID_BAD }),
    file('/r/a\uFFFD', 6, { id: ID_DECOY }),
    folder('/r/d\uFFFD', [file('/r/d\uFFFD/f', 1, { id: ID_INNER })], { id: '00000000000000dd' }),
    file('/r/plain.txt', 1, { id: '00000000000000ee' }),
    file('/r/d\uFFFD/[Other]', 1, { id: '00000000000000ff', synthetic: true }),
  ]);
}

test('lossy nodes are keyed by their own reference and keep their text for showing', () => {
  const tree = keyLossyNodes(arrivingTree());
  const [bad, decoy, dir, plain, other] = tree.children;
  expect([bad.path, decoy.path, dir.path, dir.children[0].path]).toEqual([
    `ref:${ID_BAD}`, `ref:${ID_DECOY}`, 'ref:00000000000000dd', `ref:${ID_INNER}`,
  ]);
  expect([bad.displayPath, decoy.displayPath, dir.children[0].displayPath]).toEqual(['/r/a\uFFFD', '/r/a\uFFFD', '/r/d\uFFFD/f']);
  expect(shownPath(`ref:${ID_INNER}`)).toBe('/r/d\uFFFD/f');
  // Exact texts and the never-acted-on remainder keep their paths.
  expect([tree.path, plain.path, other.path]).toEqual(['/r', '/r/plain.txt', '/r/d\uFFFD/[Other]']);
});

test('a lossy text from a report becomes the one matching reference, or is refused', () => {
  const tree = keyLossyNodes(arrivingTree());
  expect(itemArgument('/r/d\uFFFD/f', tree)).toBe(`ref:${ID_INNER}`);
  expect(itemArgument(`ref:${ID_BAD}`, tree)).toBe(`ref:${ID_BAD}`);
  expect(itemArgument('/r/plain.txt', tree)).toBe('/r/plain.txt');
  // Two items show "/r/a\u{FFFD}": the text names neither exactly. Unknown texts are refused too.
  expect(() => itemArgument('/r/a\uFFFD', tree)).toThrow(AMBIGUOUS_NAME_TEXT);
  expect(() => itemArgument('/elsewhere/\uFFFD', tree)).toThrow(AMBIGUOUS_NAME_TEXT);
  expect(() => itemArgument('/r/d\uFFFD/f', null)).toThrow(AMBIGUOUS_NAME_TEXT);
});

test('deletion answers are matched back to the requested keys, each key once', () => {
  keyLossyNodes(arrivingTree());
  expect(requestedKeys([`ref:${ID_INNER}`, '/r/plain.txt'], ['/r/plain.txt', '/r/d\uFFFD/f'])).toEqual(['/r/plain.txt', `ref:${ID_INNER}`]);
  expect(requestedKeys([`ref:${ID_BAD}`, `ref:${ID_DECOY}`], ['/r/a\uFFFD', '/r/a\uFFFD'])).toEqual([`ref:${ID_BAD}`, `ref:${ID_DECOY}`]);
});
