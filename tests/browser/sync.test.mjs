// Desks on one model, each with its own host process and page, and no
// periodic refresh (autoRefreshSecond 0): two workstations of one desk keep
// each other's screens and see them at once; a screen that the station desk
// changes reaches the control centre's page within a second, marked with the
// desk that changed it, on SQLite and, when ZEVRA_PG_CONNINFO names a
// server, on PostgreSQL. A quiet desk runs no refresh. Prints the latencies
// (median and p99 over 50 changes) and what a quiet desk costs. Favorites
// and display modes that one workstation of a level adds, renames and
// removes show on the other's page within a second, on both backends, and
// the other's own open rename box and armed delete stay as they were.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchBrowser } from './lib/browser.mjs';
import { BIN_DIR, SOURCE_DIR, currentLayoutRow, makeRoot, openPanel, removeRoot, startHost } from './lib/panel.mjs';

const CHANGES = 50;

// The panel's settings without the periodic refresh.
function withoutPeriodicRefresh(root) {
  const file = path.join(root, 'cfg/zevraUi.ini');
  const text = fs.readFileSync(file, 'latin1').replace(/autoRefreshSecond\s*=\s*\d+/, 'autoRefreshSecond = 0');
  fs.writeFileSync(file, text, 'latin1');
}

// A demo root whose model lives in a new PostgreSQL database of its own.
function makePostgresRoot(base) {
  const name = `zevra_sync_${process.pid}`;
  const env = { ...process.env, PGOPTIONS: '-c client_min_messages=warning' };
  const admin = (sql) => execFileSync('psql', [base, '-v', 'ON_ERROR_STOP=1', '-qAtc', sql],
    { env, stdio: ['ignore', 'pipe', 'inherit'] });
  admin(`DROP DATABASE IF EXISTS ${name} WITH (FORCE)`);
  admin(`CREATE DATABASE ${name} ENCODING 'UTF8' TEMPLATE template0`);
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zevra-browser-pg-'));
  execFileSync(path.join(BIN_DIR, 'zevra-mkdemo'), ['--out', root, '--template', path.join(SOURCE_DIR, 'db/demo'),
    '--conninfo', `${base} dbname=${name}`], { stdio: ['ignore', 'ignore', 'inherit'] });
  fs.writeFileSync(path.join(root, 'cfg/zevraweb.ini'), '[web]\nport = 0\n');
  return { root, drop: () => admin(`DROP DATABASE IF EXISTS ${name} WITH (FORCE)`) };
}

// An action of the panel, posted from the page (its session, its origin).
function api(page, action, body) {
  return page.evaluate(([a, b]) => fetch(`/api/${a}`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(b),
  }).then((r) => r.json()), [action, body]);
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil(p * sorted.length) - 1)];
}

// CPU time of all threads of a process in milliseconds (the scheduler's
// nanoseconds, finer than the clock ticks of /proc/PID/stat).
function cpuMs(pid) {
  let ns = 0;
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    ns += Number(fs.readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]);
  }
  return ns / 1e6;
}

const backends = [{ name: 'sqlite' }];
const pgBase = process.env.ZEVRA_PG_CONNINFO;
if (pgBase) backends.push({ name: 'postgresql' });

describe('changes between desks', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  // Two workstations of the control centre desk (one PTZ level, one row):
  // each one's change shows on the other's own monitors, marked, and
  // neither undoes the other's screen.
  it('keep two workstations of one desk from undoing each other and show each other\'s changes', async () => {
    const root = makeRoot();
    withoutPeriodicRefresh(root);
    const first = await startHost(root);
    const second = await startHost(root);
    try {
      const a = await openPanel(browser, first);
      const b = await openPanel(browser, second);
      const state = await a.page.evaluate(() => fetch('/api/state').then((r) => r.json()));
      const group = state.groups.find((g) => g.name === '人民广场设备区').index;
      const cameras = (await api(a.page, 'cameras', { group })).cameras.map((c) => c.code);

      assert.equal((await api(a.page, 'screen', { screen: 1, group, camera: cameras[0] })).ok, true);
      const onB = b.page.locator(`[data-testid="screen-1"][data-camera="${cameras[0]}"]`);
      await onB.waitFor({ timeout: 2000 });
      assert.match(await b.page.getByTestId('changed-by-1').innerText(), /控制中心调度台.*\d\d:\d\d:\d\d/);
      assert.equal(await a.page.getByTestId('changed-by-1').count(), 0, 'no mark on the desk that made the change');

      assert.equal((await api(b.page, 'screen', { screen: 2, group, camera: cameras[1] })).ok, true);
      await a.page.locator(`[data-testid="screen-2"][data-camera="${cameras[1]}"]`).waitFor({ timeout: 2000 });
      // each desk's own change stays: the row holds both
      const row = currentLayoutRow(root, 10);
      assert.deepEqual([row.cameras[1], row.cameras[2]], [cameras[0], cameras[1]]);
      assert.equal(await b.page.locator(`[data-testid="screen-1"][data-camera="${cameras[0]}"]`).count(), 1);
      await a.context.close();
      await b.context.close();
    } finally {
      assert.deepEqual(await second.stop(), { code: 0, signal: null });
      assert.deepEqual(await first.stop(), { code: 0, signal: null });
      removeRoot(root);
    }
  });

  for (const backend of backends) {
    it(`bring one workstation's favorites and display modes to the other of the level within a second (${backend.name})`, async () => {
      const made = backend.name === 'postgresql' ? makePostgresRoot(pgBase) : { root: makeRoot(), drop: () => {} };
      const { root } = made;
      withoutPeriodicRefresh(root);
      const first = await startHost(root);
      const second = await startHost(root);
      try {
        const a = await openPanel(browser, first);
        const b = await openPanel(browser, second);
        const state = await a.page.evaluate(() => fetch('/api/state').then((r) => r.json()));
        const group = state.groups.find((g) => g.name === '人民广场设备区').index;
        const camera = (await api(a.page, 'cameras', { group })).cameras[0].code;
        const latencies = [];
        const entry = async (list, name) => (await a.page.evaluate(() => fetch('/api/state').then((r) => r.json())))[list]
          .find((e) => e.name === name);
        // an action on the first page, and the time until the second page
        // shows the entry named (or no longer shows it)
        const seenOnB = async (what, act, kind, name, present = true) => {
          const start = performance.now();
          const answer = await act();
          assert.equal(answer.ok, true, `${what}: ${JSON.stringify(answer)}`);
          await b.page.waitForFunction(([k, n, p]) => [...document.querySelectorAll(`[data-testid="${k}s"] [data-testid="${k}-name"]`)]
            .some((e) => e.textContent === n) === p, [kind, name, present], { timeout: 3000 });
          latencies.push([what, performance.now() - start]);
        };

        await seenOnB('favorite added', () => api(a.page, 'favorite-add', { name: 'sync one', group, camera }),
          'favorite', 'sync one');
        // the second page starts renaming it, and keeps its box and text through another desk's change
        const one = await entry('favorites', 'sync one');
        await b.page.getByTestId(`favorite-rename-${one.index}`).click();
        await b.page.getByTestId('favorite-name-edit').fill('draft');
        await seenOnB('another favorite added', () => api(a.page, 'favorite-add', { name: 'sync two', group, camera }),
          'favorite', 'sync two');
        assert.equal(await b.page.getByTestId('favorite-name-edit').inputValue(), 'draft', 'the rename box stays');
        await b.page.getByTestId('favorite-name-edit').press('Escape');

        const two = await entry('favorites', 'sync two');
        await b.page.getByTestId(`favorite-remove-${one.index}`).click();
        await seenOnB('favorite renamed',
          () => api(a.page, 'favorite-rename', { index: two.index, no: two.no, name: 'sync renamed' }),
          'favorite', 'sync renamed');
        assert.match(await b.page.getByTestId(`favorite-remove-${one.index}`).getAttribute('class'), /armed/,
          'the armed delete stays');
        const renamed = await entry('favorites', 'sync renamed');
        await seenOnB('favorite removed', () => api(a.page, 'favorite-remove', { index: renamed.index, no: renamed.no }),
          'favorite', 'sync renamed', false);

        await seenOnB('mode added', () => api(a.page, 'mode-add', { name: 'sync mode' }), 'mode', 'sync mode');
        const mode = await entry('modes', 'sync mode');
        await seenOnB('mode removed', () => api(a.page, 'mode-remove', { index: mode.index, no: mode.no }),
          'mode', 'sync mode', false);

        console.log(`sync ${backend.name}: lists to the other workstation of the level: ` +
          latencies.map(([what, ms]) => `${what} ${ms.toFixed(0)} ms`).join(', '));
        for (const [what, ms] of latencies) assert.ok(ms < 1000, `${what}: ${ms.toFixed(0)} ms`);
        // both pages show what the model holds
        const onA = await a.page.evaluate(() => fetch('/api/state').then((r) => r.json()));
        const onB = await b.page.evaluate(() => fetch('/api/state').then((r) => r.json()));
        assert.deepEqual(onB.favorites.map((f) => [f.no, f.name]), onA.favorites.map((f) => [f.no, f.name]));
        assert.deepEqual(onB.modes.map((m) => [m.no, m.name]), onA.modes.map((m) => [m.no, m.name]));
        await a.context.close();
        await b.context.close();
      } finally {
        assert.deepEqual(await second.stop(), { code: 0, signal: null });
        assert.deepEqual(await first.stop(), { code: 0, signal: null });
        removeRoot(root);
        made.drop();
      }
    });

    it(`reach the other desk's page within a second, and a quiet desk refreshes nothing (${backend.name})`, async () => {
      const made = backend.name === 'postgresql' ? makePostgresRoot(pgBase) : { root: makeRoot(), drop: () => {} };
      const { root } = made;
      withoutPeriodicRefresh(root);
      const occ = await startHost(root);
      const station = await startHost(root, { role: 'st03_dispatcher' });
      try {
        const centre = await openPanel(browser, occ);
        const desk = await openPanel(browser, station);
        const state = await desk.page.evaluate(() => fetch('/api/state').then((r) => r.json()));
        assert.equal(state.refreshSeconds, 0);
        const group = state.groups.find((g) => g.name === '人民广场设备区').index;
        const cameras = (await api(desk.page, 'cameras', { group })).cameras.map((c) => c.code);
        assert.ok(cameras.length >= 5, 'enough cameras to change every screen each time');

        const revBefore = Number(await centre.page.evaluate(() => document.body.dataset.rev));
        const latencies = [];
        for (let i = 0; i < CHANGES; ++i) {
          // the station desk shows four screens (layout code 4)
          const screen = i % 4;
          const code = cameras[i % cameras.length];
          const rev = await centre.page.evaluate(() => document.body.dataset.rev);
          const shown = centre.page.waitForFunction(([s, c, r]) => document.body.dataset.rev !== r &&
            document.querySelector(`[data-testid="desk-1"] [data-testid="desk-screen-${s}"][data-camera="${c}"]`),
          [screen, code, rev], { timeout: 5000 });
          // changes come at any moment, not in step with the watch's checks
          await new Promise((resolve) => setTimeout(resolve, Math.random() * 250));
          const start = performance.now();
          const answer = await api(desk.page, 'screen', { screen, group, camera: code });
          assert.equal(answer.ok, true, JSON.stringify(answer));
          await shown;
          latencies.push(performance.now() - start);
        }
        const revAfter = Number(await centre.page.evaluate(() => document.body.dataset.rev));

        // the last change is marked with the station desk's name
        const mark = centre.page.locator(`[data-testid="desk-1"] [data-testid="changed-by-${(CHANGES - 1) % 4}"]`);
        assert.match(await mark.innerText(), /人民广场车控室.*\d\d:\d\d:\d\d/);

        const sorted = [...latencies].sort((a, b) => a - b);
        const median = percentile(sorted, 0.5);
        const p99 = percentile(sorted, 0.99);
        console.log(`sync ${backend.name}: change to the other desk's page over ${CHANGES} changes: ` +
          `median ${median.toFixed(0)} ms, p99 ${p99.toFixed(0)} ms, max ${sorted.at(-1).toFixed(0)} ms; ` +
          `the page's snapshot went from rev ${revBefore} to ${revAfter}`);
        assert.ok(p99 < 1000, `p99 ${p99.toFixed(0)} ms`);
        assert.ok(revAfter - revBefore <= 2 * CHANGES, 'about one refresh per change');

        // nothing changes: no refresh, so the snapshot stays as it is
        const quietRev = await centre.page.evaluate(() => document.body.dataset.rev);
        const cpuBefore = cpuMs(occ.child.pid);
        const quietSeconds = 3;
        await new Promise((resolve) => setTimeout(resolve, quietSeconds * 1000));
        const cpu = (cpuMs(occ.child.pid) - cpuBefore) / quietSeconds;
        console.log(`sync ${backend.name}: a quiet desk: ${cpu.toFixed(2)} ms CPU a second (zevra-host, ` +
          `page open), snapshot unchanged over ${quietSeconds} s`);
        assert.equal(await centre.page.evaluate(() => document.body.dataset.rev), quietRev, 'the snapshot stays as it is while quiet');

        await centre.context.close();
        await desk.context.close();
      } finally {
        assert.deepEqual(await station.stop(), { code: 0, signal: null });
        assert.deepEqual(await occ.stop(), { code: 0, signal: null });
        removeRoot(root);
        made.drop();
      }
    });
  }
});
