// The panel's layout at the smallest window it is made for and at a large
// one: every entry of every list can be scrolled into view and clicked, the
// screens take the space the window has, and picking a camera or showing a
// message moves nothing (the layout-shift API sees no shift).
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { camera, messageText, openGroup } from './lib/dispatcher.mjs';
import { usePanel } from './lib/fixture.mjs';
import { openPanel } from './lib/panel.mjs';

const SIZES = [
  { width: 1280, height: 720 },
  { width: 1920, height: 1080 },
];

// Every list entry's first button (or the entry itself), scrolled into view:
// inside the window, not under anything else, and clickable.
async function unreachableEntries(page, selector) {
  const entries = page.locator(selector);
  const count = await entries.count();
  assert.ok(count > 0, `${selector}: no entries`);
  const missed = [];
  for (let i = 0; i < count; i++) {
    const entry = entries.nth(i);
    const button = entry.locator('button').first();
    const target = (await button.count()) ? button : entry;
    await target.scrollIntoViewIfNeeded();
    const inView = await target.evaluate((el) => {
      const r = el.getBoundingClientRect();
      const x = r.left + Math.min(r.width / 2, 10);
      const y = r.top + r.height / 2;
      if (r.width === 0 || r.bottom > innerHeight || r.right > innerWidth || r.top < 0 || r.left < 0) return false;
      const hit = document.elementFromPoint(x, y);
      return hit === el || el.contains(hit);
    });
    let clickable = inView;
    if (inView) {
      try { await target.click({ trial: true, timeout: 2000 }); } catch { clickable = false; }
    }
    if (!clickable) missed.push(`${selector} #${i}: ${(await entry.innerText()).split('\n')[0]}`);
  }
  return missed;
}

// The layout shifts the page reports from now on, each with the test ids
// (or tags) of the elements that moved.
function watchShifts(page) {
  return page.evaluate(() => {
    window.layoutShifts = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        window.layoutShifts.push({
          value: e.value,
          moved: e.sources.map((s) => {
            const el = s.node && (s.node.nodeType === 1 ? s.node : s.node.parentElement);
            const named = el && el.closest('[data-testid]');
            const where = named ? named.dataset.testid : el ? el.tagName : '?';
            return `${where}: ${JSON.stringify(s.previousRect)} -> ${JSON.stringify(s.currentRect)}`;
          }),
        });
      }
    }).observe({ type: 'layout-shift' });
  });
}

async function shiftsSoFar(page) {
  // two frames, so that the last change's shift has been reported
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  return page.evaluate(() => window.layoutShifts);
}

describe('the panel at 1280×720 and 1920×1080', () => {
  const f = usePanel({ page: false });

  for (const size of SIZES) {
    const name = `${size.width}×${size.height}`;

    it(`${name}: every entry of every list can be scrolled into view and clicked`, async () => {
      const { page, context, errors } = await openPanel(f.browser, f.host, size);
      try {
        await openGroup(page, '西山站', '西山站厅');
        await camera(page, 'CAM0101003').click();
        await page.getByTestId('where-none').or(page.getByTestId('where-shown').locator('li')).first().waitFor();
        const fit = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.scrollHeight]);
        assert.deepEqual(fit, [size.width, size.height], 'the page itself does not scroll');
        const missed = [];
        for (const selector of ['[data-testid^="camera-CAM01"]', '[data-testid^="favorite-"]:is(li)',
          '[data-testid^="mode-"]:is(li)', '[data-testid="other-desks"] .desk-card']) {
          missed.push(...await unreachableEntries(page, selector));
        }
        assert.deepEqual(missed, []);
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    });
  }

  it('1920×1080: the eight screens take at least half the window', async () => {
    const { page, context } = await openPanel(f.browser, f.host, { width: 1920, height: 1080 });
    try {
      const boxes = await page.locator('#monitors .screen').evaluateAll((els) => els.map((el) => {
        const r = el.getBoundingClientRect();
        return { width: r.width, height: r.height, bottom: r.bottom, right: r.right };
      }));
      assert.equal(boxes.length, 8);
      const area = boxes.reduce((sum, b) => sum + b.width * b.height, 0);
      const share = area / (1920 * 1080);
      console.log(`layout: at 1920×1080 the screens take ${(share * 100).toFixed(1)} % of the window, `
        + `each about ${Math.round(boxes[0].width)}×${Math.round(boxes[0].height)} px`);
      assert.ok(share >= 0.5, `the screens take ${(share * 100).toFixed(1)} % of the window`);
      assert.ok(boxes.every((b) => b.bottom <= 1080 && b.right <= 1920), 'every screen inside the window');
    } finally {
      await context.close();
    }
  });

  for (const size of SIZES) {
    it(`${size.width}×${size.height}: picking a camera and a message move nothing`, async () => {
      const { page, context } = await openPanel(f.browser, f.host, size);
      try {
        await openGroup(page, '西山站', '西山站厅');
        await camera(page, 'CAM0101004').waitFor();
        await page.evaluate(() => document.fonts.ready);
        await watchShifts(page);
        await camera(page, 'CAM0101004').click();
        await page.locator('[data-testid="camera-CAM0101004"].picked').waitFor();
        await page.getByTestId('hint').locator('strong').waitFor();
        await page.getByTestId('devno-input').fill('999999');
        await page.getByTestId('devno-find').click();
        await messageText(page, /999999/);
        const shifts = await shiftsSoFar(page);
        assert.deepEqual(shifts, [], 'layout shifts');
      } finally {
        await context.close();
      }
    });
  }
});
