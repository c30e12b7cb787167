// PTZ pad, preset recall and scan rounds for the selected screen, whose
// screen and camera the pad names above its buttons. A direction, zoom,
// focus or iris button sends mouse state 1 when pressed, again every 400 ms
// while it is held (the camera stops by itself when the repeats end), and
// one final 0 when released (pointer up or cancelled, focus lost by the
// button or the window, or the key released), in that order.
import { byId, fill, h, sameInputs } from './dom.js';
import { language, t, tf } from './i18n.js';
import { post, postInOrder } from './api.js';
import { act, showError } from './messages.js';
import { screenLabel } from './monitors.js';
import { store } from './store.js';

// [label key, command type, grid area]
const PAD = [
  ['upLeft', 11, '↖'], ['up', 1, '↑'], ['upRight', 13, '↗'],
  ['left', 3, '←'], null, ['right', 4, '→'],
  ['downLeft', 12, '↙'], ['down', 2, '↓'], ['downRight', 14, '↘'],
];
const LENS = [['zoomIn', 5], ['zoomOut', 6], ['focusNear', 7], ['focusFar', 8], ['irisOpen', 9], ['irisClose', 10]];

let stepInput;
let presetInput;
let scanInput;
const holdButtons = [];
// How often a held button says it is still held.
const HOLD_REPEAT_MS = 400;

// A number min-255 from a box, or null with a message.
function byteFrom(input, what, min = 0) {
  const value = Number(input.value);
  if (input.value.trim() === '' || !Number.isInteger(value) || value < min || value > 255) {
    showError(what, t('badNumber'));
    input.focus();
    return null;
  }
  return value;
}

function selectedSlot() {
  const layout = store.server && store.server.layout;
  if (!layout || store.ui.selectedScreen === null) return null;
  return layout.screens[store.ui.selectedScreen] || null;
}

// The screen a command goes to, or null with a message when none is selected.
function targetScreen(what) {
  const screen = store.ui.selectedScreen;
  if (screen === null || screen === undefined) {
    showError(what, t('needScreen'));
    return null;
  }
  return screen;
}

function holdButton(key, type, symbol) {
  let held = null;  // the screen and step of the press in progress
  const what = () => `${t(key)} (${screenLabel(held ? held.screen : store.ui.selectedScreen)})`;
  const press = (e) => {
    if (held || e.button > 0) return;
    const screen = targetScreen(t(key));
    if (screen === null) return;
    const step = byteFrom(stepInput, t('step'));
    if (step === null) return;
    held = { screen, step };
    button.classList.add('held');
    if (e.pointerId !== undefined) button.setPointerCapture(e.pointerId);
    act(what(), postInOrder('ptz', { screen: held.screen, type, step, mouseState: 1 }));
    const repeat = { screen: held.screen, type, step, mouseState: 1 };
    held.timer = setInterval(() => postInOrder('ptz', repeat), HOLD_REPEAT_MS);
  };
  const release = () => {
    if (!held) return;
    const { screen, step } = held;
    clearInterval(held.timer);
    held = null;
    button.classList.remove('held');
    act(what(), postInOrder('ptz', { screen, type, step, mouseState: 0 }));
  };
  const button = h('button', {
    type: 'button',
    class: 'hold',
    title: t(key),
    'aria-label': t(key),
    dataset: { testid: `ptz-${type}`, key },
    onpointerdown: press,
    onpointerup: release,
    onpointercancel: release,
    onlostpointercapture: release,
    onkeydown: (e) => { if ((e.key === ' ' || e.key === 'Enter') && !e.repeat) { e.preventDefault(); press(e); } },
    onkeyup: (e) => { if (e.key === ' ' || e.key === 'Enter') release(); },
    onblur: release,
    oncontextmenu: (e) => e.preventDefault(),
  }, symbol);
  // a window that loses the focus mid-hold may never see the pointer go up
  window.addEventListener('blur', release);
  holdButtons.push(button);
  return button;
}

function recallPreset() {
  const screen = targetScreen(t('recallPreset'));
  if (screen === null) return;
  const preset = byteFrom(presetInput, t('preset'), 1);  // presets are numbered from 1
  if (preset === null) return;
  act(`${t('recallPreset')} ${preset} (${screenLabel(screen)})`, post('preset', { screen, preset }));
}

function scan(action) {
  const screen = targetScreen(t(action === 'start' ? 'scanStart' : 'scanStop'));
  if (screen === null) return;
  // a round is started with its number and stopped with 0
  const param = action === 'start' ? byteFrom(scanInput, t('scanParam')) : 0;
  if (param === null) return;
  act(`${t(action === 'start' ? 'scanStart' : 'scanStop')} (${screenLabel(screen)})`, post('scan', { screen, action, param }));
}

const labelled = (key, input) => h('label', { class: 'field' }, h('span', { dataset: { i18n: key } }, t(key)), input);

export function initPtz() {
  stepInput = h('input', { type: 'number', min: '0', max: '255', value: '5', class: 'num', dataset: { testid: 'ptz-step' } });
  presetInput = h('input', { type: 'number', min: '1', max: '255', value: '1', class: 'num', dataset: { testid: 'preset-no' } });
  scanInput = h('input', { type: 'number', min: '0', max: '255', value: '1', class: 'num', dataset: { testid: 'scan-param' } });
  const pad = h('div', { class: 'pad' }, PAD.map((cell) => (cell ? holdButton(cell[0], cell[1], cell[2])
    : h('span', { class: 'pad-centre', id: 'ptz-screen', dataset: { testid: 'ptz-screen' } }))));
  const lens = h('div', { class: 'lens' }, LENS.map(([key, type]) => holdButton(key, type, t(key))));
  fill(byId('ptz'), h('div', { class: 'ptz-target', id: 'ptz-target', dataset: { testid: 'ptz-target' } }),
    h('div', { class: 'ptz-row' }, pad, lens),
    h('div', { class: 'row' }, labelled('step', stepInput), labelled('preset', presetInput),
      h('button', { type: 'button', dataset: { testid: 'preset-go', i18n: 'recallPreset' }, onclick: recallPreset }, t('recallPreset'))));
  fill(byId('scan'), h('div', { class: 'row' }, labelled('scanParam', scanInput),
    h('button', { type: 'button', dataset: { testid: 'scan-start', i18n: 'scanStart' }, onclick: () => scan('start') }, t('scanStart')),
    h('button', { type: 'button', dataset: { testid: 'scan-stop', i18n: 'scanStop' }, onclick: () => scan('stop') }, t('scanStop'))));
}

let drawnInputs = null;
let drawnLanguage = null;

export function renderPtz(s) {
  const slot = selectedSlot();
  const hasCamera = slot && slot.group >= 0 && slot.camera;
  const inputs = [s.ui.selectedScreen, hasCamera ? slot.camera : '', hasCamera ? slot.desc : '', language()];
  if (!sameInputs(inputs, drawnInputs)) {
    drawnInputs = inputs;
    const screen = s.ui.selectedScreen;
    const camera = hasCamera ? `${slot.desc || slot.camera} (${slot.camera})` : t('noCamera');
    const target = byId('ptz-target');
    target.textContent = screen === null ? t('ptzNoTarget') : tf('ptzTarget', { screen: screenLabel(screen), camera });
    target.classList.toggle('muted', screen === null || !hasCamera);
    fill(byId('ptz-screen'), h('strong', {}, screen === null ? '—' : String(screen + 1)));
  }
  if (drawnLanguage === language()) return;
  drawnLanguage = language();
  for (const b of holdButtons) {
    b.title = t(b.dataset.key);
    b.setAttribute('aria-label', t(b.dataset.key));
    if (b.parentElement && b.parentElement.classList.contains('lens')) b.textContent = t(b.dataset.key);
  }
  for (const el of document.querySelectorAll('#ptz [data-i18n], #scan [data-i18n]')) el.textContent = t(el.dataset.i18n);
}
