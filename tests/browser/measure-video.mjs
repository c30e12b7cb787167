// Measures the live video's delay in Chromium: from a frame's capture (the
// time the camera simulator draws into each frame) to that frame shown on
// the panel (requestVideoFrameCallback's expected display time), for the
// demo's station 1 cameras on the panel's screens, and the simulator's own
// encoding delay beside it. Prints the figures; asserts nothing.
//   ZEVRA_BIN_DIR=$PWD/build/bin node tests/browser/measure-video.mjs [SECONDS]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser } from './lib/browser.mjs';
import { BIN_DIR, SOURCE_DIR, makeRoot, openPanel, removeRoot, startHost } from './lib/panel.mjs';

const seconds = Number(process.argv[2] || 20);
const root = makeRoot('zevra-video-');
execFileSync('bash', [path.join(SOURCE_DIR, 'scripts/demo-cameras.sh'), root, BIN_DIR],
  { env: { ...process.env, DEMO_WATCH_PID: String(process.pid) }, stdio: ['ignore', 'ignore', 'inherit'] });
const host = await startHost(root);
const browser = await launchBrowser();
const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * q))];

try {
  const { page } = await openPanel(browser, host);
  await page.waitForFunction(() => document.querySelectorAll('.video.live').length >= 2, null, { timeout: 15000 });
  // each shown frame: its capture time read from the blocks of its top
  // row (white 1, black 0), against the wall clock of its display
  await page.evaluate(() => {
    window.zevraDelays = [];
    const canvas = document.createElement('canvas');
    canvas.width = 640;
    canvas.height = 16;
    const g = canvas.getContext('2d', { willReadFrequently: true });
    window.zevraVideoFrame = (video, meta) => {
      if (!meta || video.videoWidth !== 640) return;
      g.drawImage(video, 0, 0, 640, 16, 0, 0, 640, 16);
      const row = g.getImageData(0, 8, 640, 1).data;
      const white = (i) => { const x = 56 + 16 * i; return (row[4 * x] + row[4 * x + 1] + row[4 * x + 2]) / 3 > 128; };
      if (!white(0) || white(33)) return;
      let captured = 0;
      for (let k = 1; k <= 32; ++k) captured = captured * 2 + (white(k) ? 1 : 0);
      const shown = performance.timeOrigin + meta.expectedDisplayTime;
      window.zevraDelays.push((shown - captured) % 4294967296);
    };
  });
  await page.waitForTimeout(seconds * 1000);
  const delays = (await page.evaluate(() => window.zevraDelays)).map((d) => (d > 2147483648 ? d - 4294967296 : d));
  const state = JSON.parse(fs.readFileSync(path.join(root, 'run/camsim.json'), 'utf8'));
  const status = await (await fetch(state.status)).json();
  const encoding = status.cameras.filter((c) => c.stream && c.stream.encoders > 0)
    .map((c) => `${c.code} p50 ${c.stream.encodeMsP50} ms p99 ${c.stream.encodeMsP99} ms`);
  console.log(`video delay, capture to shown in Chromium: ${delays.length} frames over ${seconds} s, `
    + `p50 ${quantile(delays, 0.5).toFixed(1)} ms, p99 ${quantile(delays, 0.99).toFixed(1)} ms, `
    + `min ${Math.min(...delays).toFixed(1)} ms, max ${Math.max(...delays).toFixed(1)} ms`);
  console.log(`the simulator's own encoding delay (capture to its first RTP packet): ${encoding.join('; ')}`);
} finally {
  await browser.close();
  await host.stop();
  const pidFile = path.join(root, 'run/camsim.pid');
  if (fs.existsSync(pidFile)) {
    try { process.kill(Number(fs.readFileSync(pidFile, 'utf8'))); } catch { /* already gone */ }
  }
  removeRoot(root);
}
void BIN_DIR;
