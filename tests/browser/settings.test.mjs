// The background colour of the settings on the page, with readable texts
// on a light one as on a dark one; a root whose model cannot be read says
// where to look instead of showing an empty camera tree.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchBrowser } from './lib/browser.mjs';
import { makeRoot, openPanel, removeRoot, startHost } from './lib/panel.mjs';

// A demo root whose zevraUi.ini has the given background colour.
function rootWithBackground(red, green, blue) {
  const root = makeRoot();
  const file = path.join(root, 'cfg/zevraUi.ini');
  const text = fs.readFileSync(file, 'latin1')
    .replace(/^background_red\s*=.*$/m, `background_red = ${red}`)
    .replace(/^background_green\s*=.*$/m, `background_green = ${green}`)
    .replace(/^background_blue\s*=.*$/m, `background_blue = ${blue}`);
  fs.writeFileSync(file, text, 'latin1');
  return root;
}

// Relative luminance of a computed rgb() colour.
function luminance(rgb) {
  const [r, g, b] = rgb.match(/\d+/g).slice(0, 3).map((x) => Number(x) / 255);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

describe('settings on the page', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  it('names the model database when nothing could be loaded', async () => {
    const root = makeRoot();
    fs.rmSync(path.join(root, 'data/qxmodel.db'));
    const host = await startHost(root);
    try {
      const { page, context, errors } = await openPanel(browser, host);
      const note = page.getByTestId('no-model');
      await note.waitFor();
      assert.match(await note.textContent(), /zevra-host --check/);
      assert.deepEqual(errors, []);
      await context.close();
    } finally {
      await host.stop();
      removeRoot(root);
    }
  });

  const cases = [
    { name: 'dark', colour: [32, 48, 64], css: 'rgb(32, 48, 64)', light: false },
    { name: 'light', colour: [230, 230, 220], css: 'rgb(230, 230, 220)', light: true },
    { name: 'black (no colour set)', colour: [0, 0, 0], css: 'rgb(0, 0, 0)', light: false },
  ];
  for (const c of cases) {
    it(`draws a ${c.name} background with readable texts`, async () => {
      const root = rootWithBackground(...c.colour);
      const host = await startHost(root);
      try {
        const { page, context, errors } = await openPanel(browser, host);
        const look = await page.evaluate(() => ({
          background: getComputedStyle(document.body).backgroundColor,
          light: document.body.classList.contains('light'),
          title: getComputedStyle(document.querySelector('h1')).color,
        }));
        assert.equal(look.background, c.css);
        assert.equal(look.light, c.light);
        const contrast = Math.abs(luminance(look.title) - luminance(look.background));
        assert.ok(contrast > 0.5, `title ${look.title} on ${look.background}`);
        assert.deepEqual(errors, []);
        await context.close();
      } finally {
        await host.stop();
        removeRoot(root);
      }
    });
  }
});
