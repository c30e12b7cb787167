// Starts the panel: the first snapshot, the event stream that keeps it
// current, and one redraw of every area from the store on each change.
import { byId, fill } from './dom.js';
import { initLanguage, t, toggleLanguage } from './i18n.js';
import { connectEvents, getState } from './api.js';
import { showError } from './messages.js';
import { applyChange, applySnapshot, redraw, store, subscribe, updateUi } from './store.js';
import { initTree, renderTree } from './tree.js';
import { renderMonitors } from './monitors.js';
import { initPtz, renderPtz } from './ptz.js';
import { initDevNo, renderDevNo } from './devno.js';
import { initFavorites, renderFavorites } from './favorites.js';
import { initModes, renderModes } from './modes.js';
import { initDesks, renderDesks, renderWhere } from './desks.js';
import { unpick } from './cameras.js';

const AREAS = [renderTree, renderMonitors, renderPtz, renderDevNo, renderFavorites, renderModes, renderDesks, renderWhere];

function renderHeader(s) {
  const op = s.server.operator || {};
  byId('desk').textContent = `${op.name || op.code || ''} · ${t('level')} ${op.ptzLevel ?? ''}`;
  const link = byId('link');
  link.textContent = t(s.ui.link === 'up' ? 'linkUp' : s.ui.link === 'closed' ? 'linkClosed' : 'linkDown');
  link.className = `link ${s.ui.link}`;
  byId('lang').textContent = t('langSwitch');
  applyBackground(s.server.background);
}

// The settings' colour is the page's background; on a light colour the
// texts and layers turn dark so they stay readable.
function applyBackground(colour) {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(colour || '');
  if (!m) return;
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
  renderHeader(s);
  for (const area of AREAS) area(s);
  refocus(focused);
  if (!drawnOnce) {
    drawnOnce = true;
    performance.mark('zevra-panel-drawn');
    byId('panel').setAttribute('aria-busy', 'false');
    document.body.dataset.ready = 'true';
  }
  document.body.dataset.rev = String(s.server.rev);
}

async function start() {
  initLanguage('zh');
  initTree();
  initPtz();
  initDevNo();
  initFavorites();
  initModes();
  initDesks();
  byId('lang').addEventListener('click', () => { toggleLanguage(); redraw(); });
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') unpick(); });
  subscribe(render);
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
