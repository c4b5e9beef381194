import { expect, test } from 'vitest';
import { baseName, isPathInside, normalizePath, normalizeSeparators, parentPath, pathBreadcrumbs, pathSegments, stripQuotes } from './paths';

test('stripQuotes and pathSegments', () => {
  expect(stripQuotes(` "'D:\\x'" `)).toBe('D:\\x');
  expect(stripQuotes('"')).toBe('"');
  expect(pathSegments('a/./b/../c\\\\d')).toEqual(['a', 'c', 'd']);
});

test.each([
  ['c:/users//x/../y', 'C:\\users\\y'], ['"D:/Games/"', 'D:\\Games'], ['c:', 'C:\\'],
  ['\\\\srv\\share\\x', '\\\\srv\\share\\x'], ['/home//me/./a/', '/home/me/a'], ['a/b', 'a\\b'], ['', ''],
])('normalizePath %j', (input, out) => expect(normalizePath(input)).toBe(out));

test('normalizeSeparators keeps the UNC prefix', () => {
  expect(normalizeSeparators('\\\\srv//share\\\\x')).toBe('\\\\srv\\share\\x');
  expect(normalizeSeparators('C:/a//b')).toBe('C:\\a\\b');
});

test.each([
  ['D:\\Games', 'D:\\'], ['D:\\', undefined], ['\\\\srv\\share', undefined], ['\\\\srv\\share\\x', '\\\\srv\\share'],
  ['/', undefined], ['/tmp', '/'], ['/tmp/a/b', '/tmp/a'], ['', undefined],
])('parentPath %j', (input, out) => expect(parentPath(input)).toBe(out));

test('baseName ignores trailing separators', () => {
  expect(baseName('C:\\a\\report.pdf')).toBe('report.pdf');
  expect(baseName('/tmp/dir/')).toBe('dir');
});

test.each([
  ['C:\\Users\\A', 'c:\\users', true], ['C:\\UsersX', 'C:\\Users', false], ['C:\\Users', 'C:\\Users', true],
  ['C:\\x', 'C:\\', true], ['/tmp/a', '/tmp', true], ['/tmpx', '/tmp', false], ['/a', '/', true], ['', '/', false],
])('isPathInside %j in %j', (p, a, out) => expect(isPathInside(p, a)).toBe(out));

test('pathBreadcrumbs for drive, UNC and slash paths', () => {
  expect(pathBreadcrumbs('C:\\Users\\me')).toEqual([
    { label: 'C:', path: 'C:\\' }, { label: 'Users', path: 'C:\\Users' }, { label: 'me', path: 'C:\\Users\\me' },
  ]);
  expect(pathBreadcrumbs('\\\\srv\\share\\docs')).toEqual([
    { label: '\\\\', path: '\\\\' }, { label: 'srv\\share', path: '\\\\srv\\share\\' }, { label: 'docs', path: '\\\\srv\\share\\docs' },
  ]);
  expect(pathBreadcrumbs('/tmp/scan')).toEqual([
    { label: '/', path: '/' }, { label: 'tmp', path: '/tmp' }, { label: 'scan', path: '/tmp/scan' },
  ]);
});
