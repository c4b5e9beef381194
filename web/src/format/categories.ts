// Category labels, swatch colours (identical in both themes) and descriptions.

export interface CategoryInfo {
  label: string;
  color: string;
  description: string;
}

export const CATEGORIES: Record<string, CategoryInfo> = {
  system: { label: 'System', color: '#c9c2b6', description: 'The operating system, its drivers and installed system components.' },
  applications: { label: 'Applications', color: '#a0c0d9', description: 'Installed programs and their bundled resources.' },
  games: { label: 'Games', color: '#c8a0d9', description: 'Game installs, assets and launchers.' },
  documents: { label: 'Documents', color: '#a0d9a0', description: 'Documents, spreadsheets, PDFs and personal files.' },
  media: { label: 'Media', color: '#d9a0ac', description: 'Photos, video and audio.' },
  development: { label: 'Development', color: '#d9d2a0', description: 'Source control, build output and dependencies.' },
  downloads: { label: 'Downloads', color: '#d9bfa0', description: 'Files in your Downloads folder.' },
  cache: { label: 'Caches', color: '#a0d2d9', description: 'Temporary data an app can regenerate.' },
  archives: { label: 'Archives', color: '#bfd9a0', description: 'ZIP, ISO, disk images and other compressed data.' },
  other: { label: 'Other', color: '#cbc7be', description: 'Files Varnolt could not classify.' },
  free: { label: 'Free space', color: '#e6e2da', description: 'Unallocated space on the volume.' },
};

export function categoryLabel(id: string | null | undefined): string {
  return (id && Object.hasOwn(CATEGORIES, id) ? CATEGORIES[id].label : undefined) ?? 'Unknown';
}

export function categoryColor(id: string | null | undefined): string {
  return (id && Object.hasOwn(CATEGORIES, id) ? CATEGORIES[id].color : undefined) ?? CATEGORIES.other.color;
}
