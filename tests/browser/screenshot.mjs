// Takes docs/panel.png and docs/wall.png: the panel on a fresh demo model
// with station 1's cameras on the camera simulator, so its screens show
// their pictures, a station's hall cameras open and one camera picked (the
// tree, both monitors, the first with four pictures, the controls, the other desks and the
// camera-centred view with the picked camera's picture); and the wall page
// of monitor 1 as a kiosk shows it.
//   node tests/browser/screenshot.mjs [PANEL.png [WALL.png]]     (or: make screenshot)
// ZEVRA_PANEL_SIZE=WxH sets the panel's window (default 1600x900).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser } from './lib/browser.mjs';
import { BIN_DIR, makeRoot, openPanel, removeRoot, SOURCE_DIR, startHost } from './lib/panel.mjs';
import { camera, openGroup, screen, screenShows } from './lib/dispatcher.mjs';
import { pictureShown } from './lib/cameras.mjs';

const out = path.resolve(process.argv[2] || path.join(SOURCE_DIR, 'docs/panel.png'));
const wallOut = path.resolve(process.argv[3] || path.join(path.dirname(out), 'wall.png'));
const root = makeRoot('zevra-screenshot-');
execFileSync('bash', [path.join(SOURCE_DIR, 'scripts/demo-cameras.sh'), root, BIN_DIR],
  { env: { ...process.env, DEMO_WATCH_PID: String(process.pid) }, stdio: ['ignore', 'ignore', 'inherit'] });
const host = await startHost(root);
const browser = await launchBrowser();
try {
  const [width, height] = (process.env.ZEVRA_PANEL_SIZE || '1600x900').split('x').map(Number);
  const { page } = await openPanel(browser, host, { width, height });
  await openGroup(page, '西山站', '西山站厅');
  // the first monitor all of simulated cameras
  for (const [index, code] of [[2, 'CAM0101005'], [3, 'CAM0101007']]) {
    await camera(page, code).dragTo(screen(page, index));
    await screenShows(page, index, code);
  }
  await camera(page, 'CAM0101003').click();
  await page.getByTestId('where-none').waitFor();
  await pictureShown(page, 'picked-picture');
  await pictureShown(page, 'picture-0');
  await pictureShown(page, 'picture-1');
  await pictureShown(page, 'picture-2');
  await pictureShown(page, 'picture-3');
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: out });
  console.log(`screenshot: ${out}`);

  const wall = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  const wallPage = await wall.newPage();
  await wallPage.goto(`${host.base}wall?monitor=1&token=${host.token}`);
  await wallPage.locator('body[data-ready=true]').waitFor();
  await pictureShown(wallPage, 'wall-picture-0');
  await pictureShown(wallPage, 'wall-picture-1');
  await pictureShown(wallPage, 'wall-picture-2');
  await pictureShown(wallPage, 'wall-picture-3');
  await wallPage.evaluate(() => document.fonts.ready);
  await wallPage.screenshot({ path: wallOut });
  console.log(`screenshot: ${wallOut}`);
} finally {
  await browser.close();
  await host.stop();
  const pidFile = path.join(root, 'run/camsim.pid');
  if (fs.existsSync(pidFile)) {
    try { process.kill(Number(fs.readFileSync(pidFile, 'utf8'))); } catch { /* already gone */ }
  }
  removeRoot(root);
}
