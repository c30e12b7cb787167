// The desk's two monitors drawn after the current layout code: per half
// four screens, the one active screen, or nothing. A camera is put on a
// screen by dropping it there or by picking it and clicking the screen;
// a click without a picked camera selects the screen for PTZ and scans.
import { byId, fill, h } from './dom.js';
import { t } from './i18n.js';
import { post } from './api.js';
import { act } from './messages.js';
import { activeOf, codeOf, halvesOf, SCREENS_PER_HALF } from './layoutCodes.js';
import { dropped, groupName, startDrag, unpick } from './cameras.js';
import { store, updateUi } from './store.js';
import { outcomeLine } from './outcomes.js';

export function screenLabel(index) {
  return `${t('screen')} ${index + 1}`;
}

export async function putOnScreen(screen, camera) {
  // on a desk without a stored layout the server stores the eight-screen
  // layout the page draws
  const answer = await act(`${screenLabel(screen)} ← ${camera.desc || camera.camera}`,
    post('screen', { screen, group: camera.group, camera: camera.camera }));
  if (answer.ok) updateUi({ picked: null, selectedScreen: screen });
  return answer;
}

function clearScreen(screen) {
  return act(`${t('clearScreen')} ${screen + 1}`, post('screen', { screen, clear: true }));
}

// A layout change is worked out from the layout drawn now, so the half
// choices wait until the change before has come back as a snapshot (or
// failed); a quick second click would otherwise undo the first.
let layoutWait = null;  // {rev, timer} while a change is on its way

function endLayoutWait() {
  if (!layoutWait) return;
  window.clearTimeout(layoutWait.timer);
  layoutWait = null;
  updateUi({});
}

async function setLayout(code, active) {
  if (layoutWait) return;
  // a change that alters nothing brings no snapshot: give up waiting soon
  layoutWait = { rev: Number(store.server.rev), timer: window.setTimeout(endLayoutWait, 2000) };
  updateUi({});
  const answer = await act(`${t('layoutCode')} ${code}`, post('layout', { code, active }));
  if (!answer.ok) endLayoutWait();
}

function screenTile(slot, big) {
  const index = slot.screen;
  const hasCamera = slot.group >= 0 && slot.camera;
  const selected = store.ui.selectedScreen === index;
  const classes = ['screen', big ? 'big' : '', selected ? 'selected' : '', hasCamera ? '' : 'empty',
    store.ui.picked ? 'armed' : ''].filter(Boolean).join(' ');
  const onclick = () => {
    if (store.ui.picked) putOnScreen(index, store.ui.picked);
    else updateUi({ selectedScreen: index });
  };
  const camera = hasCamera ? { group: slot.group, camera: slot.camera, desc: slot.desc, devNo: slot.devNo, station: slot.station } : null;
  return h('div', {
    class: classes,
    role: 'button',
    tabindex: '0',
    'aria-pressed': selected ? 'true' : 'false',
    'aria-label': `${screenLabel(index)} ${hasCamera ? slot.desc || slot.camera : t('empty')}`,
    dataset: { testid: `screen-${index}`, camera: hasCamera ? slot.camera : '' },
    draggable: hasCamera ? 'true' : 'false',
    onclick,
    onkeydown: (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); onclick(); } },
    ondragstart: (e) => { if (camera) startDrag(e, camera); },
    ondragover: (e) => { e.preventDefault(); e.currentTarget.classList.add('over'); },
    ondragleave: (e) => e.currentTarget.classList.remove('over'),
    ondrop: (e) => {
      e.preventDefault();
      e.currentTarget.classList.remove('over');
      const c = dropped(e);
      if (c) putOnScreen(index, c);
    },
  },
  h('span', { class: 'screen-no' }, screenLabel(index)),
  hasCamera ? h('span', { class: 'screen-desc' }, slot.desc || slot.camera) : h('span', { class: 'screen-desc muted' }, t('empty')),
  hasCamera ? h('span', { class: 'screen-code' }, `${slot.camera} · ${groupName(slot.group)}`) : null,
  hasCamera ? outcomeLine(slot) : null,
  hasCamera ? h('button', {
    type: 'button', class: 'clear', title: t('clearScreen'), 'aria-label': `${t('clearScreen')} ${index + 1}`,
    dataset: { testid: `clear-${index}` },
    onclick: (e) => { e.stopPropagation(); clearScreen(index); },
  }, '×') : null);
}

// The strip that chooses a single-screen half's active screen.
function activeStrip(layout, half) {
  const active = activeOf(layout, half);
  const buttons = [];
  for (let i = 0; i < SCREENS_PER_HALF; ++i) {
    const screen = half * SCREENS_PER_HALF + i;
    const slot = layout.screens[screen] || {};
    const pair = [activeOf(layout, 0), activeOf(layout, 1)];
    pair[half] = screen;
    buttons.push(h('button', {
      type: 'button',
      class: screen === active ? 'chip on' : 'chip',
      title: slot.desc || t('empty'),
      'aria-pressed': screen === active ? 'true' : 'false',
      disabled: layoutWait !== null,
      dataset: { testid: `active-${screen}` },
      onclick: () => { if (screen !== active) setLayout(layout.code, pair); },
    }, String(screen + 1)));
  }
  return h('div', { class: 'strip' }, buttons);
}

function monitor(layout, half, mode) {
  const base = half * SCREENS_PER_HALF;
  let body;
  if (mode === 'four') {
    body = h('div', { class: 'grid4' }, layout.screens.slice(base, base + SCREENS_PER_HALF).map((s) => screenTile(s, false)));
  } else if (mode === 'single') {
    body = h('div', { class: 'grid1' }, screenTile(layout.screens[activeOf(layout, half)], true));
  } else {
    body = h('div', { class: 'unused' }, t('notUsed'));
  }
  return h('section', { class: `monitor ${mode}`, dataset: { testid: `monitor-${half}` }, 'aria-label': t(half ? 'secondHalf' : 'firstHalf') },
    h('div', { class: 'monitor-title' }, t(half ? 'secondHalf' : 'firstHalf')),
    body,
    mode === 'single' ? activeStrip(layout, half) : null);
}

// Mode choice for a half; the pair of choices gives the layout code. A
// desk without a stored layout has no choice made yet.
function halfChooser(layout, halves, half) {
  const stored = halvesOf(layout.code) !== null;
  const options = half === 0 ? ['four', 'single'] : ['four', 'single', 'off'];
  const name = t(half ? 'secondHalf' : 'firstHalf');
  return h('div', { class: 'half-choice', role: 'radiogroup', 'aria-label': name },
    h('span', { class: 'half-name' }, name),
    options.map((mode) => {
      const pair = [...halves];
      pair[half] = mode;
      const code = codeOf(pair[0], pair[1]);
      const on = stored && halves[half] === mode;
      return h('button', {
        type: 'button',
        role: 'radio',
        class: on ? 'chip on' : 'chip',
        'aria-checked': on ? 'true' : 'false',
        disabled: layoutWait !== null,
        dataset: { testid: `half-${half}-${mode}` },
        onclick: () => { if (!on && code) setLayout(code, [activeOf(layout, 0), activeOf(layout, 1)]); },
      }, t(mode));
    }));
}

export function renderMonitors(s) {
  if (layoutWait && Number(s.server.rev) > layoutWait.rev) {
    window.clearTimeout(layoutWait.timer);
    layoutWait = null;
  }
  const layout = s.server.layout;
  // a desk without a stored layout is drawn as all eight screens
  const halves = halvesOf(layout.code) || halvesOf(8);
  fill(byId('halves'), halfChooser(layout, halves, 0), halfChooser(layout, halves, 1),
    h('span', { class: 'code', dataset: { testid: 'layout-code' } }, `${t('layoutCode')} ${layout.code}`));
  fill(byId('monitors'), monitor(layout, 0, halves[0]), monitor(layout, 1, halves[1]));
  const picked = s.ui.picked;
  fill(byId('hint'), picked
    ? [h('span', {}, t('hintPlace')), h('strong', {}, picked.desc || picked.camera),
      h('button', { type: 'button', class: 'chip', onclick: unpick }, t('cancel'))]
    : t('hintSelect'));
}
