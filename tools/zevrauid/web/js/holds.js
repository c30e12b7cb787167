// Which desk moves a screen's camera (the snapshot's "holds", by point
// code): "控制中" and a release button on the desk that holds it, the
// holding desk's name on the others, and "已被 … 接管" on the desk whose
// hold another desk took over. A hold is shown until its end.
import { h } from './dom.js';
import { post } from './api.js';
import { act } from './messages.js';
import { t, tf } from './i18n.js';
import { redraw, store, subscribe } from './store.js';

// The camera's hold, or null when none lasts now.
export function holdOf(s, slot) {
  const holds = s.server && s.server.holds;
  const hold = holds && slot && slot.camera ? holds[slot.camera] : null;
  return hold && hold.untilMs > Date.now() ? hold : null;
}

// The hold as text, so that only a screen whose hold changed is drawn again.
export function holdKey(s, slot) {
  const hold = holdOf(s, slot);
  return hold ? JSON.stringify(hold) : '';
}

function release(screen) {
  return act(`${t('ptzRelease')} (${t('screen')} ${screen + 1})`, post('ptz-release', { screen }));
}

// The line on a screen's tile, or null when nobody holds its camera.
export function holdLine(s, slot, screen) {
  const hold = holdOf(s, slot);
  if (!hold) return null;
  const title = tf('ptzHoldTitle', { desk: hold.desk, level: hold.level, until: hold.until });
  const testid = `hold-${screen}`;
  if (hold.state === 'mine') {
    return h('span', { class: 'screen-hold mine', title, dataset: { testid, state: 'mine' } },
      h('span', {}, t('ptzMine')),
      h('button', {
        type: 'button', class: 'chip', dataset: { testid: `release-${screen}` },
        onclick: (e) => { e.stopPropagation(); release(screen); },
      }, t('ptzRelease')));
  }
  const key = hold.state === 'taken' ? 'ptzTaken' : 'ptzOther';
  return h('span', { class: `screen-hold ${hold.state}`, role: 'status', title, dataset: { testid, state: hold.state } },
    tf(key, { desk: hold.desk }));
}

// The screens are drawn again when the first shown hold ends.
let timer = null;
subscribe((s) => {
  const holds = (s.server && s.server.holds) || {};
  const now = Date.now();
  const ends = Object.values(holds).map((hold) => hold.untilMs).filter((end) => end > now);
  if (timer) window.clearTimeout(timer);
  timer = ends.length ? window.setTimeout(() => { timer = null; redraw(); }, Math.min(...ends) - now + 20) : null;
});
