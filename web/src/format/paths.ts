// Path functions over the texts the core answers. Windows forms (drive letters, UNC, "\") and
// POSIX forms ("/" rooted) are both handled; "/" is accepted as a separator in Windows paths.

export function stripQuotes(text: string): string {
  let t = text.trim();
  while (t.length > 1 && (t[0] === '"' || t[0] === "'") && t[t.length - 1] === t[0]) {
    t = t.slice(1, -1).trim();
  }
  return t;
}

export function pathSegments(text: string): string[] {
  const out: string[] = [];
  for (const seg of stripQuotes(text).split(/[\\/]+/)) {
    if (seg === '' || seg === '.') continue;
    if (seg === '..') out.pop();
    else out.push(seg);
  }
  return out;
}

export function normalizeSeparators(text: string): string {
  const unc = /^[\\/]{2}(?![\\/])/.test(text);
  const collapsed = text.replace(/[\\/]+/g, '\\');
  return unc ? '\\' + collapsed : collapsed;
}

const DRIVE = /^([a-zA-Z]):/;

function isUnc(t: string): boolean {
  return /^[\\/]{2}[^\\/]/.test(t);
}

export function normalizePath(text: string): string {
  const t = stripQuotes(text);
  if (t === '') return '';
  const drive = DRIVE.exec(t);
  if (drive) {
    const rest = pathSegments(t.slice(2));
    return `${drive[1].toUpperCase()}:\\${rest.join('\\')}`;
  }
  if (isUnc(t)) return '\\\\' + pathSegments(t).join('\\');
  if (t.startsWith('/')) return '/' + pathSegments(t).join('/');
  return pathSegments(t).join('\\');
}

/** The separator a normalised path uses: "/" for rooted POSIX paths, else "\". */
export function separatorOf(path: string): '/' | '\\' {
  return path.startsWith('/') ? '/' : '\\';
}

export function baseName(text: string): string {
  const t = text.replace(/[\\/]+$/, '');
  const i = Math.max(t.lastIndexOf('\\'), t.lastIndexOf('/'));
  return i >= 0 ? t.slice(i + 1) : t;
}

export function parentPath(text: string): string | undefined {
  const n = normalizePath(text);
  if (n === '' || n === '/' || /^[A-Z]:\\$/.test(n)) return undefined;
  if (n.startsWith('\\\\') && pathSegments(n).length <= 2) return undefined;
  const sep = separatorOf(n);
  const i = n.lastIndexOf(sep);
  if (i < 0) return undefined;
  if (sep === '/' && i === 0) return '/';
  const parent = n.slice(0, i);
  if (/^[A-Z]:$/.test(parent)) return parent + '\\';
  return parent === '' ? undefined : parent;
}

export function isPathInside(path: string, ancestor: string): boolean {
  const p = normalizePath(path).toLowerCase();
  const a = normalizePath(ancestor).toLowerCase();
  if (!p || !a) return false;
  if (p === a || a === '/' || a === '\\') return true;
  const sep = separatorOf(a);
  const prefix = a.endsWith(sep) ? a : a + sep;
  return p.startsWith(prefix);
}

/** How the root of another scan relates to `root`: the same folder, a folder above it, one inside it, or none. */
export type RootRelation = 'same' | 'parent' | 'subfolder';

export function rootRelation(other: string, root: string): RootRelation | null {
  const a = normalizePath(other).toLowerCase();
  const b = normalizePath(root).toLowerCase();
  if (!a || !b) return null;
  if (a === b) return 'same';
  if (isPathInside(root, other)) return 'parent';
  if (isPathInside(other, root)) return 'subfolder';
  return null;
}

/** The words after a scan offered for comparison: nothing for the same folder. */
export function relationText(relation: RootRelation): string {
  return relation === 'parent' ? ' · a folder above this one' : relation === 'subfolder' ? ' · a folder inside this one' : '';
}

export interface Crumb {
  label: string;
  path: string;
}

function join(base: string, segment: string, sep: string): string {
  return base.endsWith(sep) ? base + segment : base + sep + segment;
}

export function pathBreadcrumbs(path: string): Crumb[] {
  const t = stripQuotes(path);
  if (!t) return [];
  const crumbs: Crumb[] = [];
  let segs: string[];
  let sep: string;
  const drive = DRIVE.exec(t);
  if (drive) {
    sep = '\\';
    const letter = `${drive[1].toUpperCase()}:`;
    crumbs.push({ label: letter, path: letter + '\\' });
    segs = pathSegments(t.slice(2));
  } else if (isUnc(t)) {
    sep = '\\';
    crumbs.push({ label: '\\\\', path: '\\\\' });
    segs = pathSegments(t);
    if (segs.length >= 2) {
      crumbs.push({ label: `${segs[0]}\\${segs[1]}`, path: `\\\\${segs[0]}\\${segs[1]}\\` });
      segs = segs.slice(2);
    }
  } else if (t.startsWith('/')) {
    sep = '/';
    crumbs.push({ label: '/', path: '/' });
    segs = pathSegments(t);
  } else {
    sep = '\\';
    segs = pathSegments(t);
    if (segs.length) {
      crumbs.push({ label: segs[0], path: segs[0] });
      segs = segs.slice(1);
    }
  }
  for (const seg of segs) {
    const prev = crumbs[crumbs.length - 1];
    crumbs.push({ label: seg, path: prev ? join(prev.path, seg, sep) : seg });
  }
  return crumbs;
}

export function displayPathOf(item: { path: string; displayPath?: string | null }): string {
  return item.displayPath || item.path;
}

/** The synthetic remainder node of a folder whose children were cut. */
export function isOtherPath(path: string): boolean {
  return path.endsWith('[Other]');
}
