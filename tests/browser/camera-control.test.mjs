// Camera control from the page: PTZ press-and-hold, preset recall, scan
// rounds, the device-number box, and the messages of refused actions.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { usePanel } from './lib/fixture.mjs';
import { currentLayoutRow, journal, nextAnswer } from './lib/panel.mjs';
import { messageText, screen, screenShows, selectScreen } from './lib/dispatcher.mjs';

// Commands journalled since `mark`, as {op, ...} objects.
const since = (root, mark) => journal(root).slice(mark);

describe('camera control', () => {
  const f = usePanel();

  // [button, command type]
  const holds = [['ptz-5', 5], ['ptz-11', 11], ['ptz-2', 2], ['ptz-10', 10]];
  for (const [button, type] of holds) {
    it(`${button}: mouse state 1 while held, one final 0 on release`, async () => {
      const { page } = f.panel;
      await selectScreen(page, 4);  // CAM0301004 on the second monitor
      await page.getByTestId('ptz-step').fill('3');
      const mark = journal(f.root).length;
      await page.getByTestId(button).hover();
      const pressed = nextAnswer(page, 'ptz');
      await page.mouse.down();
      assert.equal((await pressed).ok, true);
      assert.match(await page.getByTestId(button).getAttribute('class'), /held/);
      // a held button repeats mouse state 1 every 400 ms: a slow run may see repeats
      const held = since(f.root, mark);
      assert.deepEqual([...new Set(held.filter((l) => l.op === 'SelectCam').map((l) => `${l.camera} ${l.mode}`))],
        ['CAM0301004 1']);
      assert.deepEqual([...new Set(held.filter((l) => l.op === 'PTZ').map((l) => `${l.type} ${l.step}`))], [`${type} 3`]);

      const released = nextAnswer(page, 'ptz');
      await page.mouse.up();
      assert.equal((await released).ok, true);
      const all = since(f.root, mark);
      const modes = all.filter((l) => l.op === 'SelectCam').map((l) => l.mode);
      assert.match(modes.join(''), /^1+0$/);
      assert.deepEqual(all.filter((l) => l.op === 'PTZ').map((l) => [l.type, l.step]), modes.map(() => [type, 3]));
      assert.deepEqual(all.filter((l) => l.op === 'SelectMon').map((l) => l.monitor), modes.map(() => 'MON_OCC_B'));
    });
  }

  it('repeats mouse state 1 while a button is held', async () => {
    const { page } = f.panel;
    await selectScreen(page, 0);
    const mark = journal(f.root).length;
    await page.getByTestId('ptz-3').hover();
    await page.mouse.down();
    await new Promise((resolve) => setTimeout(resolve, 1300));
    const released = nextAnswer(page, 'ptz');
    await page.mouse.up();
    await released;
    const modes = since(f.root, mark).filter((l) => l.op === 'SelectCam').map((l) => l.mode).join('');
    // a press, two or three repeats 400 ms apart, the release
    assert.match(modes, /^1{3,5}0$/);
  });

  it('holds and releases by keyboard too', async () => {
    const { page } = f.panel;
    await selectScreen(page, 0);
    const mark = journal(f.root).length;
    await page.getByTestId('ptz-1').focus();
    const pressed = nextAnswer(page, 'ptz');
    await page.keyboard.down('Space');
    await pressed;
    const released = nextAnswer(page, 'ptz');
    await page.keyboard.up('Space');
    await released;
    assert.deepEqual(since(f.root, mark).filter((l) => l.op === 'SelectCam').map((l) => [l.camera, l.mode]),
      [['CAM0101001', 1], ['CAM0101001', 0]]);
  });

  it('refuses a step outside 0 to 255 on the page, with a message and no command', async () => {
    const { page } = f.panel;
    await selectScreen(page, 0);
    await page.getByTestId('ptz-step').fill('300');
    const mark = journal(f.root).length;
    await page.getByTestId('ptz-1').hover();
    await page.mouse.down();
    await page.mouse.up();
    await messageText(page, /0 到 255/);
    assert.equal(journal(f.root).length, mark);
    await page.getByTestId('ptz-step').fill('5');
  });

  it('recalls a preset on the selected screen', async () => {
    const { page } = f.panel;
    await selectScreen(page, 6);  // CAM0503002 on the second monitor
    await page.getByTestId('preset-no').fill('7');
    const mark = journal(f.root).length;
    const answer = nextAnswer(page, 'preset');
    await page.getByTestId('preset-go').click();
    assert.equal((await answer).ok, true);
    const sent = since(f.root, mark);
    assert.deepEqual(sent.map((l) => l.op).slice(-3), ['SelectCam', 'SelectMon', 'View']);
    assert.equal(sent.at(-1).preset, 7);
    assert.equal(sent.find((l) => l.op === 'SelectCam').camera, 'CAM0503002');
  });

  it('starts a scan round with its number and stops it with 0', async () => {
    const { page } = f.panel;
    await selectScreen(page, 1);
    await page.getByTestId('scan-param').fill('2');
    for (const [button, param] of [['scan-start', 2], ['scan-stop', 0]]) {
      const mark = journal(f.root).length;
      const answer = nextAnswer(page, 'scan');
      await page.getByTestId(button).click();
      assert.equal((await answer).ok, true, button);
      const sent = since(f.root, mark);
      assert.deepEqual(sent.map((l) => l.op), ['Login', 'SelectCam', 'SelectMon', 'Scan'], button);
      assert.equal(sent.at(-1).param, param, button);
      assert.equal(sent[1].mode, 3, `${button}: scan selection mode`);
    }
  });

  it('says why a command on an empty screen was refused, and sends nothing', async () => {
    const { page } = f.panel;
    const cleared = nextAnswer(page, 'screen');
    await page.getByTestId('clear-2').click();
    assert.equal((await cleared).ok, true);
    await screenShows(page, 2, '');
    assert.equal(currentLayoutRow(f.root, 10).cameras[2], '');
    await selectScreen(page, 2);
    const mark = journal(f.root).length;
    const answer = nextAnswer(page, 'preset');
    await page.getByTestId('preset-go').click();
    const refused = await answer;
    assert.equal(refused.ok, false);
    assert.equal(refused.key, 'screenEmpty', 'the server gives a reason by key');
    const text = await messageText(page, '画面 3 没有摄像机');
    assert.match(text, /失败/);
    assert.equal(text.includes(refused.message), false, 'no English sentence on the Chinese page');
    assert.equal(journal(f.root).length, mark);
  });

  it('finds a camera by device number and puts it on the selected screen', async () => {
    const { page } = f.panel;
    await selectScreen(page, 5);
    await page.getByTestId('devno-input').fill('103107');
    await page.getByTestId('devno-find').click();
    const result = page.getByTestId('devno-result');
    await result.getByText('人民广场客服中心07').waitFor();
    // the found camera is picked: the centred view names it
    await page.getByTestId('where-shown').getByText('人民广场客服中心07').waitFor();
    await page.getByTestId('devno-put').click();
    await screenShows(page, 5, 'CAM0301007');
    assert.equal(currentLayoutRow(f.root, 10).cameras[5], 'CAM0301007');
  });

  it('says so when no camera has the device number', async () => {
    const { page } = f.panel;
    const shown = await screen(page, 5).getAttribute('data-camera');
    const answer = nextAnswer(page, 'devno');
    await page.getByTestId('devno-input').fill('999999');
    await page.getByTestId('devno-find').click();
    assert.equal((await answer).ok, false);
    await messageText(page, /999999/);
    assert.equal(await page.getByTestId('devno-result').innerText(), '');
    assert.equal(await screen(page, 5).getAttribute('data-camera'), shown, 'nothing put anywhere');
  });
});
