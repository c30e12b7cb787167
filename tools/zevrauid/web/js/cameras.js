// Camera lists of the groups, loaded from the server on first use and kept
// for the page's life (they are part of the model, not of the layout), and
// the picked camera: picking shows where it is (the camera-centred view);
// only "put on a screen" arms the next click on a screen to place it.
import { post } from './api.js';
import { showError } from './messages.js';
import { store, updateUi } from './store.js';
import { refusalText, t, tf } from './i18n.js';

const pending = new Map();

// Resolves to the group's cameras, [] after a failure (reported once). A
// group the model database could not give while it was away is not empty:
// the tree says it was not loaded, and it is asked again once the model
// answers (retryUnloaded).
export function loadCameras(group) {
  if (store.ui.cameras.has(group)) return Promise.resolve(store.ui.cameras.get(group));
  if (pending.has(group)) return pending.get(group);
  const request = post('cameras', { group }).then((answer) => {
    pending.delete(group);
    if (!answer.ok) {
      if (answer.key === 'camerasNotLoaded') {
        store.ui.camerasFailed.add(group);
        updateUi({});
      } else {
        showError(`${t('cameras')} (${groupName(group)})`, refusalText(answer), answer.message);
      }
      return [];
    }
    store.ui.camerasFailed.delete(group);
    const list = Array.isArray(answer.cameras) ? answer.cameras : [];
    store.ui.cameras.set(group, list);
    updateUi({});
    return list;
  });
  pending.set(group, request);
  return request;
}

// Asks again for the groups that were not loaded, once the header's model
// database answers again (called with every change of the store).
let modelWasDown = false;
export function retryUnloaded(s) {
  const problems = (s.server && s.server.health && s.server.health.problems) || [];
  const down = problems.some((p) => p.key === 'modelUnreachable');
  if (modelWasDown && !down) for (const group of s.ui.camerasFailed) loadCameras(group);
  modelWasDown = down;
}

export function groupName(group) {
  const groups = store.server ? store.server.groups : [];
  const g = groups.find((x) => x.index === group);
  return g ? g.name : String(group);
}

// A station number in words: the listed station's name, else "station N".
export function stationLabel(no) {
  const stations = store.server ? store.server.stations || [] : [];
  const listed = stations.find((s) => s.no === no);
  return listed ? listed.name : tf('stationNo', { no });
}

// Picks a camera for the centred view (a second pick of the same camera
// drops it); a pick never arms placement by itself.
export function pick(camera) {
  const same = store.ui.picked && store.ui.picked.camera === camera.camera && store.ui.picked.group === camera.group;
  updateUi({ picked: same ? null : camera, placing: false });
}

// The next click on a screen puts the picked camera there.
export function armPlacing() {
  if (store.ui.picked) updateUi({ placing: true });
}

// Escape: first the placement, then the pick.
export function unpick() {
  if (store.ui.placing) updateUi({ placing: false });
  else if (store.ui.picked) updateUi({ picked: null });
}

export function cancelPick() {
  if (store.ui.picked || store.ui.placing) updateUi({ picked: null, placing: false });
}

// Drag payload of a camera (from the tree, a favorite or a screen).
export const DRAG_TYPE = 'application/x-zevra-camera';

export function startDrag(event, camera) {
  event.dataTransfer.setData(DRAG_TYPE, JSON.stringify(camera));
  event.dataTransfer.setData('text/plain', camera.camera);
  event.dataTransfer.effectAllowed = 'copy';
}

export function dropped(event) {
  const text = event.dataTransfer.getData(DRAG_TYPE);
  if (!text) return null;
  try {
    const camera = JSON.parse(text);
    return Number.isInteger(camera.group) && typeof camera.camera === 'string' ? camera : null;
  } catch (e) {
    return null;
  }
}
