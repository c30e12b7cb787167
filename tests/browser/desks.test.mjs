// The other desks: a second host process for the station desk changes its
// layout in the shared model, and the operator's page shows it after a
// refresh without reloading.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { usePanel } from './lib/fixture.mjs';
import { currentLayoutRow, makeRoot, openPanel, removeRoot, startHost } from './lib/panel.mjs';
import { camera, chooseHalf, openGroup, screen, screenShows } from './lib/dispatcher.mjs';

describe('other desks', () => {
  const f = usePanel({ page: false });

  it('shows the four other desks by name with their layouts', async () => {
    const { page, context } = await openPanel(f.browser, f.host);
    const desks = page.getByTestId('other-desks');
    const cards = await desks.locator('article header strong').allInnerTexts();
    assert.deepEqual(cards, ['人民广场车控室', '体育中心车控室', '科技园车控室', '车辆段调度台']);
    // 人民广场车控室: layout code 4, its four screens
    const station = page.getByTestId('desk-1');
    assert.equal(await station.locator('[data-testid^="desk-screen-"]').count(), 4);
    assert.equal(await station.getByTestId('desk-screen-0').getAttribute('data-camera'), 'CAM0301001');
    await context.close();
  });

  it("shows another desk's layout changed by a second process after a refresh at the latest", async () => {
    const { page, context } = await openPanel(f.browser, f.host);
    const station = await startHost(f.root, { role: 'st03_dispatcher' });
    try {
      const other = await openPanel(f.browser, station);
      await openGroup(other.page, '人民广场站', '人民广场设备区');
      await camera(other.page, 'CAM0305002').dragTo(screen(other.page, 1));
      await screenShows(other.page, 1, 'CAM0305002');
      await other.context.close();
      assert.equal(currentLayoutRow(f.root, 20).cameras[1], 'CAM0305002');

      // the change may have come already (the panel watches the model):
      // the refresh button brings it all the same
      await page.getByTestId('refresh').click();
      await page.locator('[data-testid="desk-1"] [data-testid="desk-screen-1"][data-camera="CAM0305002"]').waitFor();
      assert.equal(await page.evaluate(() => performance.getEntriesByType('navigation').length), 1, 'no reload');
    } finally {
      const exit = await station.stop();
      assert.deepEqual(exit, { code: 0, signal: null });
      await context.close();
    }
  });

  it('says so when the panel closes', async () => {
    const root = makeRoot();
    const host = await startHost(root);
    try {
      const { page, context } = await openPanel(f.browser, host);
      await page.locator('[data-testid="link-state"].up').waitFor();
      assert.deepEqual(await host.stop(), { code: 0, signal: null });
      await page.locator('[data-testid="link-state"].closed').waitFor();
      assert.equal(await page.getByTestId('link-state').innerText(), '面板已关闭');
      await context.close();
    } finally {
      await host.stop();
      removeRoot(root);
    }
  });

  it('lets the desk without a stored layout choose one and take a camera', async () => {
    const depot = await startHost(f.root, { role: 'depot_dispatcher' });
    try {
      const { page, context } = await openPanel(f.browser, depot);
      assert.equal(await page.getByTestId('layout-code').getAttribute('data-code'), '0');
      assert.equal(await page.locator('[data-testid^="half-"][aria-checked="true"]').count(), 0, 'no split chosen yet');
      await openGroup(page, '东湖站', '东湖设备区');
      await camera(page, 'CAM0605001').dragTo(screen(page, 2));
      await screenShows(page, 2, 'CAM0605001');
      const row = currentLayoutRow(f.root, 50);
      assert.equal(row.code, 8, 'drawn as eight screens, stored as eight screens');
      assert.equal(row.cameras[2], 'CAM0605001');
      await chooseHalf(page, 1, 'off');
      assert.equal(currentLayoutRow(f.root, 50).code, 4);
      await context.close();
    } finally {
      assert.deepEqual(await depot.stop(), { code: 0, signal: null });
    }
  });
});
