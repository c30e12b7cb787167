// The cameras' pictures on the page: an image element per place that shows
// a camera (a screen's tile, the picked camera, a wall window), pointed at
// the panel's /api/picture/CODE whenever the snapshot's "pictures" part has
// a newer serial for it, and a label with the picture's age. Images and
// labels are updated in place: a new picture never draws a tile again.
import { h } from './dom.js';
import { t, tf } from './i18n.js';
import { store } from './store.js';

// After this many seconds without a new picture it is shown as old, even
// before the server says so.
const OLD_AFTER_S = 3;
const ASK_EVERY_MS = 2000;

function stampOf(camera) {
  const pictures = store.server && store.server.pictures;
  return pictures && camera ? pictures[camera] || null : null;
}

// An image and an age label for a camera, to put behind a tile's texts.
export function pictureLayer(camera, testid) {
  return h('div', { class: 'picture', dataset: { picture: camera, testid: testid || 'picture' } },
    h('img', { class: 'picture-img', alt: '', draggable: 'false', hidden: true,
      onload: (e) => { e.currentTarget.hidden = false; } }),
    h('span', { class: 'picture-age', dataset: { testid: `${testid || 'picture'}-age` } }));
}

function ageText(stamp, nowMs) {
  if (!stamp || !stamp.serial) return stamp && stamp.problem ? t('noPicture') : '';
  const seconds = Math.max(0, Math.round((nowMs - Number(stamp.at)) / 1000));
  return tf(stamp.old || seconds > OLD_AFTER_S ? 'pictureOld' : 'pictureAge', { seconds });
}

// Brings every picture layer under root up to the snapshot: a new serial
// loads the new picture, the age label counts on.
export function updatePictures(root) {
  const now = Date.now();
  for (const layer of root.querySelectorAll('[data-picture]')) {
    const camera = layer.dataset.picture;
    const stamp = stampOf(camera);
    const img = layer.firstElementChild;
    const serial = stamp && stamp.serial ? String(stamp.serial) : '';
    if (serial && img.dataset.serial !== serial) {
      img.dataset.serial = serial;
      img.src = `/api/picture/${encodeURIComponent(camera)}?n=${serial}`;
    }
    const old = Boolean(stamp && (stamp.old || (stamp.serial && now - Number(stamp.at) > OLD_AFTER_S * 1000)));
    if (layer.classList.contains('old') !== old) layer.classList.toggle('old', old);
    // only what changed is written: an unchanged page stays untouched
    if (layer.dataset.serial !== serial) layer.dataset.serial = serial;
    if (layer.dataset.old !== String(old)) layer.dataset.old = String(old);
    const label = layer.lastElementChild;
    const text = ageText(stamp, now);
    if (label.textContent !== text) label.textContent = text;
    const title = stamp && stamp.problem ? stamp.problem : '';
    if (label.title !== title) label.title = title;
  }
}

// A camera that no screen shows (the picked one) is fetched only while the
// page asks for it now and then.
const asked = new Map();  // camera -> last ask, ms
export function askFor(camera) {
  if (!camera) return;
  const now = Date.now();
  if (now - (asked.get(camera) || 0) < ASK_EVERY_MS) return;
  asked.set(camera, now);
  fetch(`/api/picture/${encodeURIComponent(camera)}?ask=1`, { credentials: 'same-origin' }).catch(() => undefined);
}

// Every second the ages count on and the asks are renewed, without a new
// snapshot; ask() names the cameras to ask for now.
export function startPictureClock(root, ask = () => []) {
  window.setInterval(() => {
    for (const camera of ask()) askFor(camera);
    updatePictures(root);
  }, 1000);
}
