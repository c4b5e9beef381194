// Quick wins as the user reads them: the core finds them on evidence (quick_wins) and answers
// exactly the items each totals; this file names them, gives their hint and swatch, and keeps
// the order of the answer (largest first).
import type { QuickWinEntry, QuickWinReport } from '../transport/types';
import { windowsWords, type Words } from './words';

export interface QuickWin extends QuickWinEntry {
  label: string;
  hint: string;
  category: string;
}

const info = (words: Words): Record<string, { label: string; hint: string; category: string }> => ({
  development: {
    label: 'Development artifacts', category: 'development',
    hint: 'Dependencies and build output a package manager or build tool can restore, found next to their project files.',
  },
  caches: { label: 'Application caches', category: 'cache', hint: 'Regenerable cache data. The owning app rebuilds it on next launch.' },
  temp: { label: 'Temporary files', category: 'cache', hint: 'Scratch files applications recreate on demand.' },
  downloads: { label: 'Downloads', category: 'downloads', hint: 'Installers and archives you have already used. Review before removing.' },
  'recycle-bin': { label: words('Recycle Bin'), category: 'cache', hint: 'Items you already deleted. Emptying frees the space permanently.' },
  'large-media': {
    label: 'Large media files', category: 'media',
    hint: 'Video and photo files over 100 MB. Varnolt will never treat these as junk.',
  },
});

export function presentQuickWins(report: QuickWinReport | null | undefined, words: Words = windowsWords): QuickWin[] {
  if (!report) return [];
  const table = info(words);
  return report.wins
    .filter((w) => w.items.length > 0 && Object.hasOwn(table, w.id))
    .map((w) => ({ ...w, ...table[w.id] }));
}
