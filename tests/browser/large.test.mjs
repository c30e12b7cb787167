// The page on the control centre's large model (20 stations, of which the
// station query keeps six, 100 groups of 300 cameras): the groups of the
// stations left out sit under a node per station number, a screen showing
// one of their cameras names its station, long groups are drawn a page at a
// time, and a screen changed by another page redraws that screen alone.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchBrowser } from './lib/browser.mjs';
import { BIN_DIR, openPanel, removeRoot, startHost } from './lib/panel.mjs';
import { screenShows } from './lib/dispatcher.mjs';

function largeRoot() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zevra-browser-large-'));
  execFileSync(path.join(BIN_DIR, 'zevra-mkdemo'), ['--out', root, '--large'], { stdio: ['ignore', 'ignore', 'inherit'] });
  fs.writeFileSync(path.join(root, 'cfg/zevraweb.ini'), '[web]\nport = 0\n');
  return root;
}

// Puts a camera on a screen of the desk from the page, as another page would.
function putFrom(page, screen, group, camera) {
  return page.evaluate(({ screen, group, camera }) => fetch('/api/screen', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ screen, group, camera }),
  }).then((r) => r.json()), { screen, group, camera });
}

describe('the large model', () => {
  let browser; let root; let host; let panel;
  before(async () => {
    browser = await launchBrowser();
    root = largeRoot();
    host = await startHost(root);
    panel = await openPanel(browser, host);
  });
  after(async () => {
    await panel?.context.close();
    await browser?.close();
    const exit = await host?.stop();
    if (root) removeRoot(root);
    assert.deepEqual(exit, { code: 0, signal: null });
  });

  it('groups the cameras of the stations the station query leaves out under a node per station', async () => {
    const { page } = panel;
    const listed = await page.locator('[data-testid^="station-"]').evaluateAll((els) => els.map((e) => e.dataset.testid));
    assert.equal(listed.filter((id) => /^station-\d+$/.test(id)).length, 6, 'six stations listed');
    // The index learns the groups' stations in the background, a node's
    // count growing as it goes: wait for the last group of the last station.
    const expected = Array.from({ length: 14 }, (_, i) => `▸ 车站 ${i + 7} 5`);
    const stationNodes = () => page.locator('[data-testid^="station-no"]')
      .evaluateAll((els) => els.map((e) => e.innerText.replace(/\s+/g, ' ').trim()));
    let nodes = await stationNodes();
    for (const until = Date.now() + 15000; nodes.join() !== expected.join() && Date.now() < until;) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      nodes = await stationNodes();
    }
    assert.deepEqual(nodes, expected);
    assert.equal(await page.getByTestId('station-other').count(), 0, 'no group left without a station');

    await page.getByTestId('station-no9').click();
    await page.getByRole('button', { name: '09号车站站厅', exact: true }).click();
    const cameras = page.getByTestId('camera-tree').locator('[data-testid^="camera-"]');
    await cameras.first().waitFor();
    assert.equal(await cameras.count(), 100, 'a page of a 300-camera group');
    await page.getByTestId('more-40').click();
    await page.waitForFunction(() => document.querySelectorAll('#tree [data-testid^="camera-"]').length === 200);
  });

  it('names the station of a camera of a station left out on the screen showing it', async () => {
    const { page } = panel;
    const answer = await putFrom(page, 0, 30, 'LC030001');
    assert.equal(answer.ok, true, JSON.stringify(answer));
    await screenShows(page, 0, 'LC030001');
    assert.match(await page.getByTestId('screen-where-0').innerText(), /LC030001 · 车站 7/);
  });

  it('fits 1280×720 with a hundred favorites and modes, their lists scrolling in their boxes', async () => {
    const small = await openPanel(browser, host, { width: 1280, height: 720 });
    try {
      const { page } = small;
      await page.getByTestId('station-no20').waitFor();
      const fit = await page.evaluate(() => ({
        page: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
        favorites: document.querySelectorAll('[data-testid="favorite-name"]').length,
        cut: [...document.querySelectorAll('[data-testid="favorite-name"], [data-testid="mode-name"]')]
          .filter((el) => el.scrollWidth > el.clientWidth + 1).map((el) => el.textContent),
      }));
      assert.deepEqual(fit.page, [1280, 720]);
      assert.equal(fit.favorites, 100);
      assert.deepEqual(fit.cut, []);
      assert.deepEqual(small.errors, []);
    } finally {
      await small.context.close();
    }
  });

  it('redraws only the changed screen when another page changes it, with ten groups open', async () => {
    const { page } = panel;
    // ten groups open: 3,000 cameras in the tree's lists
    for (const [station, groups] of [['no7', [30, 31, 32, 33, 34]], ['no8', [35, 36, 37, 38, 39]]]) {
      await page.getByTestId(`station-${station}`).click();
      for (const g of groups) await page.getByTestId(`group-${g}`).click();
    }
    await page.locator('[data-testid="group-39"]').locator('xpath=..').locator('[data-testid^="camera-"]').first().waitFor();
    await page.evaluate(() => {
      window.zevraMutations = [];
      window.zevraObserver = new MutationObserver((records) => {
        for (const r of records) {
          if (r.target === document.body && r.attributeName === 'data-rev') continue;
          window.zevraMutations.push(r);
        }
      });
      window.zevraObserver.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    });
    const other = await openPanel(browser, host);
    try {
      const answer = await putFrom(other.page, 5, 41, 'LC041007');
      assert.equal(answer.ok, true, JSON.stringify(answer));
      await screenShows(page, 5, 'LC041007');
      const outside = await page.evaluate(() => {
        window.zevraObserver.disconnect();
        const tile = document.querySelector('[data-testid="screen-5"]');
        const isTile = (n) => n.nodeType === 1 && n.dataset.testid === 'screen-5';
        return window.zevraMutations.filter((r) => {
          if (tile.contains(r.target)) return false;
          // the tile itself put in place of the one before
          if (r.type === 'childList' && [...r.addedNodes, ...r.removedNodes].every(isTile)) return false;
          return true;
        }).map((r) => `${r.type} on ${r.target.nodeName}.${r.target.className || ''}[${r.target.dataset ? r.target.dataset.testid || '' : ''}]`);
      });
      assert.deepEqual(outside, [], 'mutations outside screen 5');
      const total = await page.evaluate(() => window.zevraMutations.length);
      assert.ok(total > 0, 'the screen was redrawn');
    } finally {
      await other.context.close();
    }
  });
});
