// Measures the page on the large model (100 groups of 300 cameras): page
// load to panel drawn, and a screen change from the click to the camera
// shown on its screen, with ten groups (3,000 cameras) open in the tree.
// Prints the figures; asserts nothing.
//   ZEVRA_BIN_DIR=$PWD/build/bin node tests/browser/measure-large.mjs [RUNS]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser } from './lib/browser.mjs';
import { BIN_DIR, openPanel, removeRoot, startHost } from './lib/panel.mjs';

const runs = Number(process.argv[2] || 5);
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zevra-large-'));
execFileSync(path.join(BIN_DIR, 'zevra-mkdemo'), ['--out', root, '--large'], { stdio: ['ignore', 'ignore', 'inherit'] });
fs.writeFileSync(path.join(root, 'cfg/zevraweb.ini'), '[web]\nport = 0\n');
const host = await startHost(root);
const browser = await launchBrowser();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

try {
  const loads = [];
  const requests = [];
  for (let i = 0; i < runs; ++i) {
    const { page, context } = await openPanel(browser, host);
    const t = await page.evaluate(() => {
      const drawn = performance.getEntriesByName('zevra-panel-drawn')[0].startTime;
      const before = performance.getEntriesByType('resource').filter((r) => r.responseEnd <= drawn).length;
      return { drawn, before };
    });
    loads.push(t.drawn);
    requests.push(t.before);
    await context.close();
  }
  const { page } = await openPanel(browser, host);
  // ten groups of the first stations open: 3,000 cameras in the tree (a
  // page of each drawn)
  const groups = await page.evaluate(() => [...document.querySelectorAll('[data-testid^="station-"]')].map((b) => b.dataset.testid));
  let opened = 0;
  for (const station of groups) {
    if (opened >= 10) break;
    await page.getByTestId(station).click();
    const buttons = await page.locator('[data-testid^="group-"]').evaluateAll((els) => els.map((e) => e.dataset.testid));
    for (const g of buttons) {
      if (opened >= 10) break;
      const node = page.getByTestId(g);
      if ((await node.locator('xpath=..').getAttribute('aria-expanded')) === 'true') continue;
      await node.click();
      ++opened;
      await page.locator('[data-testid^="camera-"]').first().waitFor();
    }
  }
  const cameras = await page.evaluate(() => document.querySelectorAll('#tree [data-testid^="camera-"]').length);
  const clicks = [];
  const codes = await page.locator('#tree [data-testid^="camera-"]').evaluateAll((els) => els.slice(0, 40).map((e) => e.dataset.testid.slice(7)));
  for (let i = 0; i < runs * 2; ++i) {
    const code = codes[i % codes.length];
    const target = i % 8;
    await page.getByTestId(`camera-${code}`).click();
    const place = page.getByTestId('put-picked');
    if (await place.count()) await place.click();
    await page.evaluate(({ target, code }) => {
      window.zevraClick = { start: 0, end: 0 };
      const el = document.querySelector(`[data-testid="screen-${target}"]`);
      el.addEventListener('click', () => { window.zevraClick.start = performance.now(); }, { capture: true, once: true });
      new MutationObserver((records, observer) => {
        if (document.querySelector(`[data-testid="screen-${target}"][data-camera="${code}"]`)) {
          window.zevraClick.end = performance.now();
          observer.disconnect();
        }
      }).observe(document.getElementById('monitors'), { subtree: true, childList: true, attributes: true });
    }, { target, code });
    await page.getByTestId(`screen-${target}`).click();
    await page.waitForFunction(() => window.zevraClick.end > 0);
    clicks.push(await page.evaluate(() => window.zevraClick.end - window.zevraClick.start));
  }
  console.log(`large model: page load to panel drawn, median of ${runs}: ${median(loads).toFixed(1)} ms (${loads.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`large model: ${median(requests)} requests answered before the panel was drawn`);
  console.log(`large model: ${cameras} cameras drawn in the tree with ${opened} groups open`);
  console.log(`large model: click to camera shown, median of ${clicks.length}: ${median(clicks).toFixed(1)} ms (max ${Math.max(...clicks).toFixed(1)})`);
} finally {
  await browser.close();
  await host.stop();
  removeRoot(root);
}
