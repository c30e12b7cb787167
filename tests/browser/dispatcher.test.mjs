// What a dispatcher under time pressure relies on: PTZ goes to the screen
// they see and the pad names it, a held button is released when the window
// loses the focus, picking a camera to see where it is does not arm a
// placement, the search covers every camera, refusals and layouts read in
// the page's language, names that would double or break a list are refused,
// and the panel fits a 1280×720 screen without cut texts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchBrowser } from './lib/browser.mjs';
import { usePanel } from './lib/fixture.mjs';
import { currentLayoutRow, journal, makeRoot, nextAnswer, openPanel, query, removeRoot, startHost } from './lib/panel.mjs';
import { camera, chooseHalf, messageText, openGroup, screen, screenShows, selectScreen } from './lib/dispatcher.mjs';

const since = (root, mark) => journal(root).slice(mark);
const cameraOf = (root, index) => currentLayoutRow(root, 10).cameras[index];

describe('the dispatcher at the panel', () => {
  const f = usePanel();

  it('moves the selection to the screen a single-screen monitor shows, and PTZ moves that camera', async () => {
    const { page } = f.panel;
    await selectScreen(page, 1);
    await chooseHalf(page, 0, 'single');
    try {
      await page.getByTestId('active-2').click();
      await page.locator('[data-testid="active-2"][aria-pressed="true"]').waitFor();
      // screen 2 is hidden now: the selection is on screen 3, the one shown
      await page.locator('[data-testid="screen-2"].selected').waitFor();
      const shown = cameraOf(f.root, 2);
      assert.notEqual(shown, cameraOf(f.root, 1));
      assert.match(await page.getByTestId('ptz-target').innerText(), new RegExp(`画面 3 · .*${shown}`));
      const mark = journal(f.root).length;
      await page.getByTestId('ptz-1').hover();
      const pressed = nextAnswer(page, 'ptz');
      await page.mouse.down();
      assert.equal((await pressed).ok, true);
      const released = nextAnswer(page, 'ptz');
      await page.mouse.up();
      await released;
      assert.deepEqual([...new Set(since(f.root, mark).filter((l) => l.op === 'SelectCam').map((l) => l.camera))], [shown]);
    } finally {
      await chooseHalf(page, 0, 'four');
    }
  });

  it('drops the selection when its monitor shows nothing, and PTZ then asks for a screen', async () => {
    const { page } = f.panel;
    await selectScreen(page, 5);
    await chooseHalf(page, 1, 'off');
    try {
      await page.getByTestId('ptz-target').filter({ hasText: '请先点击一个画面' }).waitFor();
      assert.equal(await page.locator('.screen.selected').count(), 0);
      const mark = journal(f.root).length;
      await page.getByTestId('ptz-2').hover();
      await page.mouse.down();
      await page.mouse.up();
      await messageText(page, '请先点击一个画面');
      assert.equal(journal(f.root).length, mark, 'nothing sent');
    } finally {
      await chooseHalf(page, 1, 'four');
    }
  });

  it('sends the release when the window loses the focus while a PTZ button is held', async () => {
    const { page } = f.panel;
    await selectScreen(page, 0);
    const mark = journal(f.root).length;
    await page.getByTestId('ptz-3').hover();
    const pressed = nextAnswer(page, 'ptz');
    await page.mouse.down();
    await pressed;
    const released = nextAnswer(page, 'ptz');
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    assert.equal((await released).ok, true);
    assert.doesNotMatch(await page.getByTestId('ptz-3').getAttribute('class'), /held/);
    await page.mouse.up();
    const modes = since(f.root, mark).filter((l) => l.op === 'SelectCam').map((l) => l.mode);
    assert.deepEqual(modes, [1, 0], 'one press, one release');
  });

  it('picks a camera to see where it is without placing it, and keeps it in view after placing it', async () => {
    const { page } = f.panel;
    await openGroup(page, '人民广场站', '人民广场站厅');
    await camera(page, 'CAM0301005').click();
    await page.getByTestId('where-shown').getByText('CAM0301005').waitFor();
    const before = cameraOf(f.root, 6);
    const mark = journal(f.root).length;
    await screen(page, 6).click();
    await page.locator('[data-testid="screen-6"].selected').waitFor();
    assert.equal(cameraOf(f.root, 6), before, 'a click on a screen only selects it');
    assert.equal(since(f.root, mark).filter((l) => l.op === 'Switch').length, 0);

    await page.getByTestId('put-picked').click();
    await screen(page, 6).click();
    await screenShows(page, 6, 'CAM0301005');
    assert.equal(cameraOf(f.root, 6), 'CAM0301005');
    // the centred view still shows the camera, now with this desk's screen
    await page.getByTestId('where-shown').getByTestId('where-place').filter({ hasText: '本台' }).waitFor();
    assert.match(await page.getByTestId('where-shown').innerText(), /CAM0301005/);
    await page.keyboard.press('Escape');
  });

  it('finds cameras of every group on a fresh page, none opened', async () => {
    const other = await openPanel(f.browser, f.host);
    try {
      const { page } = other;
      const expected = query(f.root, 'select F4009_POINTCODE code, F4009_POINTDESC name from TB4009_DIGPOINT')
        .filter((p) => String(p.name).includes('闸机')).map((p) => p.code).sort();
      assert.ok(expected.length > 6, 'the demo has gate cameras at several stations');
      await page.getByTestId('camera-search').fill('闸机');
      await page.locator('[data-testid="search-results"][data-text="闸机"][data-complete="true"]').waitFor();
      const found = await page.getByTestId('search-results').locator('[data-testid^="camera-"]')
        .evaluateAll((els) => els.map((e) => e.dataset.testid.slice(7)));
      assert.deepEqual(found.sort(), expected);
      // a hit is picked like a camera of the tree and placed the same way
      await page.getByTestId(`camera-${expected[0]}`).click();
      await page.getByTestId('where-shown').getByText(expected[0]).waitFor();
      assert.deepEqual(other.errors, []);
    } finally {
      await other.context.close();
    }
  });

  it('says while the cameras are still being loaded for the search, and asks again until they are', async () => {
    const other = await openPanel(f.browser, f.host);
    const { page } = other;
    // the server's first answers to the search say its index is not complete yet
    let held = 2;
    await page.route('**/api/search', async (route) => {
      const response = await route.fetch();
      const answer = await response.json();
      if (held > 0 && route.request().postDataJSON().text === '闸机') {
        --held;
        Object.assign(answer, { complete: false, indexedGroups: 3, cameras: answer.cameras.slice(0, 1), total: 1 });
      }
      await route.fulfill({ response, json: answer });
    });
    try {
      await page.getByTestId('camera-search').fill('闸机');
      const loading = page.getByTestId('search-loading');
      await loading.waitFor();
      assert.match(await loading.innerText(), /正在加载全部摄像机（3\/\d+ 个分组）/);
      await page.locator('[data-testid="search-results"][data-text="闸机"][data-complete="true"]').waitFor();
      assert.equal(await loading.count(), 0, 'the note goes once the index is complete');
      assert.ok(await page.getByTestId('search-results').locator('[data-testid^="camera-"]').count() > 6);
    } finally {
      await other.context.close();
    }
  });

  it('names the layout in words and keeps the code in the tooltip', async () => {
    const { page } = f.panel;
    const cases = [[0, 'single', '单画面 + 四画面', 5], [1, 'single', '双单画面', 7], [1, 'off', '单画面', 1],
      [0, 'four', '四画面', 4], [1, 'four', '双四画面', 8]];
    for (const [half, mode, words, code] of cases) {
      await chooseHalf(page, half, mode);
      const label = page.locator(`[data-testid="layout-code"][data-code="${code}"]`);
      await label.waitFor();
      assert.equal(await label.innerText(), words);
      assert.equal(await label.getAttribute('title'), `分屏代码 ${code}`);
    }
    assert.doesNotMatch(await page.locator('body').innerText(), /分屏代码/, 'no code in the page text');
  });

  // [what, how the page is led there, the Chinese words, the English words]
  const refusals = [
    ['a preset on an empty screen', async (page) => {
      if (await page.getByTestId('clear-3').count()) await page.getByTestId('clear-3').click();
      await screenShows(page, 3, '');
      await selectScreen(page, 3);
      await page.getByTestId('preset-go').click();
    }, '画面 4 没有摄像机', 'Screen 4 shows no camera'],
    ['an unknown device number', async (page) => {
      await page.getByTestId('devno-input').fill('424242');
      await page.getByTestId('devno-find').click();
    }, '没有设备号为 424242 的摄像机', 'No camera has device number 424242'],
    ['a favorite name with a tab', async (page) => {
      await selectScreen(page, 0);
      await page.getByTestId('favorite-new-name').fill('东\t门');
      await page.getByTestId('favorite-add').click();
    }, '名称不能含有制表符或换行', 'A name cannot hold tabs or line breaks'],
    ['a favorite name of spaces', async (page) => {
      await page.evaluate(() => fetch('/api/favorite-add', {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ name: '   ', group: 0, camera: 'CAM0101001' }),
      }).then((r) => r.json()).then((a) => { window.zevraBlank = a; }));
      const answer = await page.evaluate(() => window.zevraBlank);
      assert.equal(answer.key, 'nameBlank', 'refused on the server too');
      await page.getByTestId('favorite-new-name').fill('   ');
      await page.getByTestId('favorite-add').click();
    }, '请输入名称', 'Enter a name'],
  ];
  for (const lang of ['zh', 'en']) {
    for (const [what, lead, zh, en] of refusals) {
      it(`says in ${lang === 'zh' ? 'Chinese' : 'English'} why ${what} was refused`, async () => {
        const { page } = f.panel;
        const english = lang === 'en';
        if (english) {
          await page.getByTestId('lang-switch').click();
          await page.locator('h1', { hasText: 'CCTV dispatch' }).waitFor();
        }
        try {
          const stored = query(f.root, 'select count(*) n from TB5015_CCTVFAV')[0].n;
          await lead(page);
          const text = await messageText(page, english ? en : zh);
          if (!english) assert.doesNotMatch(text, /[A-Za-z]{3,} [A-Za-z]{3,}/, `no English sentence: ${text}`);
          assert.equal(query(f.root, 'select count(*) n from TB5015_CCTVFAV')[0].n, stored);
        } finally {
          await page.getByTestId('favorite-new-name').fill('');
          if (english) {
            await page.getByTestId('lang-switch').click();
            await page.locator('h1', { hasText: 'CCTV 视频调度' }).waitFor();
          }
        }
      });
    }
  }

  it('refuses a favorite name that exists already, and stores it once', async () => {
    const { page } = f.panel;
    await selectScreen(page, 0);
    const name = '重名收藏';
    const count = () => query(f.root, 'select F5015_DESC name from TB5015_CCTVFAV').filter((r) => r.name === name).length;
    await page.getByTestId('favorite-new-name').fill(name);
    await page.getByTestId('favorite-add').click();
    await page.getByTestId('favorite-name').filter({ hasText: name }).waitFor();
    await page.getByTestId('favorite-new-name').fill(name);
    await page.getByTestId('favorite-add').click();
    await messageText(page, `已有名为“${name}”的收藏`);
    assert.equal(count(), 1);
    assert.equal(await page.getByTestId('favorite-name').filter({ hasText: name }).count(), 1);
    assert.equal(await page.getByTestId('favorite-new-name').inputValue(), name, 'the typed name stays to be changed');
    await page.getByTestId('favorite-new-name').fill('');
  });

  it('fits 1280×720 without scrolling and cuts none of the texts that matter', async () => {
    const small = await openPanel(f.browser, f.host, { width: 1280, height: 720 });
    try {
      const { page } = small;
      await openGroup(page, '人民广场站', '人民广场站厅');
      await camera(page, 'CAM0301007').click();
      await selectScreen(page, 6);
      await page.evaluate(() => document.fonts.ready);
      const fit = await page.evaluate(() => ({
        width: document.documentElement.scrollWidth, height: document.documentElement.scrollHeight,
        innerWidth, innerHeight,
      }));
      assert.ok(fit.width <= fit.innerWidth && fit.height <= fit.innerHeight, `page ${fit.width}×${fit.height} in ${fit.innerWidth}×${fit.innerHeight}`);
      for (const lang of ['zh', 'en']) {
        const cut = await page.evaluate(() => {
          const cutOff = (el) => el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1;
          const found = [];
          for (const el of document.querySelectorAll('[data-testid="ptz-target"], [data-testid="favorite-name"], [data-testid="hint"] strong, [data-testid^="screen-where-"]')) {
            if (cutOff(el)) found.push(el.textContent);
          }
          // the placeholder against the box it is written in
          const search = document.querySelector('[data-testid="camera-search"]');
          const style = getComputedStyle(search);
          const ctx = document.createElement('canvas').getContext('2d');
          ctx.font = `${style.fontSize} ${style.fontFamily}`;
          const room = search.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - 20;
          if (ctx.measureText(search.placeholder).width > room) found.push(search.placeholder);
          return found;
        });
        assert.deepEqual(cut, [], `${lang}: texts cut`);
        await page.getByTestId('lang-switch').click();
      }
      await page.screenshot({ path: path.join(process.env.ZEVRA_SCREENSHOT_DIR || path.dirname(f.root), 'panel-1280x720.png') });
      assert.deepEqual(small.errors, []);
    } finally {
      await small.context.close();
    }
  });
});

describe('honest status', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  // [what, how the demo root is broken, the problems the header names]
  const cases = [
    ['a missing model', (root) => fs.rmSync(path.join(root, 'data/qxmodel.db')), ['noModel']],
    ['no desk in the settings', (root) => {
      const file = path.join(root, 'cfg/zevraUi.ini');
      fs.writeFileSync(file, fs.readFileSync(file, 'latin1').replace(/^ptzlevel\s*=.*$/gm, ''), 'latin1');
    }, ['noDesk']],
  ];
  for (const [what, breakRoot, keys] of cases) {
    it(`says what is missing with ${what} and does not say connected`, async () => {
      const root = makeRoot();
      breakRoot(root);
      const host = await startHost(root);
      try {
        const { page, context, errors } = await openPanel(browser, host);
        const problems = page.getByTestId('health-problem');
        await problems.first().waitFor();
        assert.deepEqual(await problems.evaluateAll((els) => els.map((e) => e.dataset.key)), keys);
        assert.match(await page.getByTestId('health').innerText(), /zevra-host --check/);
        if (keys.includes('noModel')) {
          await page.getByTestId('link-state').filter({ hasText: '没有模型' }).waitFor();
          assert.notEqual(await page.getByTestId('link-state').innerText(), '已连接');
        }
        assert.deepEqual(errors, []);
        await context.close();
      } finally {
        await host.stop();
        removeRoot(root);
      }
    });
  }

  it('says connected, with nothing else, when the model is loaded', async () => {
    const root = makeRoot();
    const host = await startHost(root);
    try {
      const { page, context } = await openPanel(browser, host);
      await page.getByTestId('link-state').filter({ hasText: '已连接' }).waitFor();
      assert.equal(await page.getByTestId('health').isVisible(), false);
      await context.close();
    } finally {
      await host.stop();
      removeRoot(root);
    }
  });
});
