// Runs one node test file of the camera simulator with node's test runner,
// or skips it (exit 77, which CTest reports as skipped) when the npm
// packages or the built simulator are missing. Under CI a missing piece
// fails instead.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const file = process.argv[2];
const modules = path.resolve(here, '../browser/node_modules');
const missing = [];
for (const pkg of ['onvif', 'node-onvif']) {
  if (!fs.existsSync(path.join(modules, pkg, 'package.json'))) missing.push(`tests/browser/node_modules/${pkg} (run scripts/bootstrap-browser.sh)`);
}
const bin = process.env.ZEVRA_BIN_DIR || path.resolve(here, '../../build/bin');
if (!fs.existsSync(path.join(bin, 'zevra-camsim'))) missing.push(path.join(bin, 'zevra-camsim'));
if (missing.length) {
  const ci = process.env.CI === 'true' || process.env.CI === '1';
  console.log(`camsim test ${file}: ${ci ? 'FAILED' : 'skipped'}: missing ${missing.join(', ')}`);
  process.exit(ci ? 1 : 77);
}
const result = spawnSync(process.execPath, ['--test', '--test-reporter=spec', path.join(here, file)], { stdio: 'inherit' });
process.exit(result.status ?? 1);
