// Starts the real binary once per worker: headless, port 0, a fixed token and fresh data and
// state folders, and reads its one stdout line for the page address.
import { test as base, expect, type Page } from '@playwright/test';
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

export const TOKEN = 'e2e-token-0123456789abcdef';
const LISTEN_LINE = /^Varnolt is listening on (http:\/\/127\.0\.0\.1:(\d+)\/)#token=(\S+)$/;

export interface App {
  /** The address the binary printed, token fragment included. */
  url: string;
  origin: string;
  /** Calls a command over the bridge: status and parsed body. */
  invoke(command: string, args?: Record<string, unknown>): Promise<{ status: number; body: unknown }>;
  /** Null when the command exists; else the reason the core gave. The command never runs. */
  missing(command: string): Promise<string | null>;
}

async function startBinary(): Promise<{ child: ChildProcess; home: string; url: string; origin: string }> {
  const bin = resolve(process.env.VARNOLT_BIN ?? '../build/varnolt');
  const home = mkdtempSync(join(tmpdir(), 'varnolt-e2e-'));
  const child = spawn(bin, ['--headless', '--port', '0'], {
    env: { ...process.env, VARNOLT_TOKEN: TOKEN, XDG_DATA_HOME: join(home, 'data'), XDG_STATE_HOME: join(home, 'state'), HOME: home },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr!.on('data', (d) => (stderr += d));
  const lines = createInterface({ input: child.stdout! });
  const line = await new Promise<string>((ok, fail) => {
    const timer = setTimeout(() => fail(new Error(`${bin} printed no address within 20 s. stderr: ${stderr}`)), 20_000);
    child.once('error', (e) => fail(new Error(`Could not start ${bin}: ${e.message}`)));
    child.once('exit', (code) => fail(new Error(`${bin} exited with ${code} before listening. stderr: ${stderr}`)));
    lines.once('line', (l) => {
      clearTimeout(timer);
      ok(l);
    });
  });
  const m = LISTEN_LINE.exec(line.trim());
  if (!m) throw new Error(`Unexpected first line from the binary: ${JSON.stringify(line)}`);
  expect(m[3]).toBe(TOKEN);
  return { child, home, url: line.trim().slice('Varnolt is listening on '.length), origin: m[1].replace(/\/$/, '') };
}

export const test = base.extend<{ appPage: Page }, { app: App }>({
  app: [
    async ({}, use) => {
      const { child, home, url, origin } = await startBinary();
      const post = async (command: string, payload: string) => {
        const res = await fetch(`${origin}/api/invoke/${command}`, {
          method: 'POST',
          headers: { Authorization: `Bearer ${TOKEN}`, 'Content-Type': 'application/json' },
          body: payload,
        });
        const text = await res.text();
        let body: unknown = text;
        try {
          body = JSON.parse(text);
        } catch {
          // Plain text stays as is.
        }
        return { status: res.status, body };
      };
      const invoke = (command: string, args: Record<string, unknown> = {}) => post(command, JSON.stringify(args));
      // The probe sends arguments that are not an object: a known command refuses them before
      // its handler is reached, an unknown one answers "Command … not found". Nothing runs.
      const missing = async (command: string) => {
        const { status, body } = await post(command, '[]');
        const known = `The arguments of command ${command} must be one JSON object of named arguments.`;
        if (status === 400 && typeof body === 'string' && body.endsWith(known)) return null;
        return typeof body === 'string' ? body : `HTTP ${status}`;
      };
      await use({ url, origin, invoke, missing });
      child.kill('SIGTERM');
      await new Promise<void>((ok) => {
        if (child.exitCode !== null) return ok();
        const timer = setTimeout(() => {
          child.kill('SIGKILL');
          ok();
        }, 10_000);
        child.once('exit', () => {
          clearTimeout(timer);
          ok();
        });
      });
      rmSync(home, { recursive: true, force: true });
    },
    { scope: 'worker' },
  ],
  appPage: async ({ page, app }, use) => {
    await page.goto(app.url);
    await use(page);
  },
});

/** Fails the running test when the core lacks `command`, naming it (a missing command is a fault, not a skip). */
export async function needCommands(app: App, ...commands: string[]) {
  for (const command of commands) {
    const reason = await app.missing(command);
    if (reason !== null) throw new Error(`The core has no ${command} command (it answers "${reason}").`);
  }
}

/** Where browser tests keep their generated folders and screenshots (git-ignored). */
export const ARTIFACTS = fileURLToPath(new URL('../artifacts/', import.meta.url));

/** One screenshot per theme; the theme setting stays "system" and the colour scheme is emulated. */
export async function photograph(page: Page, name: string) {
  mkdirSync(ARTIFACTS, { recursive: true });
  for (const scheme of ['light', 'dark'] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    if (scheme === 'dark') await expect(page.locator('html')).toHaveClass(/(^|\s)dark(\s|$)/);
    else await expect(page.locator('html')).not.toHaveClass(/(^|\s)dark(\s|$)/);
    await page.screenshot({ path: join(ARTIFACTS, `${name}-${scheme}.png`) });
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

/** Scans `root` through the page's own path dialog and waits for the workspace to show it. */
export async function scanFolder(page: Page, root: string) {
  await page.getByRole('button', { name: /Scan a folder/ }).click();
  const dialog = page.getByRole('dialog', { name: 'Select a folder to scan' });
  await dialog.getByRole('textbox').fill(root);
  await dialog.getByRole('button', { name: 'Scan folder' }).click();
  await expect(page.getByTestId('focus-path')).toHaveText(root, { timeout: 30_000 });
}

export { expect };
