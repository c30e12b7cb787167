// Pictures on the panel, from the camera simulator through the panel's
// server: a camera put on a screen shows its picture within 2 s, holding
// "left" changes what it shows, the picked camera shows its picture in the
// tree and the camera-centred view, a camera that stops answering or sends
// a picture above the limit keeps its last picture marked old, and nothing
// the page receives holds a camera's password or address.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { nextAnswer } from './lib/panel.mjs';
import { camera, openGroup, screen, screenShows, selectScreen } from './lib/dispatcher.mjs';
import { pictureShown, picturePixels, simCamera, simFault, simSecrets, sleep, useCameraPanel } from './lib/cameras.mjs';

// Share of pixels that differ by more than a little between two RGBA arrays.
function differing(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i += 4) {
    if (Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]) > 60) n += 1;
  }
  return n / (a.length / 4);
}

describe('pictures of the cameras', () => {
  const f = useCameraPanel();
  // every answer the pages get, kept to look for secrets at the end
  const bodies = [];

  it('a camera put on a screen shows its picture within 2 s', async () => {
    const { page } = f.panel;
    page.on('response', async (r) => {
      if ((r.headers()['content-type'] || '').startsWith('text/event-stream')) return;
      try { bodies.push({ url: r.url(), headers: JSON.stringify(r.headers()), body: (await r.body()).toString('latin1') }); } catch { /* gone */ }
    });
    await openGroup(page, '西山站', '西山站厅');
    const dropped = Date.now();
    await camera(page, 'CAM0101007').dragTo(screen(page, 2));
    await screenShows(page, 2, 'CAM0101007');
    await pictureShown(page, 'picture-2', { timeout: 2000 });
    const took = Date.now() - dropped;
    console.log(`pictures: camera put on a screen to its picture shown ${took} ms`);
    assert.ok(took <= 2000, `${took} ms`);
    const size = await page.locator('[data-testid="picture-2"] img').evaluate((img) => [img.naturalWidth, img.naturalHeight]);
    assert.deepEqual(size, [640, 360]);
    assert.match(await page.getByTestId('picture-2-age').innerText(), /秒前|s ago/);
    // a camera without pictures has none, and no picture is asked for it
    assert.equal(await page.getByTestId('picture-3').getAttribute('data-serial'), '');
  });

  it('a new picture replaces the old one in place, without drawing the screen again', async () => {
    const { page } = f.panel;
    await page.evaluate(() => { window.zevraTile = document.querySelector('[data-testid="screen-0"]'); });
    const first = await pictureShown(page, 'picture-0');
    await pictureShown(page, 'picture-0', { after: first, timeout: 3000 });
    assert.equal(await page.evaluate(() => window.zevraTile === document.querySelector('[data-testid="screen-0"]')), true);
  });

  it('holding "left" changes the picture', async () => {
    const { page } = f.panel;
    await selectScreen(page, 0);  // CAM0101001
    await page.getByTestId('ptz-step').fill('10');
    const serial = await pictureShown(page, 'picture-0');
    const before = await picturePixels(page, 'picture-0');
    const start = (await simCamera(f.root, 'CAM0101001')).pan;
    await page.getByTestId('ptz-3').hover();
    await page.mouse.down();
    await sleep(1200);
    const released = nextAnswer(page, 'ptz');
    await page.mouse.up();
    await released;
    const moved = await simCamera(f.root, 'CAM0101001');
    assert.ok(moved.pan < start - 0.2, `pan ${moved.pan} from ${start}`);
    // the picture after the movement: at least two new ones, the last taken after the stop
    const next = await pictureShown(page, 'picture-0', { after: serial, timeout: 3000 });
    await pictureShown(page, 'picture-0', { after: next, timeout: 3000 });
    const after = await picturePixels(page, 'picture-0');
    assert.equal(after.length, before.length);
    const share = differing(before, after);
    assert.ok(share > 0.1, `only ${(share * 100).toFixed(1)} % of the pixels changed`);
  });

  it('the picked camera shows its picture in the camera-centred view, and the tree stays as it is', async () => {
    const { page } = f.panel;
    await openGroup(page, '西山站', '西山站厅');
    await camera(page, 'CAM0101003').click();  // on no screen
    await pictureShown(page, 'picked-picture', { timeout: 4000 });
    assert.equal(await page.getByTestId('camera-tree').locator('.picture').count(), 0, 'no picture in the tree');
    await camera(page, 'CAM0101003').click();  // dropped again
    await page.getByTestId('picked-picture').waitFor({ state: 'detached' });
  });

  it('a camera whose simulator stops keeps its last picture, marked old with its age', async () => {
    const { page } = f.panel;
    await pictureShown(page, 'picture-0');
    await simFault(f.root, 1, 'down');
    try {
      await page.locator('[data-testid="picture-0"][data-old="true"]').waitFor({ timeout: 5000 });
      // the picture that was there when the camera went away stays (a new
      // one may have come between the look above and the fault)
      const last = await page.getByTestId('picture-0').getAttribute('data-serial');
      assert.match(await page.getByTestId('picture-0-age').innerText(), /旧画面|old picture/);
      assert.ok(await page.locator('[data-testid="picture-0"] img').evaluate((img) => img.naturalWidth > 0 && !img.hidden));
      // the age counts on while the camera is away
      const age = async () => Number(/(\d+)/.exec(await page.getByTestId('picture-0-age').innerText())[1]);
      const a = await age();
      await sleep(2100);
      assert.ok(await age() >= a + 1, 'the age grows');
      assert.equal(await page.getByTestId('picture-0').getAttribute('data-serial'), last);
      // a command to it fails as well: its reason goes to the page too
      await selectScreen(page, 0);
      await page.getByTestId('preset-no').fill('2');
      await page.getByTestId('preset-go').click();
      await page.getByTestId('outcome-0').filter({ hasText: /无法连接|not reachable/ }).waitFor();
    } finally {
      await simFault(f.root, 1, 'none');
    }
    await page.locator('[data-testid="picture-0"][data-old="false"]').waitFor({ timeout: 5000 });
  });

  it('a picture larger than the limit is refused: the last one stays, marked old, with the cause', async () => {
    const { page } = f.panel;
    await pictureShown(page, 'picture-0');
    await simFault(f.root, 1, 'oversize');
    try {
      await page.locator('[data-testid="picture-0"][data-old="true"]').waitFor({ timeout: 5000 });
      assert.match(await page.getByTestId('picture-0-age').getAttribute('title'), /refused: the picture is larger than 1048576 bytes/);
      // no picture past the limit reaches the page
      const last = await page.getByTestId('picture-0').getAttribute('data-serial');
      await sleep(1500);
      assert.equal(await page.getByTestId('picture-0').getAttribute('data-serial'), last);
    } finally {
      await simFault(f.root, 1, 'none');
    }
    await page.locator('[data-testid="picture-0"][data-old="false"]').waitFor({ timeout: 5000 });
  });

  it('no response of the page contains a camera password or a camera address', async () => {
    const { page } = f.panel;
    const state = await page.evaluate(() => fetch('/api/state').then((r) => r.text()));
    bodies.push({ url: '/api/state', headers: '', body: state });
    assert.match(state, /"pictures":\{"CAM0101001"/);
    assert.match(state, /not reachable/, 'the outcome of the stopped camera is there');
    const pictures = bodies.filter((b) => b.url.includes('/api/picture/'));
    assert.ok(pictures.length >= 3, `${pictures.length} pictures`);
    const secrets = simSecrets(f.root);
    for (const { url, headers, body } of bodies) {
      for (const secret of secrets) {
        assert.equal(body.includes(secret), false, `${url} holds ${secret}`);
        assert.equal(headers.includes(secret), false, `${url}'s headers hold ${secret}`);
        assert.equal(url.includes(secret), false, `${url}`);
      }
    }
  });

  it('without the session cookie a picture is refused with 403', async () => {
    const context = await f.browser.newContext();
    try {
      const r = await context.request.get(`${f.host.base}api/picture/CAM0101001`);
      assert.equal(r.status(), 403);
      assert.equal((await r.body()).includes(Buffer.from([0xff, 0xd8])), false);
    } finally {
      await context.close();
    }
  });
});
