import { expect, test } from 'vitest';
import { file, folder } from '../test/nodes';
import { growthMap } from './growth';

test('nodes are matched by path: grown, shrunk, unchanged, new under a fully listed parent, else unknown', () => {
  const baseline = folder('/r', [
    folder('/r/a', [file('/r/a/x', 10)]),
    folder('/r/b', [file('/r/b/y', 50)]),
    file('/r/same', 7),
  ]);
  const current = folder('/r', [
    folder('/r/a', [file('/r/a/x', 30), file('/r/a/fresh', 4)]),
    folder('/r/b', [file('/r/b/y', 20)]),
    file('/r/same', 7),
    folder('/r/c', [file('/r/c/z', 1)]),
  ]);
  const g = growthMap(current, baseline);
  expect(g.get('/r/a')).toEqual({ change: 'grown', deltaBytes: 24 });
  expect(g.get('/r/a/x')).toEqual({ change: 'grown', deltaBytes: 20 });
  expect(g.get('/r/a/fresh')).toEqual({ change: 'new', deltaBytes: 4 });
  expect(g.get('/r/b')).toEqual({ change: 'shrunk', deltaBytes: -30 });
  expect(g.get('/r/same')).toEqual({ change: 'unchanged', deltaBytes: 0 });
  expect(g.get('/r/c')).toEqual({ change: 'new', deltaBytes: 1 });
  // Below a new folder the baseline says nothing: unknown, never a guess.
  expect(g.get('/r/c/z')).toEqual({ change: 'unknown', deltaBytes: null });
});

test('a child the baseline folded away (remainder node or depth cut) is unknown, not new', () => {
  const folded = folder('/r', [folder('/r/a', [file('/r/a/big', 100), { ...file('/r/a/[Other]', 5), kind: 'folder', synthetic: true }])]);
  const cut = folder('/r', [{ ...folder('/r/a', []), fileCount: 3 }]);
  const current = folder('/r', [folder('/r/a', [file('/r/a/big', 100), file('/r/a/small', 5)])]);
  expect(growthMap(current, folded).get('/r/a/small')?.change).toBe('unknown');
  expect(growthMap(current, cut).get('/r/a/small')?.change).toBe('unknown');
});
