// The monitor-wall page, /wall?monitor=1 or 2: that monitor's half of the
// desk's current layout, its four windows or its active one, each with its
// camera's picture and name, full screen and without controls. It follows
// the same event stream as the panel, so every switch of the desk shows here
// as soon as the panel's snapshot has it.
import { byId, Drawn, h, reconcile } from './dom.js';
import { connectEvents, getState } from './api.js';
import { initLanguage, language, t, tf } from './i18n.js';
import { activeOf, halvesOf, SCREENS_PER_HALF } from './layoutCodes.js';
import { pictureLayer, startPictureClock, updatePictures } from './pictures.js';
import { applyChange, applySnapshot, store, subscribe } from './store.js';
import { startVideos, videoLayer } from './video.js';

const monitor = new URLSearchParams(window.location.search).get('monitor') === '2' ? 2 : 1;
const half = monitor - 1;

// The screens this monitor shows now and how: 'four', 'single' or 'off'.
export function wallScreens(layout) {
  const halves = halvesOf(layout && layout.code) || halvesOf(8);
  const mode = halves[half];
  const base = half * SCREENS_PER_HALF;
  if (mode === 'four') return { mode, screens: [0, 1, 2, 3].map((i) => base + i) };
  if (mode === 'single') return { mode, screens: [activeOf(layout, half)] };
  return { mode, screens: [] };
}

const windows = new Drawn();

function windowOf(slot, index) {
  const camera = slot && slot.group >= 0 && slot.camera ? slot.camera : '';
  return h('section', {
    class: camera ? 'wall-screen' : 'wall-screen empty',
    dataset: { testid: `wall-screen-${index}`, camera },
    'aria-label': `${t('screen')} ${index + 1} ${camera ? slot.desc || camera : t('empty')}`,
  },
  camera ? pictureLayer(camera, `wall-picture-${index}`) : null,
  camera ? h('div', { class: 'wall-none', dataset: { testid: `wall-none-${index}`, camera }, hidden: true }) : null,
  camera ? videoLayer(camera, `wall-video-${index}`) : null,
  h('div', { class: 'wall-label', dataset: { testid: `wall-label-${index}` } },
    camera ? slot.desc || camera : t('empty'), camera ? h('span', { class: 'wall-code' }, camera) : null));
}

// A window whose camera has given no picture says so, and why: the camera
// has no picture source, none has come yet, or the last fetch's failure.
function whyNoPicture(camera) {
  const pictures = store.server && store.server.pictures;
  const stamp = pictures ? pictures[camera] : null;
  if (stamp && Number(stamp.serial) > 0) return '';
  if (!stamp) return t('wallNoSource');
  return stamp.problem || t('wallWaiting');
}

function updateNoPicture(wall) {
  for (const note of wall.querySelectorAll('.wall-none')) {
    const why = whyNoPicture(note.dataset.camera);
    const text = why ? `${t('noPicture')} · ${why}` : '';
    if (note.textContent !== text) note.textContent = text;
    if (note.hidden !== !why) note.hidden = !why;
  }
}

let drawnOnce = false;
function render(s) {
  if (!s.server) return;
  if (!drawnOnce) initLanguage(s.server.lang);
  const layout = s.server.layout || {};
  const { mode, screens } = wallScreens(layout);
  const wall = byId('wall');
  const cls = `wall ${mode}`;
  if (wall.className !== cls) wall.className = cls;
  wall.dataset.mode = mode;
  wall.dataset.code = String(layout.code);
  windows.begin();
  reconcile(wall, mode === 'off' ? [windows.get('off', [language()], () => h('div', { class: 'wall-off' }, t('notUsed')))]
    : screens.map((index) => {
      const slot = (layout.screens || [])[index] || null;
      return windows.get(index, [slot, language()], () => windowOf(slot, index));
    }));
  windows.end();
  updatePictures(wall);
  updateNoPicture(wall);
  document.title = tf('wallTitle', { monitor });
  if (!drawnOnce) {
    drawnOnce = true;
    wall.setAttribute('aria-busy', 'false');
    document.body.dataset.ready = 'true';
  }
  document.body.dataset.rev = String(s.server.rev);
}

async function start() {
  initLanguage('zh');
  subscribe(render);
  startPictureClock(byId('wall'));
  window.setInterval(() => updateNoPicture(byId('wall')), 1000);
  startVideos(byId('wall'));
  connectEvents({
    onState: applySnapshot,
    onChange: applyChange,
    onLink: (link) => { document.body.dataset.link = link; },
    currentRev: () => (store.server ? Number(store.server.rev) : 0),
    // the wall holds no button: its stream's end stops no camera
    view: 'wall',
    // opened by its lasting address, the wall follows the host's restarts
    outlivesClosing: true,
  });
  try {
    applySnapshot(await getState());
  } catch (err) {
    document.body.dataset.link = 'down';
  }
}

start();
