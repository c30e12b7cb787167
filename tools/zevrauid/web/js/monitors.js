// The desk's two monitors drawn after the current layout code: per half
// four screens, the one active screen, or nothing. A camera is put on a
// screen by dropping it there, or by picking it, choosing "put on a screen"
// and clicking the screen; any other click on a screen selects it for PTZ
// and scans. Each screen is drawn again only when what it shows changes.
import { byId, Drawn, h, reconcile } from './dom.js';
import { language, t, tf } from './i18n.js';
import { post } from './api.js';
import { act } from './messages.js';
import { activeOf, codeOf, halvesOf, SCREENS_PER_HALF, visibleScreens } from './layoutCodes.js';
import { armPlacing, cancelPick, dropped, groupName, stationLabel, startDrag, unpick } from './cameras.js';
import { store, updateUi } from './store.js';
import { changedByNote } from './changedBy.js';
import { outcomeLine } from './outcomes.js';
import { holdKey, holdLine } from './holds.js';
import { pictureLayer } from './pictures.js';
import { videoLayer } from './video.js';

export function screenLabel(index) {
  return index === null || index === undefined ? t('noScreen') : `${t('screen')} ${index + 1}`;
}

// A layout code in the dispatcher's words ("双四画面"); the code itself goes
// in the tooltip.
export function layoutWords(code) {
  return t(halvesOf(code) ? `layoutWords${code}` : 'layoutWords0');
}

export function layoutTitle(code) {
  return `${t('layoutCode')} ${code}`;
}

// A selection on a screen the layout does not show moves to the screen its
// half shows alone, or is dropped when the half shows nothing; PTZ and
// scans then go to the screen the dispatcher sees. A desk without a stored
// layout is drawn with all eight screens.
export function shownSelection(layout, selected) {
  if (selected === null || selected === undefined) return null;
  const halves = halvesOf(layout && layout.code);
  if (!halves) return selected;
  const shown = visibleScreens(layout);
  if (shown.includes(selected)) return selected;
  const half = selected < SCREENS_PER_HALF ? 0 : 1;
  return halves[half] === 'single' ? activeOf(layout, half) : null;
}

export async function putOnScreen(screen, camera) {
  // on a desk without a stored layout the server stores the eight-screen
  // layout the page draws
  const answer = await act(`${screenLabel(screen)} ← ${camera.desc || camera.camera}`,
    post('screen', { screen, group: camera.group, camera: camera.camera }));
  // the centred view keeps the camera just placed
  if (answer.ok) updateUi({ placing: false, picked: camera, selectedScreen: screen });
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
  const answer = await act(layoutWords(code), post('layout', { code, active }));
  if (!answer.ok) endLayoutWait();
}

function slotCamera(slot) {
  return slot && slot.group >= 0 && slot.camera
    ? { group: slot.group, camera: slot.camera, desc: slot.desc, devNo: slot.devNo, station: slot.station } : null;
}

// Everything a screen's tile is drawn from; a tile whose inputs did not
// change is kept as it is. A part drawn on a tile from another slice of the
// store adds that slice here. The camera's picture is not an input: its
// image and age are updated in place (pictures.js).
export function tileInputs(s, index, big) {
  const slot = s.server.layout.screens[index] || null;
  return [slot, s.ui.selectedScreen === index, big, language(), slot && slot.group >= 0 ? groupName(slot.group) : '',
    slot && slot.group >= 0 ? stationLabel(slot.station) : '', outcomeKey(s, slot), holdKey(s, slot)];
}

// The camera's last outcome as text, so that only a screen whose own
// camera answered something new is drawn again.
function outcomeKey(s, slot) {
  const outcomes = s.server.outcomes;
  const o = outcomes && slot && slot.camera ? outcomes[slot.camera] : null;
  return o ? JSON.stringify(o) : '';
}

function screenTile(s, index, big) {
  const slot = s.server.layout.screens[index] || {};
  const camera = slotCamera(slot);
  const selected = s.ui.selectedScreen === index;
  const classes = ['screen', big ? 'big' : '', selected ? 'selected' : '', camera ? '' : 'empty'].filter(Boolean).join(' ');
  const onclick = () => {
    if (store.ui.placing && store.ui.picked) putOnScreen(index, store.ui.picked);
    else updateUi({ selectedScreen: index });
  };
  // a camera of a station the station list leaves out is named by its station
  const listed = camera && (s.server.stations || []).some((st) => st.no === slot.station);
  const where = camera ? (listed ? slot.camera : `${slot.camera} · ${stationLabel(slot.station)}`) : '';
  return h('div', {
    class: classes,
    role: 'button',
    tabindex: '0',
    title: camera ? `${slot.desc || slot.camera}\n${slot.camera} · ${stationLabel(slot.station)} · ${groupName(slot.group)}` : undefined,
    'aria-pressed': selected ? 'true' : 'false',
    'aria-label': `${screenLabel(index)} ${camera ? slot.desc || slot.camera : t('empty')}`,
    dataset: { testid: `screen-${index}`, camera: camera ? slot.camera : '' },
    draggable: camera ? 'true' : 'false',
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
  camera ? pictureLayer(slot.camera, `picture-${index}`) : null,
  camera ? videoLayer(slot.camera, `video-${index}`) : null,
  h('span', { class: 'screen-no' }, screenLabel(index)),
  camera ? h('span', { class: 'screen-desc' }, slot.desc || slot.camera) : h('span', { class: 'screen-desc muted' }, t('empty')),
  camera ? h('span', { class: 'screen-code', dataset: { testid: `screen-where-${index}` } }, where) : null,
  camera ? outcomeLine(slot) : null,
  camera ? holdLine(s, slot, index) : null,
  camera ? h('button', {
    type: 'button', class: 'clear', title: t('clearScreen'), 'aria-label': `${t('clearScreen')} ${index + 1}`,
    dataset: { testid: `clear-${index}` },
    onclick: (e) => { e.stopPropagation(); clearScreen(index); },
  }, '×') : null,
  changedByNote(slot));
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

const tiles = new Drawn();
const monitorFrames = new Drawn();

// A monitor's frame (title, grid, strip) is kept while its mode and strip
// stay; the tiles inside are put in place on every draw.
function monitor(s, layout, half, mode) {
  const base = half * SCREENS_PER_HALF;
  const screens = mode === 'four' ? [0, 1, 2, 3].map((i) => base + i) : mode === 'single' ? [activeOf(layout, half)] : [];
  const stripInputs = mode === 'single'
    ? [0, 1, 2, 3].map((i) => (layout.screens[base + i] || {}).desc || '').concat([activeOf(layout, 0), activeOf(layout, 1)]) : [];
  const frame = monitorFrames.get(half, [mode, language(), layoutWait !== null, layout.code, stripInputs], () => {
    const body = mode === 'four' ? h('div', { class: 'grid4' }) : mode === 'single' ? h('div', { class: 'grid1' })
      : h('div', { class: 'unused' }, t('notUsed'));
    return h('section', { class: `monitor ${mode}`, dataset: { testid: `monitor-${half}` }, 'aria-label': t(half ? 'secondHalf' : 'firstHalf') },
      h('div', { class: 'monitor-title' }, t(half ? 'secondHalf' : 'firstHalf')),
      body,
      mode === 'single' ? activeStrip(layout, half) : null);
  });
  const body = frame.children[1];
  if (mode !== 'off') {
    reconcile(body, screens.map((index) => tiles.get(index, tileInputs(s, index, mode === 'single'),
      () => screenTile(s, index, mode === 'single'))));
  }
  return frame;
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

const heads = new Drawn();

function hint(picked, placing) {
  if (picked && placing) {
    return [h('span', {}, t('hintPlace')), h('strong', {}, picked.desc || picked.camera),
      h('button', { type: 'button', class: 'chip', onclick: unpick }, t('cancel'))];
  }
  if (picked) {
    return [h('span', {}, t('pickedView')), h('strong', {}, picked.desc || picked.camera),
      h('button', { type: 'button', class: 'chip', dataset: { testid: 'put-picked' }, onclick: armPlacing }, t('putPicked')),
      h('button', { type: 'button', class: 'chip', onclick: cancelPick }, t('cancel'))];
  }
  return [t('hintSelect')];
}

export function renderMonitors(s) {
  if (layoutWait && Number(s.server.rev) > layoutWait.rev) {
    window.clearTimeout(layoutWait.timer);
    layoutWait = null;
  }
  const layout = s.server.layout;
  // a desk without a stored layout is drawn as all eight screens
  const halves = halvesOf(layout.code) || halvesOf(8);
  heads.begin();
  reconcile(byId('halves'), [heads.get('halves', [layout.code, layout.active, language(), layoutWait !== null], () => h('div', { class: 'halves-row' },
    halfChooser(layout, halves, 0), halfChooser(layout, halves, 1),
    h('span', { class: 'code', title: layoutTitle(layout.code), dataset: { testid: 'layout-code', code: String(layout.code) } },
      layoutWords(layout.code))))]);
  const picked = s.ui.picked;
  const placing = Boolean(s.ui.placing && picked);
  reconcile(byId('hint'), [heads.get('hint', [picked, placing, language()], () => h('span', { class: 'hint-row' }, hint(picked, placing)))]);
  heads.end();
  byId('monitors').classList.toggle('placing', placing);
  tiles.begin();
  monitorFrames.begin();
  reconcile(byId('monitors'), [monitor(s, layout, 0, halves[0]), monitor(s, layout, 1, halves[1])]);
  monitorFrames.end();
  tiles.end();
}
