// The message line: a failed action says what was refused and why, and
// stays until the next action or until it is dismissed.
import { byId, fill, h } from './dom.js';
import { refusalText, t } from './i18n.js';

// `detail` (the server's own words, when they differ) goes in the tooltip.
export function showError(what, message, detail) {
  const box = byId('message');
  fill(box, h('strong', {}, `${t('failed')}: ${what}`),
    h('span', { title: detail && detail !== message ? detail : undefined }, message ? ` — ${message}` : ''),
    h('button', { type: 'button', class: 'dismiss', 'aria-label': t('cancel'), onclick: clearMessage }, '×'));
  box.className = 'message error';
  box.hidden = false;
}

export function clearMessage() {
  const box = byId('message');
  box.hidden = true;
  fill(box);
}

// Runs an action and reports a refusal in the page's language; resolves to
// the answer. A new action takes down the message of the one before.
export async function act(what, request) {
  clearMessage();
  const answer = await request;
  if (!answer.ok) showError(what, refusalText(answer), answer.message);
  return answer;
}
