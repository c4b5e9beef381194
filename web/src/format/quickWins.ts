// Quick wins: space the user can usually reclaim, found by folder names in the finished scan.
import type { ScanNode } from '../transport/types';
import { displayPathOf } from './paths';
import { windowsWords, type Words } from './words';

export interface QuickWin {
  id: string;
  label: string;
  bytes: number;
  fileCount: number;
  folderCount: number;
  path: string | null;
  hint: string;
  category: string;
}

const MEDIA = new Set('mp4 mkv avi mov wmv flv webm mpg mpeg m4v jpg jpeg png gif bmp tiff heic raw arw cr2 nef dng mp3 flac wav aac ogg wma m4a'.split(' '));
const DEV = new Set('node_modules target vendor bower_components .git .svn __pycache__ .venv venv dist build .gradle .m2 obj bin'.split(' '));
const BIN = new Set(['$recycle.bin', 'recycler', '.trash', '$windows.~bt']);
const CACHE_NAMES = ['cache', 'caches', 'cacheddata', 'code cache', 'gpucache', 'shadercache'];
const LARGE_MEDIA_BYTES = 104857600;

function wrapped(node: ScanNode): string {
  return '\\' + displayPathOf(node).toLowerCase().replace(/\//g, '\\') + '\\';
}

export function computeQuickWins(tree: ScanNode | null | undefined, words: Words = windowsWords): QuickWin[] {
  if (!tree) return [];
  const folders: ScanNode[] = [];
  const media: ScanNode[] = [];
  const stack = [tree];
  while (stack.length) {
    const n = stack.pop()!;
    if (n.kind === 'folder' && !n.synthetic) folders.push(n);
    else if (n.kind === 'file' && n.sizeBytes >= LARGE_MEDIA_BYTES && MEDIA.has((n.extension ?? '').toLowerCase())) media.push(n);
    for (let i = n.children.length - 1; i >= 0; i -= 1) stack.push(n.children[i]);
  }
  const name = (n: ScanNode) => n.name.toLowerCase();
  const isTemp = (n: ScanNode) => {
    const w = wrapped(n);
    return ['temp', 'tmp'].includes(name(n)) || w.includes('\\temp\\') || w.includes('\\tmp\\') || w.includes('\\temporary internet files\\');
  };
  const temp = folders.filter(isTemp);
  const tempPaths = new Set(temp.map((n) => n.path.toLowerCase()));
  const rules: Array<{ id: string; label: string; category: string; hint: string; match: ScanNode[] }> = [
    { id: 'downloads', label: 'Downloads', category: 'downloads', hint: 'Installers and archives you have already used. Review before removing.', match: folders.filter((n) => ['downloads', 'download'].includes(name(n))) },
    { id: 'temp', label: 'Temporary files', category: 'cache', hint: 'Scratch files applications recreate on demand.', match: temp },
    {
      id: 'caches', label: 'Application caches', category: 'cache', hint: 'Regenerable cache data. The owning app rebuilds it on next launch.',
      match: folders.filter((n) => !tempPaths.has(n.path.toLowerCase()) && (CACHE_NAMES.some((c) => name(n).includes(c)) || (wrapped(n).includes('\\appdata\\local\\') && name(n).endsWith('cache')))),
    },
    { id: 'development', label: 'Development artifacts', category: 'development', hint: 'Dependencies and build output a package manager can restore.', match: folders.filter((n) => DEV.has(name(n))) },
    { id: 'recycle-bin', label: words('Recycle Bin'), category: 'cache', hint: 'Items you already deleted. Emptying frees the space permanently.', match: folders.filter((n) => BIN.has(name(n))) },
  ];
  const wins: QuickWin[] = [];
  for (const r of rules) {
    if (!r.match.length) continue;
    wins.push({
      id: r.id, label: r.label, category: r.category, hint: r.hint, path: r.match[0].path, folderCount: r.match.length,
      bytes: r.match.reduce((s, n) => s + Math.max(0, n.sizeBytes), 0),
      fileCount: r.match.reduce((s, n) => s + n.fileCount, 0),
    });
  }
  if (media.length) {
    wins.push({
      id: 'large-media', label: 'Large media files', category: 'media', path: null, folderCount: 0,
      hint: 'Video and photo files over 100 MB. Quorvale will never treat these as junk.',
      bytes: media.reduce((s, n) => s + n.sizeBytes, 0), fileCount: media.length,
    });
  }
  return wins.sort((a, b) => b.bytes - a.bytes);
}

/** Total of the quick wins, counting a win whose id or path already occurred once. */
export function quickWinTotal(wins: QuickWin[]): number {
  const seen = new Set<string>();
  let total = 0;
  for (const w of wins) {
    const keys = [`id:${w.id}`, ...(w.path ? [`path:${w.path.toLowerCase()}`] : [])];
    if (keys.some((k) => seen.has(k))) continue;
    keys.forEach((k) => seen.add(k));
    total += w.bytes;
  }
  return total;
}
