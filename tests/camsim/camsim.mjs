// Starts zevra-camsim for a node test and talks to its status address:
// a password file readable by its owner only, the state file waited for,
// the process stopped at the end.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const binDir = () => process.env.ZEVRA_BIN_DIR || path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../build/bin');

export async function startCamsim({ cameras = 2, pelco = false, faults = [], password = 'Sim-pass-1', user = 'admin', codes } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'camsim-'));
  const passwordFile = path.join(dir, 'password');
  fs.writeFileSync(passwordFile, password + '\n', { mode: 0o600 });
  const stateFile = path.join(dir, 'state.json');
  const args = ['--cameras', String(cameras), '--user', user, '--password-file', passwordFile, '--state-file', stateFile];
  if (codes) args.push('--codes', codes.join(','));
  if (pelco) args.push('--pelco');
  for (const f of faults) args.push('--fault', f);
  const child = spawn(path.join(binDir(), 'zevra-camsim'), args, { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const deadline = Date.now() + 10000;
  while (!fs.existsSync(stateFile)) {
    if (child.exitCode !== null) throw new Error(`zevra-camsim ended with ${child.exitCode}: ${stderr}`);
    if (Date.now() > deadline) throw new Error(`zevra-camsim wrote no state file: ${stderr}`);
    await new Promise((r) => setTimeout(r, 25));
  }
  const state = JSON.parse(fs.readFileSync(stateFile, 'utf8'));
  const sim = {
    state,
    user,
    password,
    stderr: () => stderr,
    camera: (i) => state.cameras[i - 1],
    async status() {
      const res = await fetch(state.status);
      if (!res.ok) throw new Error(`status: ${res.status}`);
      return res.json();
    },
    async cameraStatus(i) {
      return (await sim.status()).cameras[i - 1];
    },
    async setFault(camera, mode, ms) {
      const res = await fetch(state.status.replace(/\/status$/, '/fault'), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ camera, mode, ...(ms !== undefined ? { ms } : {}) }),
      });
      if (!res.ok) throw new Error(`fault: ${res.status} ${await res.text()}`);
      return res.json();
    },
    async stop() {
      if (child.exitCode === null) {
        const ended = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await ended;
      }
      fs.rmSync(dir, { recursive: true, force: true });
      return child.exitCode;
    },
  };
  return sim;
}

// Waits until `check()` is true, or fails after `ms`.
export async function eventually(check, ms = 3000, what = 'condition') {
  const until = Date.now() + ms;
  let last;
  while (Date.now() < until) {
    last = await check();
    if (last) return last;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error(`${what} not reached within ${ms} ms`);
}
