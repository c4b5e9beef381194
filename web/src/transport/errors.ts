// The one rule that turns any failure into the text the user sees.

export function errorToText(error: unknown, fallbackForOther?: string): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (fallbackForOther !== undefined) return fallbackForOther;
  try {
    const json = JSON.stringify(error);
    return json === undefined ? 'Unknown error' : json;
  } catch {
    return 'Unknown error';
  }
}

export const NO_DESKTOP_TEXT =
  'Run inside the desktop app to scan your local disks. A browser cannot access or analyze them.';
export const NO_PICKER_TEXT = 'No native folder picker is available; type the folder path instead.';
export const NOT_IMPLEMENTED_TEXT = 'NotImplemented: this command has no native implementation in this build.';

/** A command failure: the message is the core's text, shown unchanged. */
export class CommandError extends Error {
  constructor(message: string, readonly command: string) {
    super(message);
    this.name = 'CommandError';
  }
}
