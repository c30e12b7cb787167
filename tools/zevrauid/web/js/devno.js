// The device-number box: finds the camera of a CCTV device number, picks it
// (so the centred view shows where it is) and offers to put it on the
// selected screen.
import { byId, fill, h, sameInputs } from './dom.js';
import { language, t } from './i18n.js';
import { post } from './api.js';
import { act, showError } from './messages.js';
import { screenLabel } from './monitors.js';
import { putSelected } from './favorites.js';
import { updateUi } from './store.js';

let input;

async function find(e) {
  e.preventDefault();
  const devNo = input.value.trim();
  if (!devNo) {
    showError(t('devNo'), t('needDevNo'));
    return;
  }
  const answer = await act(`${t('devNo')} ${devNo}`, post('devno', { devNo }));
  if (!answer.ok || !answer.camera) {
    updateUi({ devResult: null });
    return;
  }
  const c = answer.camera;
  const camera = { group: answer.group, camera: c.code, desc: c.desc, devNo: c.devNo, station: c.station };
  updateUi({ devResult: camera, picked: camera });
}

export function initDevNo() {
  input = h('input', { type: 'text', maxlength: '47', class: 'text', dataset: { testid: 'devno-input' }, 'aria-label': t('devNo') });
  const form = h('form', { class: 'row', onsubmit: find }, input,
    h('button', { type: 'submit', dataset: { testid: 'devno-find' } }, t('find')));
  fill(byId('devno'), form, h('div', { id: 'devno-result', class: 'found', dataset: { testid: 'devno-result' } }));
}

let drawnInputs = null;

export function renderDevNo(s) {
  const found = s.ui.devResult;
  const inputs = [found, found ? s.ui.selectedScreen : null, language()];
  if (sameInputs(inputs, drawnInputs)) return;
  drawnInputs = inputs;
  input.setAttribute('aria-label', t('devNo'));
  byId('devno').querySelector('button[type=submit]').textContent = t('find');
  if (!found) {
    fill(byId('devno-result'));
    return;
  }
  fill(byId('devno-result'), h('span', {}, t('found'), h('strong', {}, found.desc), ` ${found.camera}`),
    h('button', {
      type: 'button',
      dataset: { testid: 'devno-put' },
      onclick: () => putSelected(t('putOnScreen'), found),
    }, `${t('putOnScreen')} (${screenLabel(s.ui.selectedScreen)})`));
}
