// Cameras that answer: the demo root with station 1's cameras on the camera
// simulator (scripts/demo-cameras.sh), driven from the page. A held button
// moves the simulated camera and its release or the page's close stops it, a
// preset recall puts it at the preset, and a simulator that stops answering
// shows on the screen and in the journal.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchBrowser } from './lib/browser.mjs';
import { BIN_DIR, SOURCE_DIR, journal, makeRoot, nextAnswer, openPanel, removeRoot, startHost } from './lib/panel.mjs';
import { selectScreen } from './lib/dispatcher.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The simulator's camera of a point code, from its status address.
async function simCamera(root, code) {
  const state = JSON.parse(fs.readFileSync(path.join(root, 'run/camsim.json'), 'utf8'));
  const status = await (await fetch(state.status)).json();
  return status.cameras.find((c) => c.code === code);
}

async function simFault(root, index, mode) {
  const state = JSON.parse(fs.readFileSync(path.join(root, 'run/camsim.json'), 'utf8'));
  const url = state.status.replace(/\/status$/, '/fault');
  const r = await fetch(url, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ camera: index, mode, ms: 0 }),
  });
  assert.equal(r.status, 200);
}

// Waits until the camera's status satisfies pred; the last status.
async function until(root, code, pred, ms = 3000) {
  const end = Date.now() + ms;
  let c = await simCamera(root, code);
  while (!pred(c) && Date.now() < end) {
    await sleep(50);
    c = await simCamera(root, code);
  }
  assert.ok(pred(c), `${code}: ${JSON.stringify(c)}`);
  return c;
}

describe('cameras on the simulator', () => {
  const f = { browser: null, root: null, host: null, panel: null };
  before(async () => {
    f.browser = await launchBrowser();
    f.root = makeRoot();
    execFileSync('bash', [path.join(SOURCE_DIR, 'scripts/demo-cameras.sh'), f.root, BIN_DIR],
      { env: { ...process.env, DEMO_WATCH_PID: String(process.pid) }, stdio: ['ignore', 'ignore', 'inherit'] });
    f.host = await startHost(f.root);
    f.panel = await openPanel(f.browser, f.host);
  });
  after(async () => {
    await f.panel?.context.close();
    await f.browser?.close();
    const exit = await f.host?.stop();
    const pidFile = f.root && path.join(f.root, 'run/camsim.pid');
    if (pidFile && fs.existsSync(pidFile)) {
      try { process.kill(Number(fs.readFileSync(pidFile, 'utf8'))); } catch { /* already gone */ }
    }
    if (f.root) removeRoot(f.root);
    assert.deepEqual(exit, { code: 0, signal: null }, 'zevra-host ends cleanly');
  });

  it('holding "left" pans the camera left, and releasing stops it', async () => {
    const { page } = f.panel;
    await selectScreen(page, 0);  // CAM0101001
    await page.getByTestId('ptz-step').fill('10');
    const start = (await simCamera(f.root, 'CAM0101001')).pan;
    await page.getByTestId('ptz-3').hover();
    await page.mouse.down();
    // held beyond the gateway's one second: the page's repeats keep it moving
    await sleep(1500);
    const moving = await simCamera(f.root, 'CAM0101001');
    assert.ok(moving.moving, JSON.stringify(moving));
    assert.ok(moving.pan < start - 0.3, `pan ${moving.pan} from ${start}`);
    const released = nextAnswer(page, 'ptz');
    await page.mouse.up();
    await released;
    const stopped = await until(f.root, 'CAM0101001', (c) => !c.moving, 1000);
    await sleep(300);
    assert.equal((await simCamera(f.root, 'CAM0101001')).pan, stopped.pan);
    await page.getByTestId('outcome-0').filter({ hasText: /PTZ|Stop/ }).waitFor();
  });

  it('closing the page while a button is held stops the camera within 1.5 s', async () => {
    const second = await openPanel(f.browser, f.host);
    const { page } = second;
    await selectScreen(page, 0);
    await page.getByTestId('ptz-4').hover();
    await page.mouse.down();
    await until(f.root, 'CAM0101001', (c) => c.moving, 2000);
    const closed = Date.now();
    await second.context.close();
    await until(f.root, 'CAM0101001', (c) => !c.moving, 1500);
    assert.ok(Date.now() - closed <= 1500, `stopped after ${Date.now() - closed} ms`);
  });

  it('a preset recall puts the camera at the preset', async () => {
    const { page } = f.panel;
    await selectScreen(page, 0);
    await page.getByTestId('preset-no').fill('3');
    const answer = nextAnswer(page, 'preset');
    await page.getByTestId('preset-go').click();
    assert.equal((await answer).ok, true);
    const cam = await simCamera(f.root, 'CAM0101001');
    const preset = cam.presets.find((p) => p.token === '3');
    const there = await until(f.root, 'CAM0101001', (c) => Math.abs(c.pan - preset.pan) < 0.01 && Math.abs(c.tilt - preset.tilt) < 0.01);
    assert.equal(String(there.lastPreset), '3');
    await page.getByTestId('outcome-0').filter({ hasText: /View/ }).waitFor();
  });

  it('a camera whose simulator stopped shows "not reachable" on its screen and in the journal', async () => {
    const { page } = f.panel;
    await simFault(f.root, 1, 'down');
    await selectScreen(page, 0);
    await page.getByTestId('preset-no').fill('2');
    const mark = journal(f.root).length;
    await page.getByTestId('preset-go').click();
    const line = page.getByTestId('outcome-0');
    await line.filter({ hasText: /无法连接|not reachable/ }).waitFor();
    assert.match(await line.textContent(), /CAM0101001/);
    assert.equal(await line.getAttribute('data-result'), 'not reachable');
    const view = journal(f.root).slice(mark).find((l) => l.op === 'View');
    assert.ok(view && view.seq > 0, 'the command line carries its sequence number');
    const outcome = journal(f.root).find((l) => l.op === 'Outcome' && l.seq === view.seq);
    assert.equal(outcome.result, 'not reachable');
    assert.equal(outcome.camera, 'CAM0101001');
    await simFault(f.root, 1, 'none');
  });
});
