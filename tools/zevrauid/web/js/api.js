// The server's actions. Every answer comes back as {ok, result, message,
// ...}; a network failure or an error status becomes ok false with a message
// the dispatcher can read. The page draws from the events, not from here.

async function readAnswer(response) {
  let body = null;
  try {
    body = await response.json();
  } catch (e) {
    body = null;
  }
  if (body && typeof body === 'object') {
    if (!response.ok && body.ok !== false) body.ok = false;
    if (body.ok === false && !body.message) body.message = `HTTP ${response.status}`;
    return body;
  }
  return { ok: false, result: 0, message: `HTTP ${response.status}` };
}

// This page among the others of the browser: the end of its event stream
// stops only the cameras its own held buttons move.
const PAGE = Array.from(crypto.getRandomValues(new Uint8Array(12)), (b) => b.toString(16).padStart(2, '0')).join('');

export async function post(action, body = {}) {
  try {
    const response = await fetch(`/api/${action}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Zevra-Page': PAGE },
      body: JSON.stringify(body),
      credentials: 'same-origin',
    });
    return await readAnswer(response);
  } catch (e) {
    return { ok: false, result: 0, message: String(e && e.message ? e.message : e) };
  }
}

export async function getState() {
  const response = await fetch('/api/state', { credentials: 'same-origin' });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return response.json();
}

// One queue for the commands whose order matters to the camera: a PTZ
// release must reach the server after its press.
let chain = Promise.resolve();
export function postInOrder(action, body) {
  const next = chain.then(() => post(action, body));
  chain = next.catch(() => undefined);
  return next;
}

// The event stream that keeps the store current. `state` carries the whole
// snapshot, `change` the parts that changed since rev `base`; a change that
// does not follow the snapshot held brings the whole one again. A stream
// the server refused (too many open, or the panel not ready) is opened
// again after a growing delay, with the page saying it reconnects; only
// `closing` ends it for good, unless `outlivesClosing` (the wall, which
// nobody reloads): then it waits for the host to come back and starts
// again from the whole snapshot, since a new host counts its revs anew.
const RETRY_FIRST_MS = 500;
const RETRY_MOST_MS = 10000;

export function connectEvents({ onState, onChange, onLink, currentRev, view, outlivesClosing = false }) {
  let events = null;
  let closed = false;
  let fresh = false;
  let retries = 0;
  let timer = 0;

  async function catchUp() {
    try {
      onState(await getState());
    } catch (e) {
      onLink('down');
    }
  }

  function retryLater() {
    if (closed || timer) return;
    const delay = Math.min(RETRY_MOST_MS, RETRY_FIRST_MS * 2 ** retries) * (0.8 + 0.4 * Math.random());
    retries += 1;
    timer = window.setTimeout(() => { timer = 0; open(); }, delay);
  }

  function open() {
    if (closed) return;
    const rev = fresh ? 0 : currentRev();
    fresh = false;
    const params = new URLSearchParams();
    if (rev > 0) params.set('rev', String(rev));
    if (view) params.set('view', view);
    params.set('page', PAGE);
    const query = params.toString();
    events = new EventSource(query ? `/api/events?${query}` : '/api/events');
    const source = events;
    source.addEventListener('open', () => { retries = 0; onLink('up'); });
    // an event that cannot be read counts as missed: the whole snapshot again
    source.addEventListener('state', (e) => {
      onLink('up');
      let snapshot = null;
      try {
        snapshot = JSON.parse(e.data);
      } catch (err) {
        catchUp();
        return;
      }
      onState(snapshot);
    });
    source.addEventListener('change', (e) => {
      onLink('up');
      let change = null;
      try {
        change = JSON.parse(e.data);
      } catch (err) {
        change = null;
      }
      if (!change || !onChange(change)) catchUp();
    });
    source.addEventListener('closing', () => {
      source.close();
      onLink('closed');
      if (!outlivesClosing) {
        closed = true;
        return;
      }
      fresh = true;
      retries = 0;
      retryLater();
    });
    source.addEventListener('error', () => {
      if (closed) return;
      onLink('down');
      // the browser retries a stream that broke off by itself, but not one
      // the server answered with an error status
      if (source.readyState === EventSource.CLOSED) retryLater();
    });
  }

  open();
  return {
    close() {
      closed = true;
      if (timer) window.clearTimeout(timer);
      if (events) events.close();
    },
  };
}
