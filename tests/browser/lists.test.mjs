// Favorites and display modes from the page, each checked in the model
// database, and the language switch.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { usePanel } from './lib/fixture.mjs';
import { currentLayoutRow, nextAnswer, openPanel, query } from './lib/panel.mjs';
import { camera, messageText, openGroup, screen, screenShows, selectScreen } from './lib/dispatcher.mjs';

const favoritesOf = (root) => query(root, 'select F5015_NO no, F4009_POINTCODE code, F5015_DESC name from TB5015_CCTVFAV where F0101_PTZPLEVEL = 10 order by F5015_NO');
const modesOf = (root) => query(root, 'select F5014_NO no, F5012_NO layout, F5014_DESC name from TB5014_CCTVDISPLAYMODE where F0101_PTZPLEVEL = 10 order by F5014_NO');

// The entries of a named list as the page shows them.
const names = (page, kind) => page.getByTestId(`${kind}-name`).allInnerTexts();

async function rename(page, kind, index, name) {
  await page.getByTestId(`${kind}-rename-${index}`).click();
  await page.getByTestId(`${kind}-name-edit`).fill(name);
  await page.getByTestId(`${kind}-name-ok`).click();
  await page.getByTestId(`${kind}-${index}`).getByTestId(`${kind}-name`).filter({ hasText: name }).waitFor();
}

async function remove(page, kind, index) {
  await page.getByTestId(`${kind}-remove-${index}`).click();
  await page.getByTestId(`${kind}-remove-${index}`).click();  // the confirming click
}

describe('favorites and display modes', () => {
  const f = usePanel();

  it('adds, renames, puts on a screen and deletes a favorite', async () => {
    const { page } = f.panel;
    const stored = favoritesOf(f.root).length;
    await selectScreen(page, 3);  // CAM0302003
    await page.getByTestId('favorite-new-name').fill("上行'尾端");
    await page.getByTestId('favorite-add').click();
    await page.getByTestId('favorite-name').filter({ hasText: "上行'尾端" }).waitFor();
    const added = favoritesOf(f.root);
    assert.equal(added.length, stored + 1);
    assert.deepEqual({ code: added.at(-1).code, name: added.at(-1).name }, { code: 'CAM0302003', name: "上行'尾端" });
    const index = (await names(page, 'favorite')).length - 1;

    await rename(page, 'favorite', index, '上行站台尾端');
    assert.equal(favoritesOf(f.root).at(-1).name, '上行站台尾端');

    await selectScreen(page, 0);
    await page.getByTestId(`favorite-put-${index}`).click();
    await screenShows(page, 0, 'CAM0302003');
    assert.equal(currentLayoutRow(f.root, 10).cameras[0], 'CAM0302003');

    // and by dragging it onto a screen
    await page.getByTestId(`favorite-${index}`).dragTo(screen(page, 7));
    await screenShows(page, 7, 'CAM0302003');

    await remove(page, 'favorite', index);
    await page.getByTestId(`favorite-${index}`).waitFor({ state: 'detached' });
    assert.equal(favoritesOf(f.root).length, stored);
    assert.equal(favoritesOf(f.root).some((fav) => fav.name === '上行站台尾端'), false);
  });

  // Names the server refuses: empty on the page, too long for the field
  // (39 GBK bytes: 20 Chinese characters are 40), or not GBK at all.
  const refusedNames = [['', /请输入名称/], ['站'.repeat(20), /./], ['😀 camera', /./]];
  for (const [name, pattern] of refusedNames) {
    it(`refuses the favorite name ${JSON.stringify(name)} with a message and stores nothing`, async () => {
      const { page } = f.panel;
      const stored = favoritesOf(f.root);
      await selectScreen(page, 1);
      await page.getByTestId('favorite-new-name').fill(name);
      await page.getByTestId('favorite-add').click();
      await messageText(page, pattern);
      assert.match(await page.getByTestId('message').innerText(), /失败/);
      assert.deepEqual(favoritesOf(f.root), stored);
      await page.getByTestId('favorite-new-name').fill('');
    });
  }

  it('keeps a rename with its favorite when another page deletes one above it', async () => {
    const { page } = f.panel;
    const other = await openPanel(f.browser, f.host);
    try {
      const before = favoritesOf(f.root);
      const last = before.length - 1;
      await page.getByTestId(`favorite-rename-${last}`).click();
      await page.getByTestId('favorite-name-edit').fill('改过的名字');
      await remove(other.page, 'favorite', 0);
      // the entry moved up one place on this page, with its rename box
      await page.getByTestId(`favorite-${last}`).waitFor({ state: 'detached' });
      assert.equal(await page.getByTestId('favorite-name-edit').inputValue(), '改过的名字');
      await page.getByTestId('favorite-name-ok').click();
      await page.getByTestId(`favorite-${last - 1}`).getByTestId('favorite-name').filter({ hasText: '改过的名字' }).waitFor();
      const after = favoritesOf(f.root);
      assert.deepEqual(after.map((x) => x.no), before.slice(1).map((x) => x.no));
      assert.equal(after.at(-1).name, '改过的名字', 'the favorite that was being renamed');
      assert.deepEqual(after.slice(0, -1).map((x) => x.name), before.slice(1, -1).map((x) => x.name));
    } finally {
      await other.context.close();
    }
  });

  it('saves the layout as a display mode, renames, recalls and deletes it', async () => {
    const { page } = f.panel;
    const stored = modesOf(f.root).length;
    const layout = currentLayoutRow(f.root, 10);
    await page.getByTestId('mode-new-name').fill('测试模式');
    await page.getByTestId('mode-add').click();
    await page.getByTestId('mode-name').filter({ hasText: '测试模式' }).waitFor();
    const saved = modesOf(f.root);
    assert.equal(saved.length, stored + 1);
    assert.equal(saved.at(-1).name, '测试模式');
    const savedLayout = query(f.root, `select * from TB5012_CCTVMONITORINFO where F5012_NO = ${saved.at(-1).layout}`)[0];
    assert.equal(savedLayout.F5012_SCREENCOUNT, layout.code);
    assert.equal(savedLayout.F5012_SCR1CAMERACODE, layout.cameras[0]);
    const index = (await names(page, 'mode')).length - 1;

    await rename(page, 'mode', index, '测试模式二');
    assert.equal(modesOf(f.root).at(-1).name, '测试模式二');

    // change the desk, then call the mode up
    await openGroup(page, '西山站', '西山设备区');
    await camera(page, 'CAM0105001').dragTo(screen(page, 0));
    await screenShows(page, 0, 'CAM0105001');
    const recalled = nextAnswer(page, 'mode-recall');
    await page.getByTestId(`mode-recall-${index}`).click();
    assert.equal((await recalled).ok, true);
    await screenShows(page, 0, layout.cameras[0]);
    assert.deepEqual(currentLayoutRow(f.root, 10).cameras, layout.cameras);

    await remove(page, 'mode', index);
    await page.getByTestId(`mode-${index}`).waitFor({ state: 'detached' });
    assert.equal(modesOf(f.root).length, stored);
    assert.equal(query(f.root, `select count(*) n from TB5012_CCTVMONITORINFO where F5012_NO = ${saved.at(-1).layout}`)[0].n, 0,
      "the mode's layout row goes with it");
  });

  it('switches the labels to English and keeps the choice', async () => {
    const { page } = f.panel;
    assert.equal(await page.locator('h1').innerText(), 'CCTV 视频调度');
    await page.getByTestId('lang-switch').click();
    await page.locator('h1', { hasText: 'CCTV dispatch' }).waitFor();
    assert.match(await page.getByTestId('ptz-5').getAttribute('aria-label'), /Zoom in/);
    await page.reload();
    await page.locator('body[data-ready=true]').waitFor();
    assert.equal(await page.locator('h1').innerText(), 'CCTV dispatch');
    // texts of the model stay as they are
    assert.match(await page.getByTestId('desk-name').innerText(), /控制中心调度台/);
    await page.getByTestId('lang-switch').click();
    await page.locator('h1', { hasText: 'CCTV 视频调度' }).waitFor();
  });
});
