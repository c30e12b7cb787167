// The browser tests' fixture with cameras that answer: a demo root whose
// station 1 cameras run on the camera simulator (scripts/demo-cameras.sh),
// zevra-host on it and one panel page, and the simulator's status, faults
// and secrets (its password, its addresses) for the checks.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before } from 'node:test';
import { launchBrowser } from './browser.mjs';
import { BIN_DIR, SOURCE_DIR, makeRoot, openPanel, removeRoot, startHost } from './panel.mjs';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function useCameraPanel() {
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
  return f;
}

function simState(root) {
  return JSON.parse(fs.readFileSync(path.join(root, 'run/camsim.json'), 'utf8'));
}

// The simulator's camera of a point code, from its status address.
export async function simCamera(root, code) {
  const status = await (await fetch(simState(root).status)).json();
  return status.cameras.find((c) => c.code === code);
}

// Sets camera i's fault mode ('none' to end it).
export async function simFault(root, index, mode, ms = 0) {
  const url = simState(root).status.replace(/\/status$/, '/fault');
  const r = await fetch(url, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ camera: index, mode, ms }),
  });
  assert.equal(r.status, 200);
}

// What must never reach the browser: the cameras' password and every
// address of the simulator (host:port of each camera and of its status).
export function simSecrets(root) {
  const state = simState(root);
  const secrets = [fs.readFileSync(path.join(root, 'run/camsim.pw'), 'utf8').trim()];
  const hostPort = (url) => /^http:\/\/([^/]+)/.exec(url)[1];
  for (const c of state.cameras) secrets.push(hostPort(c.onvif));
  secrets.push(hostPort(state.status));
  return secrets;
}

// Resolves once the picture layer of that test id shows a picture (a serial
// and a loaded image); its serial.
export async function pictureShown(page, testid, { after = '', timeout = 10000 } = {}) {
  const handle = await page.waitForFunction(([id, previous]) => {
    const layer = document.querySelector(`[data-testid="${id}"]`);
    const img = layer && layer.querySelector('img');
    const serial = layer && layer.dataset.serial;
    return serial && serial !== previous && img && img.complete && img.naturalWidth > 0
      && img.src.endsWith(`n=${serial}`) ? serial : false;
  }, [testid, after], { timeout, polling: 50 });
  return handle.jsonValue();
}

// The pixels of a picture layer's image as drawn now (RGBA bytes, as an array).
export function picturePixels(page, testid) {
  return page.evaluate((id) => {
    const img = document.querySelector(`[data-testid="${id}"] img`);
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const g = canvas.getContext('2d');
    g.drawImage(img, 0, 0);
    return Array.from(g.getImageData(0, 0, canvas.width, canvas.height).data);
  }, testid);
}

// The width over the height of the picture as the page draws it in the
// layer of `locator` (a screen's picture or video): the layer's screenshot,
// decoded by the page; the picture's width is the longest bright run across
// its middle row (the tile around a letterboxed picture is dark, a selected
// screen's edge is a line of its own), its height the rows with a bright
// pixel inside that run.
export async function shownAspect(page, locator) {
  const png = (await locator.screenshot()).toString('base64');
  return page.evaluate(async (data) => {
    const img = new Image();
    img.src = `data:image/png;base64,${data}`;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const g = canvas.getContext('2d');
    g.drawImage(img, 0, 0);
    const { width, height } = canvas;
    const d = g.getImageData(0, 0, width, height).data;
    const bright = (x, y) => {
      const i = (y * width + x) * 4;
      return Math.max(d[i], d[i + 1], d[i + 2]) > 90;
    };
    let [from, to] = [0, -1];
    for (let x = 0, start = -1; x <= width; ++x) {
      if (x < width && bright(x, height >> 1)) {
        if (start < 0) start = x;
      } else if (start >= 0) {
        if (x - start > to - from + 1) [from, to] = [start, x - 1];
        start = -1;
      }
    }
    let [top, bottom] = [-1, -1];
    for (let y = 0; y < height; ++y) {
      for (let x = from + 2; x <= to - 2; ++x) {
        if (bright(x, y)) { if (top < 0) top = y; bottom = y; break; }
      }
    }
    return (to - from + 1) / (bottom - top + 1);
  }, png);
}
