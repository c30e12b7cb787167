// The per-file fixture of the browser tests: one browser, one demo QXROOT
// and one zevra-host on it for all tests of a describe block, and (unless
// `page: false`) one panel page. The host must end cleanly at the close.
import assert from 'node:assert/strict';
import { after, before } from 'node:test';
import { launchBrowser } from './browser.mjs';
import { makeRoot, openPanel, removeRoot, startHost } from './panel.mjs';

export function usePanel({ page = true } = {}) {
  const f = { browser: null, root: null, host: null, panel: null };
  before(async () => {
    f.browser = await launchBrowser();
    f.root = makeRoot();
    f.host = await startHost(f.root);
    if (page) f.panel = await openPanel(f.browser, f.host);
  });
  after(async () => {
    await f.panel?.context.close();
    await f.browser?.close();
    const exit = await f.host?.stop();
    if (f.root) removeRoot(f.root);
    assert.deepEqual(exit, { code: 0, signal: null }, 'zevra-host ends cleanly');
  });
  return f;
}
