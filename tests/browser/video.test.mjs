// Live video on the panel and the wall, from the camera simulator's RTSP
// streams through the host's relay: a switched screen plays its new camera
// within 1 s and its frames advance, holding "left" moves the scene in the
// video, two pages of one camera make one RTSP session at the camera, a
// stopped camera shows "无信号" within 2 s and plays again within 3 s of its
// restart, the wall plays its four windows, nothing the browser gets holds
// a camera's address or password, and closing every page ends the
// camera's session within 5 s.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { nextAnswer, openPanel } from './lib/panel.mjs';
import { camera, openGroup, screen, screenShows, selectScreen } from './lib/dispatcher.mjs';
import { pictureShown, shownAspect, simCamera, simFault, simSecrets, sleep, useCameraPanel } from './lib/cameras.mjs';

// Resolves when the video layer plays and has shown `more` frames beyond `after`; the frame count.
async function videoPlays(page, testid, { after = 0, more = 3, timeout = 5000 } = {}) {
  const handle = await page.waitForFunction(([id, from, n]) => {
    const layer = document.querySelector(`[data-testid="${id}"]`);
    const frames = layer ? Number(layer.dataset.frames || 0) : 0;
    return layer && layer.classList.contains('live') && layer.dataset.state === 'playing' && frames >= from + n ? frames : false;
  }, [testid, after, more], { timeout, polling: 20 });
  return handle.jsonValue();
}

function frames(page, testid) {
  return page.evaluate((id) => Number(document.querySelector(`[data-testid="${id}"]`).dataset.frames || 0), testid);
}

// The video's current frame, drawn at 160x90 (RGB bytes, without the capture-time row).
function videoPixels(page, testid) {
  return page.evaluate((id) => {
    const video = document.querySelector(`[data-testid="${id}"] video`);
    const canvas = document.createElement('canvas');
    canvas.width = 160;
    canvas.height = 90;
    const g = canvas.getContext('2d');
    g.drawImage(video, 0, 0, 160, 90);
    const d = g.getImageData(0, 8, 160, 82).data;
    const out = [];
    for (let i = 0; i < d.length; i += 4) out.push(d[i], d[i + 1], d[i + 2]);
    return out;
  }, testid);
}

function differing(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i += 3) {
    if (Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]) > 60) n += 1;
  }
  return n / (a.length / 3);
}

async function streamClients(root, code) {
  const c = await simCamera(root, code);
  return c.stream ? c.stream.clients : -1;
}

async function waitFor(what, ms) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (await what()) return true;
    await sleep(50);
  }
  return what();
}

describe('live video of the cameras', () => {
  const f = useCameraPanel();
  const answers = [];

  it('a switched screen plays the new camera within 1 s and its frames advance', async () => {
    const { page } = f.panel;
    page.on('response', async (r) => {
      const type = r.headers()['content-type'] || '';
      const entry = { url: r.url(), headers: JSON.stringify(r.headers()), body: '' };
      answers.push(entry);
      if (type.startsWith('text/event-stream') || type.startsWith('application/octet-stream')) return;
      try { entry.body = (await r.body()).toString('latin1'); } catch { /* gone */ }
    });
    await videoPlays(page, 'video-0', { timeout: 10000 });
    await openGroup(page, '西山站', '西山站厅');
    const dropped = Date.now();
    await camera(page, 'CAM0101007').dragTo(screen(page, 2));
    await screenShows(page, 2, 'CAM0101007');
    await videoPlays(page, 'video-2', { more: 2, timeout: 3000 });
    const took = Date.now() - dropped;
    console.log(`video: camera put on a screen to its video moving ${took} ms`);
    assert.ok(took <= 1000, `${took} ms`);
    const size = await page.locator('[data-testid="video-2"] video').evaluate((v) => [v.videoWidth, v.videoHeight, v.muted, v.controls]);
    assert.deepEqual(size, [640, 360, true, false]);
    const n = await frames(page, 'video-2');
    await videoPlays(page, 'video-2', { after: n, more: 10, timeout: 2000 });
    // the still picture stays under it, for the moment the video is not there
    assert.equal(await page.locator('[data-testid="picture-2"]').count(), 1);
  });

  it('a screen keeps the picture\'s and the video\'s shape at 1920x1080, letterboxed in its wider tile', async () => {
    const { context, page } = await openPanel(f.browser, f.host, { width: 1920, height: 1080 });
    try {
      await videoPlays(page, 'video-0', { timeout: 10000 });
      const source = await page.locator('[data-testid="video-0"] video').evaluate((v) => v.videoWidth / v.videoHeight);
      const video = await shownAspect(page, page.getByTestId('video-0'));
      assert.ok(Math.abs(video / source - 1) < 0.04, `video drawn at ${video.toFixed(2)}:1, the stream is ${source.toFixed(2)}:1`);
      // the still picture alone, as for a camera without a stream
      await page.getByTestId('video-0').evaluate((v) => { v.style.display = 'none'; });
      await pictureShown(page, 'picture-0');
      // read off a loaded picture: a newer one may be loading in its place by now
      const still = await (await page.waitForFunction(() => {
        const i = document.querySelector('[data-testid="picture-0"] img');
        return i && i.complete && i.naturalWidth > 0 ? i.naturalWidth / i.naturalHeight : false;
      }, null, { timeout: 5000, polling: 50 })).jsonValue();
      const picture = await shownAspect(page, page.getByTestId('picture-0'));
      assert.ok(Math.abs(picture / still - 1) < 0.04, `picture drawn at ${picture.toFixed(2)}:1, the camera's is ${still.toFixed(2)}:1`);
    } finally {
      await context.close();
    }
  });

  it('holding "left" moves the scene in the video', async () => {
    const { page } = f.panel;
    await selectScreen(page, 0);  // CAM0101001
    await page.getByTestId('ptz-step').fill('10');
    await videoPlays(page, 'video-0');
    const before = await videoPixels(page, 'video-0');
    const start = (await simCamera(f.root, 'CAM0101001')).pan;
    await page.getByTestId('ptz-3').hover();
    await page.mouse.down();
    await sleep(1200);
    const released = nextAnswer(page, 'ptz');
    await page.mouse.up();
    await released;
    assert.ok((await simCamera(f.root, 'CAM0101001')).pan < start - 0.2);
    await sleep(300);
    const share = differing(before, await videoPixels(page, 'video-0'));
    assert.ok(share > 0.1, `only ${(share * 100).toFixed(1)} % of the pixels changed`);
  });

  it('two pages showing one camera make one RTSP session at the camera, and the wall plays its four windows', async () => {
    const { page } = f.panel;
    // the first monitor's four screens on cameras with streams
    await openGroup(page, '西山站', '西山站厅');
    await camera(page, 'CAM0101003').dragTo(screen(page, 3));
    await screenShows(page, 3, 'CAM0101003');
    const wall = await page.context().newPage();
    try {
      await wall.goto(new URL('/wall?monitor=1', page.url()).href);
      for (let i = 0; i < 4; ++i) await videoPlays(wall, `wall-video-${i}`, { timeout: 8000 });
      assert.equal(await streamClients(f.root, 'CAM0101001'), 1);
    } finally {
      await wall.close();
    }
  });

  it('a stopped camera shows "无信号" within 2 s and plays again within 3 s of its restart', async () => {
    const { page } = f.panel;
    await videoPlays(page, 'video-0');
    await simFault(f.root, 1, 'down');
    const stopped = Date.now();
    try {
      await page.getByTestId('video-0-state').filter({ hasText: /无信号|no signal/ }).waitFor({ timeout: 2000 });
      console.log(`video: camera stopped to "无信号" ${Date.now() - stopped} ms`);
      // the cause with it, and it stays while the camera is away
      await sleep(500);
      assert.match(await page.getByTestId('video-0-state').innerText(), /^(无信号|no signal) · \S/);
      // in the page's language, the device's own words in the tooltip
      assert.match(await page.getByTestId('video-0-state').innerText(), /^[^A-Za-z]*$/);
      assert.match(await page.getByTestId('video-0-state').getAttribute('title'), /\S/);
      // its last frame stays
      assert.ok(await page.locator('[data-testid="video-0"] video').evaluate((v) => v.videoWidth > 0));
    } finally {
      await simFault(f.root, 1, 'none');
    }
    const restarted = Date.now();
    const n = await frames(page, 'video-0');
    await videoPlays(page, 'video-0', { after: n, more: 2, timeout: 3000 });
    console.log(`video: camera restarted to its video moving ${Date.now() - restarted} ms`);
    assert.equal(await page.getByTestId('video-0-state').innerText(), '');
  });

  it('nothing the browser gets holds a camera address or password', async () => {
    const secrets = simSecrets(f.root);
    const rtsp = answers.filter((a) => a.url.includes('/api/video/'));
    assert.ok(rtsp.length > 0, 'the page asked for video');
    for (const a of answers) {
      for (const secret of secrets) {
        assert.equal(a.url.includes(secret), false, `${a.url} holds ${secret}`);
        assert.equal(a.headers.includes(secret), false, `${a.url}'s headers hold ${secret}`);
        assert.equal(a.body.includes(secret), false, `${a.url}'s body holds ${secret}`);
      }
    }
    // the stream's own state messages, as the page received them
    const states = await f.panel.page.evaluate(() => [...document.querySelectorAll('.video-state')].map((e) => `${e.textContent} ${e.title}`));
    for (const s of states) for (const secret of secrets) assert.equal(s.includes(secret), false, s);
  });

  it('closing every page ends the camera sessions within 5 s', async () => {
    assert.ok(await waitFor(async () => await streamClients(f.root, 'CAM0101001') === 1, 3000), 'one session of the camera');
    await f.panel.page.close();
    const closed = Date.now();
    assert.ok(await waitFor(async () => await streamClients(f.root, 'CAM0101001') === 0, 5000), 'still streaming');
    console.log(`video: last page closed to the camera's session closed ${Date.now() - closed} ms`);
  });
});
