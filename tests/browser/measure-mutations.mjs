// Counts what a page changes in its DOM when another page puts a camera on
// one screen, on the large model with ten groups open: the mutation
// records and the elements they touch. Prints the figures; asserts nothing.
//   ZEVRA_BIN_DIR=$PWD/build/bin node tests/browser/measure-mutations.mjs
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser } from './lib/browser.mjs';
import { BIN_DIR, openPanel, removeRoot, startHost } from './lib/panel.mjs';

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zevra-mutations-'));
execFileSync(path.join(BIN_DIR, 'zevra-mkdemo'), ['--out', root, '--large'], { stdio: ['ignore', 'ignore', 'inherit'] });
fs.writeFileSync(path.join(root, 'cfg/zevraweb.ini'), '[web]\nport = 0\n');
const host = await startHost(root);
const browser = await launchBrowser();
try {
  const { page } = await openPanel(browser, host);
  const stations = await page.locator('[data-testid^="station-"]').evaluateAll((els) => els.map((e) => e.dataset.testid));
  let opened = 0;
  for (const station of stations) {
    if (opened >= 10) break;
    await page.getByTestId(station).click();
    for (const g of await page.locator('[data-testid^="group-"]').evaluateAll((els) => els.map((e) => e.dataset.testid))) {
      if (opened >= 10) break;
      if ((await page.getByTestId(g).locator('xpath=..').getAttribute('aria-expanded')) === 'true') continue;
      await page.getByTestId(g).click();
      ++opened;
    }
  }
  await page.waitForTimeout(500);
  await page.evaluate(() => {
    window.zevraRecords = [];
    window.zevraObserver = new MutationObserver((records) => { window.zevraRecords.push(...records); });
    window.zevraObserver.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  const other = await openPanel(browser, host);
  await other.page.evaluate(() => fetch('/api/screen', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ screen: 5, group: 41, camera: 'LC041007' }),
  }));
  await page.locator('[data-testid="screen-5"][data-camera="LC041007"]').waitFor();
  await page.waitForTimeout(300);
  const figures = await page.evaluate(() => {
    window.zevraObserver.disconnect();
    const records = window.zevraRecords;
    let nodes = 0;
    for (const r of records) nodes += r.addedNodes.length + r.removedNodes.length;
    const tile = document.querySelector('[data-testid="screen-5"]');
    const outside = records.filter((r) => !tile.contains(r.target) && ![...r.addedNodes, ...r.removedNodes].every((n) => n.dataset && n.dataset.testid === 'screen-5'));
    return { records: records.length, nodes, outside: outside.length };
  });
  console.log(`screen change seen by another page: ${figures.records} mutation records, ${figures.nodes} nodes added or removed, ${figures.outside} records outside screen 5`);
  await other.context.close();
} finally {
  await browser.close();
  await host.stop();
  removeRoot(root);
}
