// The message line: a failed action says what was refused and why, and
// stays until the next action or until it is dismissed.
import { byId, fill, h } from './dom.js';
import { t } from './i18n.js';

export function showError(what, message) {
  const box = byId('message');
  fill(box, h('strong', {}, `${t('failed')}: ${what}`), h('span', {}, message ? ` — ${message}` : ''),
    h('button', { type: 'button', class: 'dismiss', 'aria-label': t('cancel'), onclick: clearMessage }, '×'));
  box.className = 'message error';
  box.hidden = false;
}

export function clearMessage() {
  const box = byId('message');
  box.hidden = true;
  fill(box);
}

// Runs an action and reports a refusal; resolves to the answer. A new
// action takes down the message of the one before.
export async function act(what, request) {
  clearMessage();
  const answer = await request;
  if (!answer.ok) showError(what, answer.message);
  return answer;
}
