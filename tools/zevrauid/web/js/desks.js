// The other desks' current layouts, as the last refresh left them, and the
// camera-centred view: which desks and screens show the picked camera now.
// A desk's card is drawn again only when that desk's layout changes.
import { byId, Drawn, fill, h, reconcile, sameInputs } from './dom.js';
import { language, t } from './i18n.js';
import { layoutTitle, layoutWords } from './monitors.js';
import { post } from './api.js';
import { act } from './messages.js';
import { halvesOf, SCREENS_PER_HALF, visibleScreens } from './layoutCodes.js';
import { changedByNote } from './changedBy.js';
import { pictureLayer } from './pictures.js';

function miniHalf(layout, half, mode) {
  if (mode === 'off') return h('div', { class: 'mini off' }, t('notUsed'));
  const shown = new Set(visibleScreens(layout));
  const cells = [];
  for (let i = 0; i < SCREENS_PER_HALF; ++i) {
    const screen = half * SCREENS_PER_HALF + i;
    if (!shown.has(screen)) continue;
    const slot = layout.screens[screen] || {};
    const has = slot.group >= 0 && slot.camera;
    cells.push(h('div', {
      class: has ? 'cell' : 'cell empty',
      title: has ? `${slot.desc} ${slot.camera}` : t('empty'),
      dataset: { testid: `desk-screen-${screen}`, camera: has ? slot.camera : '' },
    }, h('b', {}, String(screen + 1)), has ? slot.desc || slot.camera : '—', changedByNote(slot)));
  }
  return h('div', { class: `mini ${mode}` }, cells);
}

function deskCard(desk) {
  const layout = desk.layout;
  const halves = layout ? halvesOf(layout.code) : null;
  const body = !layout ? h('p', { class: 'muted' }, t('noDesk'))
    : !halves ? h('p', { class: 'muted' }, t('noLayout'))
      : h('div', { class: 'mini-wall' }, miniHalf(layout, 0, halves[0]), miniHalf(layout, 1, halves[1]));
  return h('article', { class: 'desk-card', dataset: { testid: `desk-${desk.index}` } },
    h('header', {}, h('strong', {}, desk.name || desk.code), h('span', { class: 'sub', title: halves ? layoutTitle(layout.code) : undefined },
      `${t('level')} ${desk.ptzLevel}${halves ? ` · ${layoutWords(layout.code)}` : ''}`)),
    body);
}

export function initDesks() {
  const button = h('button', {
    type: 'button', class: 'chip', id: 'refresh', dataset: { testid: 'refresh' },
    onclick: () => act(t('refresh'), post('refresh', {})),
  }, t('refresh'));
  byId('desks-h').after(button);
}

const cards = new Drawn();

export function renderDesks(s) {
  const refresh = byId('refresh');
  if (refresh.textContent !== t('refresh')) refresh.textContent = t('refresh');
  const others = (s.server.desks || []).filter((d) => !d.own);
  cards.begin();
  reconcile(byId('desks'), others.map((desk) => cards.get(desk.index, [desk, language()], () => deskCard(desk))));
  cards.end();
}

// Every visible screen of every desk (the own desk first) showing the camera.
export function whereShown(desks, camera) {
  const places = [];
  for (const desk of desks) {
    if (!desk.layout) continue;
    for (const screen of visibleScreens(desk.layout)) {
      const slot = desk.layout.screens[screen];
      if (slot && slot.group >= 0 && slot.camera === camera) places.push({ desk, screen });
    }
  }
  return places.sort((a, b) => Number(b.desk.own) - Number(a.desk.own));
}

let drawnWhere = null;

export function renderWhere(s) {
  const picked = s.ui.picked;
  const inputs = [picked, picked ? s.server.desks : null, picked ? s.server.layout : null, language()];
  if (sameInputs(inputs, drawnWhere)) return;
  drawnWhere = inputs;
  const box = byId('where');
  if (!picked) {
    fill(box, h('p', { class: 'muted' }, t('nothingSelected')));
    return;
  }
  const desks = (s.server.desks || []).map((d) => (d.own ? { ...d, layout: s.server.layout } : d));
  const places = whereShown(desks, picked.camera);
  fill(box, pictureLayer(picked.camera, 'picked-picture'),
    h('p', { class: 'picked-cam' }, h('strong', {}, picked.desc || picked.camera), ` ${picked.camera}`),
    places.length === 0 ? h('p', { class: 'muted', dataset: { testid: 'where-none' } }, t('notShown'))
      : h('ul', { class: 'places' }, places.map(({ desk, screen }) => h('li', { dataset: { testid: 'where-place' } },
        h('strong', {}, desk.name || desk.code), desk.own ? ` (${t('ownDesk')})` : '', ` · ${t('screen')} ${screen + 1}`))));
}
