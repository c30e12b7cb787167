// The panel's header names each state: the panel's link, the model database
// and the cameras of the desk's screens that refuse their sign-in or cannot
// be reached (a count, the list a click away). With a PostgreSQL server of
// the test's own (when ZEVRA_PG_CONNINFO says one can be started): the
// header names a stopped server within 2 s, the other desks keep what they
// showed, a group opened meanwhile says its cameras were not loaded (and
// shows them once the server is back), and no screen is marked as changed
// by another desk once the server is back.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchBrowser } from './lib/browser.mjs';
import { simCamera, simFault, useCameraPanel } from './lib/cameras.mjs';
import { BIN_DIR, SOURCE_DIR, nextAnswer, openPanel, removeRoot, startHost } from './lib/panel.mjs';
import { openGroup } from './lib/dispatcher.mjs';

const text = (page, testid) => page.getByTestId(testid).innerText();

describe('the header: the panel, the model database and the cameras, each named', () => {
  const f = useCameraPanel();

  it('names the panel and the model database as answering', async () => {
    const { page } = f.panel;
    assert.equal(await text(page, 'link-state'), '已连接');
    assert.equal(await text(page, 'model-state'), '正常');
    assert.match(await page.locator('header.bar').innerText(), /面板\s*已连接[\s\S]*模型数据库\s*正常[\s\S]*摄像机/);
  });

  it('counts the cameras that refuse their sign-in or cannot be reached, and lists them a click away', async () => {
    const { page } = f.panel;
    // screens 1 and 2 of the demo's layout show simulated cameras
    const first = await simCamera(f.root, 'CAM0101001');
    const second = await simCamera(f.root, 'CAM0102002');
    await simFault(f.root, first.index, 'noauth');
    await simFault(f.root, second.index, 'down');
    try {
      const state = page.getByTestId('camera-state');
      await page.waitForFunction(() => /1 台拒绝登录 · 1 台无法连接/.test(document.querySelector('[data-testid="camera-state"]').textContent),
        null, { timeout: 10000 });
      assert.equal(await page.getByTestId('camera-problems').isHidden(), true, 'the list waits for a click');
      await state.click();
      const items = page.getByTestId('camera-problem');
      assert.deepEqual(await items.evaluateAll((els) => els.map((e) => [e.dataset.camera, e.dataset.kind]).sort()),
        [['CAM0101001', 'auth'], ['CAM0102002', 'unreachable']]);
      assert.match(await items.filter({ hasText: 'CAM0101001' }).innerText(), /拒绝登录.*authentication failed/);
      await page.keyboard.press('Escape');
      assert.equal(await page.getByTestId('camera-problems').isHidden(), true);
    } finally {
      await simFault(f.root, first.index, 'none');
      await simFault(f.root, second.index, 'none');
    }
    await page.waitForFunction(() => document.querySelector('[data-testid="camera-state"]').textContent === '无故障',
      null, { timeout: 10000 });
  });
});

// A refresh asked for on the page, and the snapshot that follows it drawn.
async function refreshed(page) {
  const rev = await page.evaluate(() => Number(document.body.dataset.rev || 0));
  const answer = nextAnswer(page, 'refresh');
  await page.getByTestId('refresh').click();
  await answer;
  // a change the refresh made is published before its answer; the event
  // stream brings it within a few frames (none may come: nothing changed)
  await page.waitForFunction((r) => Number(document.body.dataset.rev || 0) > r, rev, { timeout: 300 }).catch(() => {});
}

// A PostgreSQL server of the test's own, which it stops and starts again.
function startOwnServer() {
  if (!process.env.ZEVRA_PG_CONNINFO) return null;
  const conninfo = execFileSync('bash', [path.join(SOURCE_DIR, 'scripts/pg-test-server.sh'), 'start'],
    { encoding: 'utf8' }).trim();
  if (!conninfo) return null;
  const dir = /host=(\S+)/.exec(conninfo)[1];
  const run = (verb) => execFileSync('bash', [path.join(SOURCE_DIR, 'scripts/pg-test-server.sh'), verb, dir],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  return { conninfo, pause: () => run('pause'), resume: () => run('resume'), stop: () => run('stop') };
}

describe('the header while the PostgreSQL server is stopped', { skip: !process.env.ZEVRA_PG_CONNINFO && 'ZEVRA_PG_CONNINFO is not set' }, () => {
  const f = { server: null, root: null, host: null, browser: null, panel: null };
  before(async () => {
    f.server = startOwnServer();
    if (!f.server) return;
    f.root = fs.mkdtempSync(path.join(os.tmpdir(), 'zevra-browser-pg-'));
    execFileSync(path.join(BIN_DIR, 'zevra-mkdemo'), ['--out', f.root, '--force', '--template', path.join(SOURCE_DIR, 'db/demo'),
      '--conninfo', f.server.conninfo], { stdio: ['ignore', 'ignore', 'inherit'] });
    fs.writeFileSync(path.join(f.root, 'cfg/zevraweb.ini'), '[web]\nport = 0\n');
    f.host = await startHost(f.root);
    f.browser = await launchBrowser();
    f.panel = await openPanel(f.browser, f.host);
  });
  after(async () => {
    await f.panel?.context.close();
    await f.browser?.close();
    const exit = await f.host?.stop();
    f.server?.stop();
    if (f.root) removeRoot(f.root);
    if (f.host) assert.deepEqual(exit, { code: 0, signal: null }, 'zevra-host ends cleanly');
  });

  it('names the stopped server within 2 s, says a group opened meanwhile was not loaded, and marks no screen as changed once it is back', async (t) => {
    if (!f.server) return t.skip('no server of the test\'s own could be started');
    const { page } = f.panel;
    const desks = () => page.getByTestId('other-desks').innerText();
    assert.equal(await text(page, 'model-state'), '正常');
    const before = await desks();

    f.server.pause();
    const stopped = Date.now();
    await page.waitForFunction(() => document.querySelector('[data-testid="model-state"]').textContent === '无法连接',
      null, { timeout: 5000, polling: 100 });
    const named = Date.now() - stopped;
    console.log(`header: the stopped server named after ${named} ms`);
    assert.ok(named <= 2000, `the header named the stopped server after ${named} ms`);
    assert.match(await page.getByTestId('model-state').getAttribute('title'), /\S/, 'the cause in the tooltip');
    // a refresh while it is away keeps what the other desks showed
    await refreshed(page);
    assert.equal(await desks(), before);
    // a group opened now was not loaded: it is not "no cameras"
    await openGroup(page, '东湖站', '东湖站厅');
    const unloaded = page.locator('[data-testid^="cameras-failed-"]');
    await unloaded.waitFor({ timeout: 8000 });
    assert.equal(await unloaded.innerText(), '摄像机未能加载：模型数据库无法连接 重试');
    assert.equal(await page.getByRole('tree').getByText('没有摄像机').count(), 0);

    f.server.resume();
    await page.waitForFunction(() => document.querySelector('[data-testid="model-state"]').textContent === '正常',
      null, { timeout: 10000, polling: 100 });
    // and it comes back by itself
    await page.getByTestId('camera-CAM0601001').waitFor({ timeout: 5000 });
    assert.equal(await unloaded.count(), 0);
    await refreshed(page);
    assert.equal(await desks(), before, 'the other desks as before');
    assert.equal(await page.locator('.changed-by').count(), 0, 'no screen marked as changed by another desk');
  });
});
