// Screens of the operator's desk: a camera put on a screen by dragging it
// and by picking it and clicking the screen, a half changed to one screen,
// the camera-centred view, and two pages that stay alike. Prints the page
// load and one screen change's round trip.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { usePanel } from './lib/fixture.mjs';
import { currentLayoutRow, journal, openPanel, query } from './lib/panel.mjs';
import { camera, chooseHalf, openGroup, screen, screenShows } from './lib/dispatcher.mjs';

const OCC_LEVEL = 10;

describe('screens of the operator desk', () => {
  const f = usePanel();

  it('draws the demo desk with layout code 8 and prints the load time', async () => {
    const { page, errors } = f.panel;
    const drawn = await page.evaluate(() => performance.getEntriesByName('zevra-panel-drawn')[0].startTime);
    console.log(`panel: page load to panel drawn ${drawn.toFixed(1)} ms`);
    assert.equal(await page.getByTestId('layout-code').getAttribute('data-code'), '8');
    assert.equal(await page.getByTestId('layout-code').innerText(), '双四画面');
    for (let i = 0; i < 8; ++i) assert.equal(await screen(page, i).isVisible(), true, `screen ${i} shown`);
    await screenShows(page, 0, 'CAM0101001');
    assert.match(await page.getByTestId('desk-name').innerText(), /控制中心调度台/);
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(background, 'rgb(32, 48, 64)', 'background from the settings');
    assert.deepEqual(errors, []);
  });

  it('puts a camera of a group on screen 6 by dragging it there', async () => {
    const { page } = f.panel;
    await openGroup(page, '人民广场站', '人民广场站厅');
    const before = journal(f.root).length;
    await camera(page, 'CAM0301007').dragTo(screen(page, 6));
    await screenShows(page, 6, 'CAM0301007');
    assert.match(await screen(page, 6).innerText(), /人民广场客服中心07/);

    const row = currentLayoutRow(f.root, OCC_LEVEL);
    assert.equal(row.code, 8);
    assert.equal(row.cameras[6], 'CAM0301007');
    const groups = query(f.root, `select F5012_SCR7GROUPCODE g from TB5012_CCTVMONITORINFO where F5012_NO = ${row.no}`);
    assert.equal(groups[0].g, 'ST03_HALL');

    const sent = journal(f.root).slice(before).map((l) => l.op);
    assert.deepEqual(sent.slice(-3), ['SelectCam', 'SelectMon', 'Switch']);
    const cams = journal(f.root).slice(before).filter((l) => l.op === 'SelectCam');
    assert.equal(cams.at(-1).camera, 'CAM0301007');
    assert.equal(journal(f.root).slice(before).filter((l) => l.op === 'SelectMon').at(-1).monitor, 'MON_OCC_B');
  });

  it('puts a camera on a screen by picking it, choosing to place it and clicking the screen, and prints the round trip', async () => {
    const { page } = f.panel;
    await openGroup(page, '人民广场站', '人民广场站厅');
    await camera(page, 'CAM0301008').click();
    assert.match(await page.getByTestId('hint').innerText(), /人民广场站厅东侧08/);
    await page.getByTestId('put-picked').click();
    await page.evaluate(() => {
      const target = document.querySelector('[data-testid="screen-1"]');
      window.zevraRoundTrip = { start: 0, end: 0 };
      target.addEventListener('click', () => { window.zevraRoundTrip.start = performance.now(); }, { capture: true, once: true });
      new MutationObserver((records, observer) => {
        if (document.querySelector('[data-testid="screen-1"][data-camera="CAM0301008"]')) {
          window.zevraRoundTrip.end = performance.now();
          observer.disconnect();
        }
      }).observe(document.getElementById('monitors'), { subtree: true, childList: true, attributes: true });
    });
    await screen(page, 1).click();
    await page.waitForFunction(() => window.zevraRoundTrip.end > 0);
    const { start, end } = await page.evaluate(() => window.zevraRoundTrip);
    console.log(`panel: screen change round trip (click to new camera shown) ${(end - start).toFixed(1)} ms`);
    assert.equal(currentLayoutRow(f.root, OCC_LEVEL).cameras[1], 'CAM0301008');
    assert.equal(await page.getByTestId('put-picked').isVisible(), true, 'placing ends once the camera is placed');
    await page.keyboard.press('Escape');
  });

  it('changes a half to a single screen and chooses its active screen', async () => {
    const { page } = f.panel;
    const code = async (expected) => {
      await page.locator(`[data-testid="layout-code"][data-code="${expected}"]`).waitFor();
      assert.equal(currentLayoutRow(f.root, OCC_LEVEL).code, expected, 'stored code');
    };
    await chooseHalf(page, 1, 'single');
    await code(6);
    // the second monitor shows its active screen alone
    assert.equal(await screen(page, 4).isVisible(), true);
    for (const i of [5, 6, 7]) assert.equal(await screen(page, i).isVisible(), false, `screen ${i} hidden`);
    for (const i of [0, 1, 2, 3]) assert.equal(await screen(page, i).isVisible(), true, `screen ${i} shown`);

    const before = journal(f.root).length;
    await page.getByTestId('active-6').click();
    await screen(page, 6).waitFor();
    assert.equal(await screen(page, 4).isVisible(), false);
    const switched = journal(f.root).slice(before).filter((l) => l.op === 'SelectCam').map((l) => l.camera);
    assert.ok(switched.includes('CAM0301007'), `screen 6's camera switched: ${switched}`);

    await chooseHalf(page, 0, 'single');
    await code(7);
    await chooseHalf(page, 1, 'off');
    await code(1);
    assert.match(await page.getByTestId('monitor-1').innerText(), /未使用/);
    await chooseHalf(page, 0, 'four');
    await code(4);
    await chooseHalf(page, 1, 'four');
    await code(8);
  });

  it('takes the next half choice only once the change before is drawn', async () => {
    const { page } = f.panel;
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    // the first change is held on its way to the server
    await page.route('**/api/layout', async (route) => { await held; await route.continue(); });
    try {
      await page.getByTestId('half-0-single').click();
      assert.equal(await page.getByTestId('half-1-single').isDisabled(), true, 'no choice from the old layout');
      release();
      await page.getByTestId('half-1-single').click();  // once enabled again
      await page.locator('[data-testid="half-1-single"][aria-checked="true"]').waitFor();
      assert.equal(currentLayoutRow(f.root, OCC_LEVEL).code, 7, 'both halves single');
    } finally {
      release();
      await page.unroute('**/api/layout');
    }
    await chooseHalf(page, 0, 'four');
    await chooseHalf(page, 1, 'four');
    assert.equal(currentLayoutRow(f.root, OCC_LEVEL).code, 8);
  });

  it('names the desks and screens that show the picked camera, only where they are visible', async () => {
    const { page } = f.panel;
    const where = page.getByTestId('where-shown');
    // on screen 1 of the station desk (layout code 4)
    await openGroup(page, '人民广场站', '人民广场站厅');
    await camera(page, 'CAM0301001').click();
    await where.getByTestId('where-place').first().waitFor();
    assert.deepEqual(await where.getByTestId('where-place').allInnerTexts(), ['人民广场车控室 · 画面 1']);
    // now also on the own desk
    await page.getByTestId('put-picked').click();
    await screen(page, 3).click();
    await screenShows(page, 3, 'CAM0301001');
    // the centred view keeps the camera just placed
    await where.getByTestId('where-place').nth(1).waitFor();
    assert.deepEqual(await where.getByTestId('where-place').allInnerTexts(),
      ['控制中心调度台 (本台) · 画面 4', '人民广场车控室 · 画面 1']);
    await page.keyboard.press('Escape');

    // stored on a screen the desk's layout hides (code 5, first half single): not shown
    await openGroup(page, '科技园站', '科技园站厅');
    await camera(page, 'CAM0501002').click();
    await where.getByTestId('where-none').waitFor();
    await page.keyboard.press('Escape');
  });

  it('searches the loaded cameras by name and by code', async () => {
    const { page } = f.panel;
    await openGroup(page, '人民广场站', '人民广场站厅');
    await openGroup(page, '西山站', '西山站厅');
    const search = page.getByTestId('camera-search');
    const results = page.getByTestId('search-results').locator('[data-testid^="camera-"]');
    const cases = [
      ['人民广场客服', ['CAM0301007', 'CAM0301014']],
      ['西山站厅东侧', ['CAM0101001', 'CAM0101008', 'CAM0101015']],
      ['cam0301008', ['CAM0301008']],
      ['没有这台', []],
    ];
    for (const [text, codes] of cases) {
      await search.fill(text);
      await page.locator(`[data-testid="search-results"][data-text="${text}"][data-complete="true"]`).waitFor();
      const found = (await results.evaluateAll((els) => els.map((e) => e.dataset.testid.slice(7)))).sort();
      assert.deepEqual(found, codes, text);
    }
    // a hit is picked like a camera of the tree
    await search.fill('CAM0301008');
    await results.first().click();
    await page.getByTestId('where-shown').getByTestId('where-place').first().waitFor();
    await search.fill('');
    await page.getByTestId('camera-tree').locator('.tree-root').waitFor();
    await page.keyboard.press('Escape');
  });

  it('keeps two pages of the desk alike', async () => {
    const second = await openPanel(f.browser, f.host);
    try {
      const a = f.panel.page;
      const b = second.page;
      await openGroup(a, '东湖站', '东湖出入口');
      await camera(a, 'CAM0604002').dragTo(screen(a, 2));
      await screenShows(b, 2, 'CAM0604002');

      await b.getByTestId('half-0-single').click();
      await a.locator('[data-testid="half-0-single"][aria-checked="true"]').waitFor();
      await b.getByTestId('half-0-four').click();
      await a.locator('[data-testid="half-0-four"][aria-checked="true"]').waitFor();
      await b.locator('[data-testid="half-0-four"][aria-checked="true"]').waitFor();
      const monitors = (p) => p.getByTestId('monitors').innerText();
      assert.equal(await monitors(a), await monitors(b));
      assert.equal(await a.evaluate(() => document.body.dataset.rev), await b.evaluate(() => document.body.dataset.rev));
      assert.deepEqual(second.errors, []);
    } finally {
      await second.context.close();
    }
  });
});
