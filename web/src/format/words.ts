// Words that name a desktop component of the host system. Texts are written with the Windows
// words; on Linux those words are swapped for the desktop's own. Every other text stands as written.

const LINUX_WORDS: Array<[RegExp, string]> = [
  [/the Windows Recycle Bin/g, 'the Trash'],
  [/Windows Recycle Bin/g, 'Trash'],
  [/Recycle Bin/g, 'Trash'],
  [/File Explorer/g, 'file manager'],
  [/Command Prompt/g, 'Terminal'],
  [/Windows Storage/g, 'System Storage'],
  [/Windows system storage/g, 'system storage'],
  [/Windows storage breakdown/g, 'system storage breakdown'],
  [/Local AppData/g, 'data folder'],
  // Another file system mounted inside the scan is recorded as a junction is on Windows.
  [/^Junction$/, 'Mount point'],
  [/links or junctions/g, 'links or mount points'],
  [/C:\\Users\\<Username>/g, '/home/<username>'],
];

export type Words = (text: string) => string;

/** The words of Windows style: texts stand as written. */
export const windowsWords: Words = (text) => text;

export function wordsFor(platform: string | null | undefined): Words {
  if (platform !== 'linux') return windowsWords;
  return (text) => LINUX_WORDS.reduce((t, [pattern, word]) => t.replace(pattern, word), text);
}
