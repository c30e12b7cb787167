// Takes docs/panel.png: the panel on a fresh demo model, with a station's
// hall cameras open and one camera picked, so the picture shows the tree,
// both monitors, the controls, the other desks and the camera-centred view.
//   node tests/browser/screenshot.mjs [OUT.png]     (or: make screenshot)
import path from 'node:path';
import { launchBrowser } from './lib/browser.mjs';
import { makeRoot, openPanel, removeRoot, SOURCE_DIR, startHost } from './lib/panel.mjs';
import { camera, openGroup } from './lib/dispatcher.mjs';

const out = path.resolve(process.argv[2] || path.join(SOURCE_DIR, 'docs/panel.png'));
const root = makeRoot('zevra-screenshot-');
const host = await startHost(root);
const browser = await launchBrowser();
try {
  const { page } = await openPanel(browser, host, { width: 1600, height: 900 });
  await openGroup(page, '人民广场站', '人民广场站厅');
  await camera(page, 'CAM0301001').click();
  await page.getByTestId('where-place').first().waitFor();
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: out });
  console.log(`screenshot: ${out}`);
} finally {
  await browser.close();
  await host.stop();
  removeRoot(root);
}
