// Design tokens of the light and dark themes. app.css declares the same values as CSS custom
// properties; this table lets code (charts, tests) read them by name.

export type TokenName =
  | 'canvas' | 'surface' | 'surface-sunken' | 'ink' | 'ink-strong' | 'ink-muted' | 'ink-faint'
  | 'line' | 'line-strong' | 'accent' | 'accent-hover' | 'accent-ink' | 'accent-soft'
  | 'danger' | 'danger-soft' | 'warn' | 'warn-soft' | 'ok' | 'ok-soft' | 'info' | 'info-soft';

export const TOKENS: Record<'light' | 'dark', Record<TokenName, string>> = {
  light: {
    canvas: '#f6f4f0', surface: '#fffdfa', 'surface-sunken': '#efece6', ink: '#24211d',
    'ink-strong': '#14120f', 'ink-muted': '#6f6a61', 'ink-faint': '#9b958b', line: '#e3ded4',
    'line-strong': '#d3ccbf', accent: '#1f1d1a', 'accent-hover': '#35322d', 'accent-ink': '#fbfaf8',
    'accent-soft': '#ece7dd', danger: '#b4462f', 'danger-soft': '#f6e3dd', warn: '#a97a20',
    'warn-soft': '#f6eed8', ok: '#4c7a52', 'ok-soft': '#e2ecdf', info: '#3f6480', 'info-soft': '#e0e8ee',
  },
  dark: {
    canvas: '#1b1917', surface: '#232120', 'surface-sunken': '#161514', ink: '#ece8e1',
    'ink-strong': '#fbfaf8', 'ink-muted': '#a49d93', 'ink-faint': '#7c766c', line: '#37332f',
    'line-strong': '#4a453f', accent: '#ece8e1', 'accent-hover': '#fff', 'accent-ink': '#1b1917',
    'accent-soft': '#35302a', danger: '#e08a76', 'danger-soft': '#3a2620', warn: '#d6ac5c',
    'warn-soft': '#352c1c', ok: '#8bbd8f', 'ok-soft': '#22301f', info: '#8db4d1', 'info-soft': '#1e2a33',
  },
};

/** CSS reference to a token, so SVG fills follow the active theme. */
export function tokenVar(name: TokenName): string {
  return `var(--${name})`;
}

export const FONT_TEXT = '"Segoe UI Variable Text", "Segoe UI", system-ui, sans-serif';
export const FONT_MONO = '"Cascadia Mono", "Cascadia Code", "Consolas", monospace';
