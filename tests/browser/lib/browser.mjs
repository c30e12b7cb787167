// Launches Debian's chromium through playwright-core: the browser comes
// from ZEVRA_CHROMIUM or from PATH, never from a download.
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';

const CHROMIUM_ARGS = [
  '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];

export function findChromium() {
  if (process.env.ZEVRA_CHROMIUM) return fs.existsSync(process.env.ZEVRA_CHROMIUM) ? process.env.ZEVRA_CHROMIUM : null;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  return null;
}

export async function launchBrowser() {
  const executablePath = findChromium();
  if (!executablePath) throw new Error('chromium not found (install Debian chromium or set ZEVRA_CHROMIUM)');
  // chromium as root runs only without its sandbox; playwright adds
  // --no-sandbox when chromiumSandbox is false
  return chromium.launch({ executablePath, headless: true, chromiumSandbox: false, args: CHROMIUM_ARGS });
}
