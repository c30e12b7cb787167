// Where Debian's chromium is: ZEVRA_CHROMIUM, else chromium on PATH.
import fs from 'node:fs';
import path from 'node:path';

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
