// Cameras that answer: the demo root with station 1's cameras on the camera
// simulator (scripts/demo-cameras.sh), driven from the page. A held button
// moves the simulated camera and its release or the page's close stops it, a
// preset recall puts it at the preset, and a simulator that stops answering
// shows on the screen and in the journal.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { journal, nextAnswer, openPanel } from './lib/panel.mjs';
import { selectScreen } from './lib/dispatcher.mjs';
import { simCamera, simFault, sleep, useCameraPanel } from './lib/cameras.mjs';

// Waits until the camera's status satisfies pred; the last status.
async function until(root, code, pred, ms = 3000) {
  const end = Date.now() + ms;
  let c = await simCamera(root, code);
  while (!pred(c) && Date.now() < end) {
    await sleep(50);
    c = await simCamera(root, code);
  }
  assert.ok(pred(c), `${code}: ${JSON.stringify(c)}`);
  return c;
}

describe('cameras on the simulator', () => {
  const f = useCameraPanel();

  it('holding "left" pans the camera left, and releasing stops it', async () => {
    const { page } = f.panel;
    await selectScreen(page, 0);  // CAM0101001
    await page.getByTestId('ptz-step').fill('10');
    const start = (await simCamera(f.root, 'CAM0101001')).pan;
    await page.getByTestId('ptz-3').hover();
    await page.mouse.down();
    // held beyond the gateway's one second: the page's repeats keep it moving
    await sleep(1500);
    const moving = await simCamera(f.root, 'CAM0101001');
    assert.ok(moving.moving, JSON.stringify(moving));
    assert.ok(moving.pan < start - 0.3, `pan ${moving.pan} from ${start}`);
    const released = nextAnswer(page, 'ptz');
    await page.mouse.up();
    await released;
    const stopped = await until(f.root, 'CAM0101001', (c) => !c.moving, 1000);
    await sleep(300);
    assert.equal((await simCamera(f.root, 'CAM0101001')).pan, stopped.pan);
    await page.getByTestId('outcome-0').filter({ hasText: /云台|停止|PTZ|stop/ }).waitFor();
  });

  it('two pages of one browser each hold a camera: closing one stops only its own', async () => {
    const first = await openPanel(f.browser, f.host);
    const other = await first.context.newPage();
    await other.goto(f.host.url);
    await other.locator('body[data-ready=true]').waitFor();
    // another screen with a simulated camera (station 1's) than screen 0's CAM0101001
    const slots = await other.locator('[data-camera]').evaluateAll(
      (els) => els.map((e) => [e.dataset.testid, e.dataset.camera]));
    const [otherScreen, otherCamera] = slots.find(([id, code]) =>
      /^screen-[1-9]\d*$/.test(id) && code.startsWith('CAM01') && code !== 'CAM0101001');
    await selectScreen(first.page, 0);
    await first.page.getByTestId('ptz-3').hover();
    await first.page.mouse.down();
    await other.bringToFront();
    await selectScreen(other, Number(otherScreen.slice(7)));
    await other.getByTestId('ptz-4').hover();
    await other.mouse.down();
    await until(f.root, 'CAM0101001', (c) => c.moving, 2000);
    await until(f.root, otherCamera, (c) => c.moving, 2000);
    await other.close();
    await until(f.root, otherCamera, (c) => !c.moving, 1500);
    // the first page still holds its button: its camera never stops meanwhile
    for (const end = Date.now() + 1000; Date.now() < end; await sleep(20)) {
      assert.ok((await simCamera(f.root, 'CAM0101001')).moving, "the other page's closing stopped this page's camera");
    }
    await first.page.mouse.up();
    await until(f.root, 'CAM0101001', (c) => !c.moving, 1500);
    await first.context.close();
  });

  it('closing the page while a button is held stops the camera within 1.5 s', async () => {
    const second = await openPanel(f.browser, f.host);
    const { page } = second;
    await selectScreen(page, 0);
    await page.getByTestId('ptz-4').hover();
    await page.mouse.down();
    await until(f.root, 'CAM0101001', (c) => c.moving, 2000);
    const closed = Date.now();
    await second.context.close();
    await until(f.root, 'CAM0101001', (c) => !c.moving, 1500);
    assert.ok(Date.now() - closed <= 1500, `stopped after ${Date.now() - closed} ms`);
  });

  it('a preset recall puts the camera at the preset', async () => {
    const { page } = f.panel;
    await selectScreen(page, 0);
    await page.getByTestId('preset-no').fill('3');
    const answer = nextAnswer(page, 'preset');
    await page.getByTestId('preset-go').click();
    assert.equal((await answer).ok, true);
    const cam = await simCamera(f.root, 'CAM0101001');
    const preset = cam.presets.find((p) => p.token === '3');
    const there = await until(f.root, 'CAM0101001', (c) => Math.abs(c.pan - preset.pan) < 0.01 && Math.abs(c.tilt - preset.tilt) < 0.01);
    assert.equal(String(there.lastPreset), '3');
    await page.getByTestId('outcome-0').filter({ hasText: /预置位|preset/ }).waitFor();
  });

  it('a camera whose simulator stopped shows "not reachable" on its screen and in the journal', async () => {
    const { page } = f.panel;
    await simFault(f.root, 1, 'down');
    await selectScreen(page, 0);
    await page.getByTestId('preset-no').fill('2');
    const mark = journal(f.root).length;
    await page.getByTestId('preset-go').click();
    const line = page.getByTestId('outcome-0');
    await line.filter({ hasText: /无法连接|not reachable/ }).waitFor();
    assert.match(await line.textContent(), /CAM0101001/);
    assert.equal(await line.getAttribute('data-result'), 'not reachable');
    const view = journal(f.root).slice(mark).find((l) => l.op === 'View');
    assert.ok(view && view.seq > 0, 'the command line carries its sequence number');
    const outcome = journal(f.root).find((l) => l.op === 'Outcome' && l.seq === view.seq);
    assert.equal(outcome.result, 'not reachable');
    assert.equal(outcome.camera, 'CAM0101001');
    await simFault(f.root, 1, 'none');
  });
});
