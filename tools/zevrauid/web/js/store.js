// The page's one store. `server` is the latest snapshot and changes only
// when the server says so (the first GET /api/state, `state` and `change`
// events); `ui` holds what this page alone chooses (selected screen, the
// camera picked for placing, loaded camera lists, the search text).
// Every change calls the listeners.
//
// A part of the snapshot that did not change keeps its object, at every
// level where it can (top-level keys, each screen, desk and list entry):
// a render function may skip a part whose object is the one it drew last.

const listeners = [];

export const store = {
  server: null,
  ui: {
    selectedScreen: 0,
    picked: null,          // {group, camera, desc, devNo, station} picked for placing / the centred view
    cameras: new Map(),    // group index -> [{code, desc, devNo, station}]
    camerasFailed: new Set(),  // groups whose cameras the model database could not give
    openStations: new Set(),
    openGroups: new Set(),
    search: '',
    link: 'down',
    editing: null,         // {kind: 'favorite'|'mode', key} while a name is edited
    devResult: null,       // {camera, group} found by device number
  },
};

export function subscribe(listener) {
  listeners.push(listener);
}

function emit() {
  for (const listener of listeners) listener(store);
}

// `fresh` with every part equal to the same part of `old` replaced by that
// part of `old`; `old` itself when all of it is equal.
export function keepUnchanged(old, fresh) {
  if (old === fresh) return old;
  if (typeof old !== 'object' || typeof fresh !== 'object' || old === null || fresh === null) return fresh;
  if (Array.isArray(old) !== Array.isArray(fresh)) return fresh;
  let same = true;
  if (Array.isArray(fresh)) {
    if (old.length !== fresh.length) same = false;
    for (let i = 0; i < fresh.length; i += 1) {
      const kept = i < old.length ? keepUnchanged(old[i], fresh[i]) : fresh[i];
      if (kept !== old[i]) same = false;
      fresh[i] = kept;
    }
  } else {
    const keys = Object.keys(fresh);
    if (keys.length !== Object.keys(old).length) same = false;
    for (const key of keys) {
      const kept = Object.prototype.hasOwnProperty.call(old, key) ? keepUnchanged(old[key], fresh[key]) : fresh[key];
      if (kept !== old[key]) same = false;
      fresh[key] = kept;
    }
  }
  return same ? old : fresh;
}

// Takes a whole snapshot unless an equal or newer one is already held;
// events can overtake the first GET.
export function applySnapshot(snapshot) {
  if (!snapshot || typeof snapshot !== 'object') return;
  if (store.server && Number(snapshot.rev) <= Number(store.server.rev)) return;
  store.server = store.server ? keepUnchanged(store.server, snapshot) : snapshot;
  emit();
}

// Takes a change {rev, base, set}: the parts in `set` replace those of the
// snapshot held. False when it does not follow the snapshot held (the page
// missed an event): the whole snapshot must be fetched then.
export function applyChange(change) {
  if (!change || typeof change !== 'object' || !change.set) return false;
  const held = store.server;
  if (held && Number(change.rev) <= Number(held.rev)) return true;
  if (!held || Number(change.base) !== Number(held.rev)) return false;
  const next = { ...held, rev: change.rev };
  for (const [key, part] of Object.entries(change.set)) next[key] = keepUnchanged(held[key], part);
  store.server = next;
  emit();
  return true;
}

export function updateUi(changes) {
  Object.assign(store.ui, changes);
  emit();
}

export function redraw() {
  emit();
}
