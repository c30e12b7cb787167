// The monitor-wall page: /wall?monitor=1 and 2, opened with the printed
// token as a kiosk would, shows its monitor's half of the desk's layout with
// each window's picture and camera name and no controls, and follows a
// switch made on the panel and a change from four screens to one within a
// second; a window without a picture says why. Opened by its lasting
// address (zevra-host --wall-url), it goes on after the host restarts,
// opens nothing but the wall, and stops at a revocation.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { describe, it } from 'node:test';
import { camera, chooseHalf, openGroup, screen, screenShows } from './lib/dispatcher.mjs';
import { pictureShown, useCameraPanel } from './lib/cameras.mjs';
import { launchBrowser } from './lib/browser.mjs';
import { BIN_DIR, makeRoot, openPanel, removeRoot, startHost } from './lib/panel.mjs';

async function openWall(f, monitor) {
  const context = await f.browser.newContext({ viewport: { width: 1280, height: 720 } });
  context.setDefaultTimeout(10000);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(`${f.host.base}wall?monitor=${monitor}&token=${f.host.token}`);
  await page.locator('body[data-ready=true]').waitFor();
  return { context, page, errors };
}

// The cameras the wall shows, window by window.
function wallCameras(page) {
  return page.locator('[data-testid^="wall-screen-"]').evaluateAll((els) => els.map((e) => [e.dataset.testid, e.dataset.camera]));
}

// Milliseconds from start until the wall shows what pred says, polled each frame.
async function timeUntil(start, page, pred, arg) {
  await page.waitForFunction(pred, arg, { timeout: 3000, polling: 'raf' });
  return Date.now() - start;
}

describe('the monitor-wall page', () => {
  const f = useCameraPanel();

  it('monitor 1 shows the first four screens with pictures and names, and no controls', async () => {
    const wall = await openWall(f, 1);
    try {
      const { page } = wall;
      assert.equal(page.url(), `${f.host.base}wall?monitor=1`, 'the token is gone from the address');
      assert.equal(await page.getByTestId('wall').getAttribute('data-mode'), 'four');
      assert.deepEqual(await wallCameras(page), [
        ['wall-screen-0', 'CAM0101001'], ['wall-screen-1', 'CAM0102002'], ['wall-screen-2', 'CAM0201005'],
        ['wall-screen-3', 'CAM0302003']]);
      assert.match(await page.getByTestId('wall-label-0').innerText(), /西山站厅东侧01\s*CAM0101001/);
      await pictureShown(page, 'wall-picture-0', { timeout: 3000 });
      assert.equal(await page.locator('button, input, select, a').count(), 0, 'no controls');
      const box = await page.getByTestId('wall').boundingBox();
      assert.deepEqual([box.width, box.height], [1280, 720], 'the whole screen');
      assert.deepEqual(wall.errors, []);
    } finally {
      await wall.context.close();
    }
  });

  it('monitor 2 shows the second half', async () => {
    const wall = await openWall(f, 2);
    try {
      assert.deepEqual((await wallCameras(wall.page)).map((w) => w[0]),
        ['wall-screen-4', 'wall-screen-5', 'wall-screen-6', 'wall-screen-7']);
    } finally {
      await wall.context.close();
    }
  });

  it('follows a switch on the panel and a change from four screens to one within a second', async () => {
    const wall = await openWall(f, 1);
    const { page } = f.panel;
    try {
      await openGroup(page, '西山站', '西山站厅');
      const dragged = Date.now();
      await camera(page, 'CAM0101006').dragTo(screen(page, 1));
      const switched = await timeUntil(dragged, wall.page,
        () => document.querySelector('[data-testid="wall-screen-1"]')?.dataset.camera === 'CAM0101006');
      await pictureShown(wall.page, 'wall-picture-1', { timeout: 3000 });
      await screenShows(page, 1, 'CAM0101006');
      const clicked = Date.now();
      await page.getByTestId('half-0-single').click();
      const single = await timeUntil(clicked, wall.page,
        () => document.querySelector('[data-testid="wall"]').dataset.mode === 'single'
          && document.querySelectorAll('[data-testid^="wall-screen-"]').length === 1);
      console.log(`wall: a switch shown after ${switched} ms, four screens to one after ${single} ms (from the dispatcher's act)`);
      assert.ok(switched <= 1000, `switch ${switched} ms`);
      assert.ok(single <= 1000, `layout ${single} ms`);
      assert.deepEqual(await wallCameras(wall.page), [['wall-screen-0', 'CAM0101001']]);
      await pictureShown(wall.page, 'wall-picture-0', { timeout: 3000 });
      await chooseHalf(page, 0, 'four');
      await wall.page.locator('[data-testid="wall"][data-mode="four"]').waitFor();
    } finally {
      await wall.context.close();
    }
  });

  it('a window whose camera gives no picture says so and why, a window with a picture does not', async () => {
    const wall = await openWall(f, 1);
    try {
      const { page } = wall;
      await pictureShown(page, 'wall-picture-0', { timeout: 3000 });
      // CAM0201005 is on no simulated device: it has no picture source
      const none = page.getByTestId('wall-none-2');
      await none.waitFor();
      assert.match(await none.innerText(), /^无画面 · 这台摄像机没有画面来源/);
      assert.equal(await page.getByTestId('wall-none-0').isHidden(), true, 'a window with its picture says nothing');
      assert.deepEqual(wall.errors, []);
    } finally {
      await wall.context.close();
    }
  });

  it('is refused without the session, and with a wrong token', async () => {
    const context = await f.browser.newContext();
    try {
      for (const path of ['wall?monitor=1', 'wall?monitor=1&token=0123456789abcdef0123456789abcdef']) {
        const r = await context.request.get(`${f.host.base}${path}`, { maxRedirects: 0 });
        assert.equal(r.status(), 403, path);
      }
    } finally {
      await context.close();
    }
  });
});

// A port free now: the lasting address needs the same port at every start.
function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function host(root, ...args) {
  return execFileSync(path.join(BIN_DIR, 'zevra-host'), [...args, '--qxroot', root], { encoding: 'utf8' }).trim();
}

describe('the wall\'s lasting address', () => {
  it('goes on after the host restarts, opens nothing but the wall, and ends at its revocation', async () => {
    const browser = await launchBrowser();
    const root = makeRoot();
    let running = null;
    const contexts = [];
    try {
      const port = await freePort();
      fs.writeFileSync(path.join(root, 'cfg/zevraweb.ini'), `[web]\nport = ${port}\n`);
      const url = host(root, '--wall-url', '1');
      assert.match(url, new RegExp(`^http://127\\.0\\.0\\.1:${port}/wall\\?monitor=1&key=[0-9a-f]{64}$`));
      assert.equal(fs.statSync(path.join(root, 'cfg/wall.key')).mode & 0o777, 0o600);
      running = await startHost(root);
      assert.doesNotMatch(running.stderr(), /[0-9a-f]{64}/, 'the key is not in the host\'s messages');

      const wallContext = await browser.newContext({ viewport: { width: 1280, height: 720 } });
      contexts.push(wallContext);
      const wall = await wallContext.newPage();
      await wall.goto(url);
      await wall.locator('body[data-ready=true]').waitFor({ timeout: 10000 });
      assert.equal(wall.url(), `${running.base}wall?monitor=1`, 'the key is gone from the address');
      assert.equal(await wall.getByTestId('wall').getAttribute('data-mode'), 'four');

      // the host stops and starts again: a new token, the same wall address
      assert.deepEqual(await running.stop(), { code: 0, signal: null });
      running = await startHost(root);
      const panel = await openPanel(browser, running);
      contexts.push(panel.context);
      await chooseHalf(panel.page, 0, 'single');
      await wall.locator('[data-testid="wall"][data-mode="single"]').waitFor({ timeout: 20000 });

      // with the wall's cookie, every other route is refused
      const base = running.base;
      const origin = base.slice(0, -1);
      const refused = [
        () => wallContext.request.get(base, { maxRedirects: 0 }),
        () => wallContext.request.get(`${base}index.html`),
        () => wallContext.request.get(`${base}api/events`),
        () => wallContext.request.post(`${base}api/layout`, { data: { code: 8 }, headers: { Origin: origin } }),
        () => wallContext.request.post(`${base}api/refresh`, { data: {}, headers: { Origin: origin } }),
      ];
      for (const request of refused) assert.equal((await request()).status(), 403);
      assert.equal((await wallContext.request.get(`${base}api/state`)).status(), 200);

      // revoked: the address and the wall's cookie are refused at once
      host(root, '--wall-revoke');
      assert.equal(fs.existsSync(path.join(root, 'cfg/wall.key')), false);
      const fresh = await browser.newContext();
      contexts.push(fresh);
      assert.equal((await fresh.request.get(url, { maxRedirects: 0 })).status(), 403);
      assert.equal((await wallContext.request.get(`${base}api/state`)).status(), 403);
    } finally {
      for (const context of contexts) await context.close();
      await browser.close();
      const exit = running && await running.stop();
      removeRoot(root);
      if (exit) assert.deepEqual(exit, { code: 0, signal: null }, 'zevra-host ends cleanly');
    }
  });
});
