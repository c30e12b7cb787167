// The page's one store. `server` is the latest snapshot and changes only
// when a snapshot arrives (the first GET /api/state and every `state`
// event); `ui` holds what this page alone chooses (selected screen, the
// camera picked for placing, loaded camera lists, the search text).
// Every change redraws through the listeners.

const listeners = [];

export const store = {
  server: null,
  ui: {
    selectedScreen: 0,
    picked: null,          // {group, camera, desc, devNo, station} picked for placing / the centred view
    cameras: new Map(),    // group index -> [{code, desc, devNo, station}]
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

// Takes a snapshot unless an equal or newer one is already drawn; events
// can overtake the first GET.
export function applySnapshot(snapshot) {
  if (!snapshot || typeof snapshot !== 'object') return;
  if (store.server && Number(snapshot.rev) < Number(store.server.rev)) return;
  store.server = snapshot;
  emit();
}

export function updateUi(changes) {
  Object.assign(store.ui, changes);
  emit();
}

export function redraw() {
  emit();
}
