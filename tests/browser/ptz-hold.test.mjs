// Two desks steer one camera: while the control centre (PTZ level 10)
// holds it, the station desk's page shows who controls it, the station's
// arrow is refused with that message and reaches no device, the control
// centre's release frees the camera at once, and its take-over stops the
// station's movement and says so on the station's page. The camera is a
// Pelco-D dome behind a serial device server of the test's own, which
// keeps every frame it receives.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchBrowser } from './lib/browser.mjs';
import { journal, makeRoot, openPanel, removeRoot, startHost } from './lib/panel.mjs';
import { messageText, selectScreen } from './lib/dispatcher.mjs';

const CAMERA = 'CAM0101001';

// A TCP listener that keeps the bytes it receives.
function frameSink() {
  const sink = { bytes: Buffer.alloc(0) };
  sink.server = net.createServer((socket) => {
    socket.on('data', (d) => { sink.bytes = Buffer.concat([sink.bytes, d]); });
    socket.on('error', () => {});
  });
  return new Promise((resolve) => sink.server.listen(0, '127.0.0.1', () => resolve(sink)));
}

// Pelco-D frames received with the given second command byte (pan right 02,
// left 04, stop 00).
function framesWith(sink, cmd2) {
  let count = 0;
  for (let i = 0; i + 7 <= sink.bytes.length; i += 7) if (sink.bytes[i] === 0xff && sink.bytes[i + 3] === cmd2) ++count;
  return count;
}

async function waitFor(what, check, ms = 3000) {
  const until = Date.now() + ms;
  while (!check()) {
    if (Date.now() > until) throw new Error(`${what} did not happen within ${ms} ms`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

function api(page, action, body) {
  return page.evaluate(([a, b]) => fetch(`/api/${a}`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(b),
  }).then((r) => r.json()), [action, body]);
}

describe('PTZ priority between desks', () => {
  let browser;
  let sink;
  let root;
  let centreHost;
  let stationHost;
  before(async () => {
    browser = await launchBrowser();
    sink = await frameSink();
    root = makeRoot();
    fs.writeFileSync(path.join(root, 'cfg/cctvdevices.ini'), '[gateway]\nptz_hold_s = 30\n'
      + `[dome]\ndriver = pelco-d\nserver = 127.0.0.1:${sink.server.address().port}\ncameras = ${CAMERA}\n`);
    centreHost = await startHost(root);
    stationHost = await startHost(root, { role: 'st03_dispatcher' });
  });
  after(async () => {
    await stationHost?.stop();
    await centreHost?.stop();
    await browser?.close();
    sink?.server.close();
    if (root) removeRoot(root);
  });

  it('shows the holder on the other desk, refuses its arrow, and frees the camera on release', async () => {
    const centre = await openPanel(browser, centreHost);
    const station = await openPanel(browser, stationHost);
    // the station desk puts the control centre's screen 1 camera on its own screen 1
    let found;
    for (let i = 0; i < 50 && !(found && found.complete); ++i) found = await api(station.page, 'search', { text: CAMERA });
    const { group } = found.cameras.find((c) => c.code === CAMERA);
    const placed = await api(station.page, 'screen', { screen: 0, group, camera: CAMERA });
    assert.equal(placed.ok, true, JSON.stringify(placed));
    await station.page.locator(`[data-testid="screen-0"][data-camera="${CAMERA}"]`).waitFor();

    // the control centre holds "left": its own screen says so, with a release button
    await selectScreen(centre.page, 0);
    await centre.page.getByTestId('ptz-3').hover();
    await centre.page.mouse.down();
    await centre.page.getByTestId('hold-0').filter({ hasText: '控制中' }).waitFor();
    await centre.page.mouse.up();
    await waitFor('the left frame', () => framesWith(sink, 0x04) > 0);

    // the station's page names the holder within a second or so
    const held = station.page.getByTestId('hold-0');
    await held.filter({ hasText: '由 控制中心调度台 控制' }).waitFor({ timeout: 3000 });

    // its arrow is refused with the holder's name, level and end, and sends nothing
    await selectScreen(station.page, 0);
    const rightBefore = framesWith(sink, 0x02);
    await station.page.getByTestId('ptz-4').hover();
    await station.page.mouse.down();
    const message = await messageText(station.page, '控制中心调度台');
    await station.page.mouse.up();
    assert.match(message, new RegExp(`${CAMERA}\\) 由 控制中心调度台（PTZ 级别 10）控制，至 \\d\\d:\\d\\d:\\d\\d`));
    const refusal = journal(root).find((l) => l.op === 'Outcome' && l.result === 'refused' && l.camera === CAMERA);
    assert.ok(refusal, 'a refused outcome line in the journal');
    assert.equal(refusal.holderLevel, 10);
    assert.match(refusal.holdUntil, /^\d{4}-\d\d-\d\dT/);
    await station.page.getByTestId('outcome-0').filter({ hasText: '被拒绝 (由 控制中心调度台（PTZ 级别 10）控制' }).waitFor();
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(framesWith(sink, 0x02), rightBefore, 'no frame of the refused arrow reached the camera');

    // the control centre lets go: the station sees it free and moves the camera
    await centre.page.getByTestId('release-0').click();
    await held.waitFor({ state: 'detached', timeout: 3000 });
    const answer = api(station.page, 'ptz', { screen: 0, type: 4, step: 5, mouseState: 1 });
    assert.equal((await answer).ok, true);
    await waitFor('the right frame', () => framesWith(sink, 0x02) > rightBefore);
    await station.page.getByTestId('hold-0').filter({ hasText: '控制中' }).waitFor();
    assert.equal((await api(station.page, 'ptz', { screen: 0, type: 4, step: 5, mouseState: 0 })).ok, true);

    // the control centre takes it over: the camera is stopped, then moves its
    // way, and the station's page says who took it
    const stopsBefore = framesWith(sink, 0x00);
    const leftBefore = framesWith(sink, 0x04);
    assert.equal((await api(centre.page, 'ptz', { screen: 0, type: 3, step: 5, mouseState: 1 })).ok, true);
    await waitFor('the stop and the left frame', () => framesWith(sink, 0x04) > leftBefore);
    assert.ok(framesWith(sink, 0x00) > stopsBefore, 'a stop before the take-over\'s move');
    await station.page.getByTestId('hold-0').filter({ hasText: '已被 控制中心调度台 接管' }).waitFor({ timeout: 3000 });
    assert.equal((await api(centre.page, 'ptz', { screen: 0, type: 3, step: 5, mouseState: 0 })).ok, true);
    assert.deepEqual(centre.errors, []);
    assert.deepEqual(station.errors, []);
    await centre.context.close();
    await station.context.close();
  });
});
