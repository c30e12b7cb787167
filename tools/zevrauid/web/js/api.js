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

export async function post(action, body = {}) {
  try {
    const response = await fetch(`/api/${action}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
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
