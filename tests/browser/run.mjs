// Runs one browser test file with node's test runner, or skips it (exit
// 77, which CTest reports as skipped) when chromium, the npm packages or
// the built programs are missing. Under CI a missing piece fails instead.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { findChromium } from './lib/chromium.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const file = process.argv[2];
const missing = [];
if (!fs.existsSync(path.join(here, 'node_modules/playwright-core'))) missing.push('tests/browser/node_modules (run scripts/bootstrap-browser.sh)');
if (!findChromium()) missing.push('chromium (Debian package chromium, or ZEVRA_CHROMIUM)');
const bin = process.env.ZEVRA_BIN_DIR || path.resolve(here, '../../build/bin');
for (const program of ['zevra-host', 'zevra-mkdemo', 'zevrauid.so']) {
  if (!fs.existsSync(path.join(bin, program))) missing.push(path.join(bin, program));
}
if (spawnSync('sqlite3', ['-version'], { stdio: 'ignore' }).error) missing.push('sqlite3');
if (missing.length) {
  const ci = process.env.CI === 'true' || process.env.CI === '1';
  console.log(`browser test ${file}: ${ci ? 'FAILED' : 'skipped'}: missing ${missing.join(', ')}`);
  process.exit(ci ? 1 : 77);
}
const result = spawnSync(process.execPath, ['--test', '--test-reporter=spec', path.join(here, file)], { stdio: 'inherit' });
process.exit(result.status ?? 1);
