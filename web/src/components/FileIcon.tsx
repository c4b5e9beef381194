import {
  Archive, Database, File, FileCode, FileSpreadsheet, FileText, Film, Folder, HardDrive, Image, Music,
} from 'lucide-react';
import { categoryColor } from '../format/categories';

const GROUPS: Array<[string, string[]]> = [
  ['video', 'mp4 mkv avi mov wmv flv webm m4v mpg mpeg 3gp'.split(' ')],
  ['audio', 'mp3 flac wav aac ogg wma m4a aiff opus'.split(' ')],
  ['image', 'jpg jpeg png gif bmp tiff heic webp svg raw arw cr2 nef dng'.split(' ')],
  ['archive', 'zip rar 7z tar gz bz2 xz iso cab wim dmg'.split(' ')],
  ['code', 'js jsx ts tsx rs py rb go java c h cpp hpp cs php html css scss json toml yaml yml xml sh ps1 bat cmd sql ipynb vue svelte'.split(' ')],
  ['text', 'doc docx odt rtf txt md pdf'.split(' ')],
  ['sheet', 'xls xlsx ods csv tsv'.split(' ')],
  ['data', 'db sqlite sqlite3 mdb accdb dat pack idx'.split(' ')],
];
const BY_EXTENSION = new Map<string, string>(GROUPS.flatMap(([group, exts]) => exts.map((e) => [e, group] as [string, string])));
const ICONS = { video: Film, audio: Music, image: Image, archive: Archive, code: FileCode, text: FileText, sheet: FileSpreadsheet, data: Database };

export function fileIconGroup(name: string, extension?: string | null): string {
  const ext = (extension ?? (name.includes('.') ? name.slice(name.lastIndexOf('.') + 1) : '')).toLowerCase();
  return BY_EXTENSION.get(ext) ?? 'file';
}

/** Folder icon in the category colour (the scan root a drive); files by extension in faint ink. */
export function FileIcon({
  name, extension, kind = 'file', category, isRoot, size = 14,
}: { name: string; extension?: string | null; kind?: 'file' | 'folder'; category?: string; isRoot?: boolean; size?: number }) {
  if (kind === 'folder') {
    const Icon = isRoot ? HardDrive : Folder;
    return <Icon size={size} color={categoryColor(category)} aria-hidden />;
  }
  const group = fileIconGroup(name, extension);
  const Icon = group === 'data' ? HardDrive : (ICONS as Record<string, typeof File>)[group] ?? File;
  return <Icon size={size} color="var(--ink-faint)" aria-hidden />;
}
