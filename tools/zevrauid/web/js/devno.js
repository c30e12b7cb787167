// The device-number box: finds the camera of a CCTV device number, picks it
// (so the centred view shows where it is) and offers to put it on the
// selected screen.
import { byId, fill, h } from './dom.js';
import { t } from './i18n.js';
import { post } from './api.js';
import { act, showError } from './messages.js';
import { putOnScreen, screenLabel } from './monitors.js';
import { store, updateUi } from './store.js';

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

export function renderDevNo(s) {
  input.setAttribute('aria-label', t('devNo'));
  byId('devno').querySelector('button[type=submit]').textContent = t('find');
  const found = s.ui.devResult;
  if (!found) {
    fill(byId('devno-result'));
    return;
  }
  fill(byId('devno-result'), h('span', {}, t('found'), h('strong', {}, found.desc), ` ${found.camera}`),
    h('button', {
      type: 'button',
      dataset: { testid: 'devno-put' },
      onclick: () => putOnScreen(store.ui.selectedScreen, found),
    }, `${t('putOnScreen')} (${screenLabel(s.ui.selectedScreen)})`));
}
