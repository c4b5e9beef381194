// Words that name a desktop component of the host system. Texts are written with the Windows
// words; on Linux those words are swapped for the desktop's own. Every other text stands as written.

const LINUX_WORDS: Array<[RegExp, string]> = [
  [/the Windows Recycle Bin/g, 'the Trash'],
  [/Windows Recycle Bin/g, 'Trash'],
  [/Recycle Bin/g, 'Trash'],
  [/File Explorer/g, 'file manager'],
  [/Command Prompt/g, 'Terminal'],
  [/Windows Storage/g, 'System Storage'],
];

export type Words = (text: string) => string;

export function wordsFor(platform: string | null | undefined): Words {
  if (platform !== 'linux') return (text) => text;
  return (text) => LINUX_WORDS.reduce((t, [pattern, word]) => t.replace(pattern, word), text);
}
