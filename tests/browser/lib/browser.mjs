// Launches Debian's chromium through playwright-core: the browser comes
// from ZEVRA_CHROMIUM or from PATH, never from a download.
import { chromium } from 'playwright-core';
import { findChromium } from './chromium.mjs';

const CHROMIUM_ARGS = [
  '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];

export async function launchBrowser() {
  const executablePath = findChromium();
  if (!executablePath) throw new Error('chromium not found (install Debian chromium or set ZEVRA_CHROMIUM)');
  // chromium as root runs only without its sandbox; playwright adds
  // --no-sandbox when chromiumSandbox is false
  return chromium.launch({ executablePath, headless: true, chromiumSandbox: false, args: CHROMIUM_ARGS });
}
