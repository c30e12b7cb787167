// Starts the panel: the first snapshot, the event stream that keeps it
// current, and on each change a redraw of every area from the store, in
// which each area touches only what changed.
import { byId, fill, h, reconcile, sameInputs } from './dom.js';
import { initLanguage, language, messageFor, t, toggleLanguage } from './i18n.js';
import { connectEvents, getState } from './api.js';
import { showError } from './messages.js';
import { applyChange, applySnapshot, redraw, store, subscribe, updateUi } from './store.js';
import { initTree, renderTree, startIndex } from './tree.js';
import { renderMonitors, shownSelection } from './monitors.js';
import { initPtz, renderPtz } from './ptz.js';
import { initDevNo, renderDevNo } from './devno.js';
import { initFavorites, renderFavorites } from './favorites.js';
import { initModes, renderModes } from './modes.js';
import { initDesks, renderDesks, renderWhere } from './desks.js';
import { retryUnloaded, unpick } from './cameras.js';
import { askFor, startPictureClock, updatePictures } from './pictures.js';
import { startVideos } from './video.js';
import { initStatus, renderStatus } from './status.js';

const AREAS = [renderTree, renderMonitors, renderPtz, renderDevNo, renderFavorites, renderModes, renderDesks, renderWhere];

// Sets a text or attribute only when it differs, so that an unchanged
// header leaves no trace in the page.
function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

function setAttr(el, name, value) {
  if (el.getAttribute(name) !== value) el.setAttribute(name, value);
}

// "connected" only with a model loaded; every problem of the panel's health
// is named in the header, with where to look.
function renderHealth(s) {
  const health = s.server.health || { modelLoaded: true, problems: [] };
  // the model database's outage is the header's model state
  const problems = (Array.isArray(health.problems) ? health.problems : []).filter((p) => p.key !== 'modelUnreachable');
  const box = byId('health');
  const inputs = [problems, language()];
  if (!sameInputs(inputs, box.drawn)) {
    box.drawn = inputs;
    reconcile(box, problems.length ? [
      ...problems.map((p) => h('span', { class: 'problem', dataset: { testid: 'health-problem', key: String(p.key) } },
        messageFor(p.key, p.args) || messageFor('unknownProblem', { key: p.key }))),
      h('span', { class: 'check' }, t('healthCheck'))] : []);
    box.hidden = problems.length === 0;
  }
  return health.modelLoaded !== false;
}

function renderHeader(s) {
  const op = s.server.operator || {};
  setText(byId('desk'), op.name || op.code ? `${op.name || op.code} · ${t('level')} ${op.ptzLevel ?? ''}` : t('noDesk'));
  const loaded = renderHealth(s);
  const link = byId('link');
  const state = s.ui.link === 'up' && !loaded ? 'nomodel' : s.ui.link;
  setText(link, t(state === 'up' ? 'linkUp' : state === 'nomodel' ? 'linkNoModel' : state === 'closed' ? 'linkClosed' : 'linkDown'));
  setAttr(link, 'class', `link ${state}`);
  renderStatus(s, loaded);
  setText(byId('lang'), t('langSwitch'));
  applyBackground(s.server.background);
}

// The settings' colour is the page's background; on a light colour the
// texts and layers turn dark so they stay readable.
function applyBackground(colour) {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(colour || '');
  if (!m || document.body.style.getPropertyValue('--bg') === colour) return;
  document.body.style.setProperty('--bg', colour);
  const [r, g, b] = m.slice(1).map((x) => parseInt(x, 16) / 255);
  document.body.classList.toggle('light', 0.2126 * r + 0.7152 * g + 0.0722 * b > 0.55);
}

// Redrawing replaces elements; the focus goes back to the element with the
// same test id, so keyboard work goes on where it was.
function focusedId() {
  const el = document.activeElement;
  return el && el !== document.body && el.dataset ? el.dataset.testid : undefined;
}

function refocus(id) {
  if (!id || (document.activeElement && document.activeElement.dataset.testid === id)) return;
  const el = document.querySelector(`[data-testid="${CSS.escape(id)}"]`);
  if (el) el.focus();
}

let drawnOnce = false;
function render(s) {
  if (!s.server) return;
  if (!drawnOnce) initLanguage(s.server.lang);
  const focused = focusedId();
  const selected = shownSelection(s.server.layout, s.ui.selectedScreen);
  if (selected !== s.ui.selectedScreen) s.ui.selectedScreen = selected;
  renderHeader(s);
  retryUnloaded(s);
  for (const area of AREAS) area(s);
  // the picked camera is fetched while it is picked, on a screen or not
  if (s.ui.picked) askFor(s.ui.picked.camera);
  updatePictures(document.body);
  refocus(focused);
  if (!drawnOnce) {
    drawnOnce = true;
    performance.mark('zevra-panel-drawn');
    byId('panel').setAttribute('aria-busy', 'false');
    document.body.dataset.ready = 'true';
    // the search index is built after the first draw, not before it
    window.setTimeout(startIndex, 0);
  }
  if (document.body.dataset.rev !== String(s.server.rev)) document.body.dataset.rev = String(s.server.rev);
}

async function start() {
  initLanguage('zh');
  initTree();
  initPtz();
  initStatus();
  initDevNo();
  initFavorites();
  initModes();
  initDesks();
  byId('lang').addEventListener('click', () => { toggleLanguage(); redraw(); });
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') unpick(); });
  subscribe(render);
  startPictureClock(document.body, () => (store.ui.picked ? [store.ui.picked.camera] : []));
  startVideos(byId('monitors') || document.body);
  connectEvents({
    onState: applySnapshot,
    onChange: applyChange,
    onLink: (link) => { if (store.ui.link !== link) updateUi({ link }); },
    currentRev: () => (store.server ? Number(store.server.rev) : 0),
  });
  try {
    applySnapshot(await getState());
  } catch (err) {
    fill(byId('tree'));
    showError(t('loading'), String(err && err.message ? err.message : err));
  }
}

start();
