// The event stream of a page that the panel turned away because every
// stream slot was taken: the page says it is reconnecting (never "panel
// closed"), tries again with a growing delay, and is live again once a slot
// frees; a change made on another page then reaches it.
import assert from 'node:assert/strict';
import http from 'node:http';
import { describe, it } from 'node:test';
import { usePanel } from './lib/fixture.mjs';
import { openPanel } from './lib/panel.mjs';
import { chooseHalf } from './lib/dispatcher.mjs';

const MAX_STREAMS = 32;  // CHttpServer::kMaxStreams, as API.md documents it

// A session cookie of the panel, as a second browser would get it.
async function signIn(host) {
  const answer = await fetch(host.url, { redirect: 'manual' });
  assert.equal(answer.status, 303);
  return /zevra_session=([0-9a-f]+)/.exec(answer.headers.get('set-cookie'))[1];
}

// Opens an event stream and resolves with it once the server answered.
function openStream(host, cookie) {
  return new Promise((resolve, reject) => {
    const request = http.get({ host: '127.0.0.1', port: host.port, path: '/api/events',
      headers: { Cookie: `zevra_session=${cookie}` } }, (response) => {
      response.on('data', () => {});
      response.on('error', () => {});
      resolve({ status: response.statusCode, close: () => request.destroy() });
    });
    request.on('error', reject);
  });
}

describe('a page told busy', () => {
  const f = usePanel();

  it('reconnects when a slot frees and goes on drawing changes', async () => {
    const cookie = await signIn(f.host);
    // the first page holds one slot; the rest are taken here
    const taken = [];
    for (let i = 0; i < MAX_STREAMS - 1; i += 1) {
      const stream = await openStream(f.host, cookie);
      assert.equal(stream.status, 200, `stream ${i + 1}`);
      taken.push(stream);
    }
    const refused = await openStream(f.host, cookie);
    assert.equal(refused.status, 503, 'every slot is taken');
    refused.close();

    const second = await openPanel(f.browser, f.host);
    try {
      const link = second.page.getByTestId('link-state');
      await second.page.locator('[data-testid="link-state"].down').waitFor();
      // a few retries later it still waits, and never says the panel closed
      await second.page.waitForTimeout(1500);
      assert.match(await link.innerText(), /重连|reconnecting/);
      assert.doesNotMatch(await link.innerText(), /面板已关闭|panel closed/);

      taken.pop().close();
      await second.page.locator('[data-testid="link-state"].up').waitFor({ timeout: 15000 });

      // a change on the first page reaches the second through its new stream
      await chooseHalf(f.panel.page, 0, 'single');
      await second.page.locator('[data-testid="half-0-single"][aria-checked="true"]').waitFor();
      await chooseHalf(f.panel.page, 0, 'four');
      await second.page.locator('[data-testid="half-0-four"][aria-checked="true"]').waitFor();
      assert.deepEqual(second.errors.filter((e) => !/503/.test(e)), []);
    } finally {
      for (const stream of taken) stream.close();
      await second.context.close();
    }
  });
});
