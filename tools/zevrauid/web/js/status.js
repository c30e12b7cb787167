// The header's states, each named: the panel's link, the model database,
// and the cameras of the desk's screens that refuse their sign-in or cannot
// be reached (a count; their list is a click away).
import { byId, h, reconcile, sameInputs } from './dom.js';
import { language, t, tf } from './i18n.js';

const AUTH = 'authentication failed';
const UNREACHABLE = ['not reachable', 'timed out'];

export function kindOf(reason) {
  if (!reason) return '';
  if (reason.startsWith(AUTH)) return 'auth';
  return UNREACHABLE.some((r) => reason.startsWith(r)) ? 'unreachable' : '';
}

// The cameras of the desk's screens with a sign-in or reach problem. The
// last picture fetch speaks for a camera whose pictures the panel fetches,
// else the last command's outcome.
export function cameraProblems(server) {
  const screens = (server.layout && server.layout.screens) || [];
  const pictures = server.pictures || {};
  const outcomes = server.outcomes || {};
  const found = new Map();
  for (const slot of screens) {
    if (!slot || !slot.camera || slot.group < 0 || found.has(slot.camera)) continue;
    const stamp = pictures[slot.camera];
    const outcome = outcomes[slot.camera];
    let reason = '';
    if (stamp) reason = stamp.problem || '';
    else if (outcome && !outcome.ok) reason = outcome.result + (outcome.reason ? `: ${outcome.reason}` : '');
    const kind = kindOf(reason);
    if (kind) found.set(slot.camera, { camera: slot.camera, desc: slot.desc || slot.camera, kind, reason });
  }
  return [...found.values()];
}

function modelState(s, loaded) {
  const problems = (s.server.health && s.server.health.problems) || [];
  const down = problems.find((p) => p.key === 'modelUnreachable');
  if (down) return { state: 'down', text: t('modelDown'), title: (down.args && down.args.error) || '' };
  if (!loaded) return { state: 'nomodel', text: t('modelNone'), title: '' };
  return { state: 'up', text: t('modelOk'), title: '' };
}

function camerasText(problems) {
  if (!problems.length) return t('camerasOk');
  const auth = problems.filter((p) => p.kind === 'auth').length;
  const unreachable = problems.length - auth;
  return [auth ? tf('camerasAuth', { n: auth }) : '', unreachable ? tf('camerasUnreachable', { n: unreachable }) : '']
    .filter(Boolean).join(' · ');
}

function problemItem(p) {
  return h('li', { dataset: { testid: 'camera-problem', camera: p.camera, kind: p.kind } },
    h('strong', {}, p.desc), ' ', h('span', { class: 'cam-code' }, p.camera), ' — ',
    t(p.kind === 'auth' ? 'cameraAuthFailed' : 'cameraUnreachable'), h('span', { class: 'muted' }, ` (${p.reason})`));
}

let drawn = null;
export function renderStatus(s, loaded) {
  const model = modelState(s, loaded);
  const modelEl = byId('model-state');
  if (modelEl.textContent !== model.text) modelEl.textContent = model.text;
  if (modelEl.className !== `link ${model.state}`) modelEl.className = `link ${model.state}`;
  if (modelEl.title !== model.title) modelEl.title = model.title;

  const problems = cameraProblems(s.server);
  const inputs = [problems, language()];
  if (sameInputs(inputs, drawn)) return;
  drawn = inputs;
  const button = byId('camera-state');
  button.textContent = camerasText(problems);
  button.className = `link ${problems.length ? 'down' : 'up'}`;
  button.disabled = problems.length === 0;
  const list = byId('camera-problems');
  reconcile(list, problems.length ? [h('ul', {}, ...problems.map(problemItem))] : []);
  if (!problems.length) showList(false);
}

function showList(open) {
  byId('camera-problems').hidden = !open;
  byId('camera-state').setAttribute('aria-expanded', String(open));
}

export function initStatus() {
  byId('camera-state').addEventListener('click', () => showList(byId('camera-problems').hidden));
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') showList(false); });
}
