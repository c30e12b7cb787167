// The camera tree: stations, their camera groups, the cameras of an opened
// group, and a search over every camera loaded so far by code and name.
import { byId, fill, h } from './dom.js';
import { t } from './i18n.js';
import { loadCameras, pick, startDrag } from './cameras.js';
import { store, updateUi } from './store.js';

export function initTree() {
  const search = byId('search');
  search.addEventListener('input', () => updateUi({ search: search.value.trim() }));
}

// The panel receives group names only; a group belongs to the station whose
// name (with or without its trailing 站) starts the group's name. Groups that
// match no station are listed last.
function stationOfGroup(stations, group) {
  for (const s of stations) {
    const name = String(s.name || '');
    const stem = name.endsWith('站') ? name.slice(0, -1) : name;
    if (stem && group.name.startsWith(stem)) return s.index;
  }
  return -1;
}

function cameraItem(camera, group) {
  const entry = { group, camera: camera.code, desc: camera.desc, devNo: camera.devNo, station: camera.station };
  const picked = store.ui.picked && store.ui.picked.camera === camera.code && store.ui.picked.group === group;
  return h('li', {
    class: picked ? 'camera picked' : 'camera',
    role: 'treeitem',
    draggable: 'true',
    tabindex: '0',
    title: `${camera.code}  ${t('devNo')} ${camera.devNo || '-'}`,
    dataset: { testid: `camera-${camera.code}` },
    'aria-selected': picked ? 'true' : 'false',
    ondragstart: (e) => startDrag(e, entry),
    onclick: () => pick(entry),
    onkeydown: (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); pick(entry); } },
  }, h('span', { class: 'cam-desc' }, camera.desc || camera.code), h('span', { class: 'cam-code' }, camera.code));
}

function groupNode(group) {
  const open = store.ui.openGroups.has(group.index);
  const toggle = () => {
    const groups = new Set(store.ui.openGroups);
    if (open) groups.delete(group.index);
    else { groups.add(group.index); loadCameras(group.index); }
    updateUi({ openGroups: groups });
  };
  const cameras = store.ui.cameras.get(group.index);
  let body = null;
  if (open) {
    body = h('ul', { role: 'group' },
      cameras === undefined ? h('li', { class: 'muted' }, t('loading'))
        : cameras.length === 0 ? h('li', { class: 'muted' }, t('noCameras'))
          : cameras.map((c) => cameraItem(c, group.index)));
  }
  return h('li', { class: 'group', role: 'treeitem', 'aria-expanded': open ? 'true' : 'false' },
    h('button', { type: 'button', class: 'node', 'aria-label': group.name, dataset: { testid: `group-${group.index}` }, onclick: toggle },
      h('span', { class: 'twisty' }, open ? '▾' : '▸'), group.name),
    body);
}

function stationNode(key, name, groups) {
  const open = store.ui.openStations.has(key);
  const toggle = () => {
    const stations = new Set(store.ui.openStations);
    if (open) stations.delete(key); else stations.add(key);
    updateUi({ openStations: stations });
  };
  return h('li', { class: 'station', role: 'treeitem', 'aria-expanded': open ? 'true' : 'false' },
    h('button', { type: 'button', class: 'node', 'aria-label': name, dataset: { testid: `station-${key}` }, onclick: toggle },
      h('span', { class: 'twisty' }, open ? '▾' : '▸'), name, h('span', { class: 'count' }, String(groups.length))),
    open ? h('ul', { role: 'group' }, groups.map(groupNode)) : null);
}

function searchResults(needle) {
  const lower = needle.toLowerCase();
  const hits = [];
  for (const [group, cameras] of store.ui.cameras) {
    for (const c of cameras) {
      if (c.code.toLowerCase().includes(lower) || String(c.desc).toLowerCase().includes(lower)) hits.push(cameraItem(c, group));
    }
  }
  return h('ul', { class: 'results', dataset: { testid: 'search-results' } },
    hits.length ? hits : h('li', { class: 'muted' }, t('noCameras')));
}

export function renderTree(s) {
  const { stations = [], groups = [] } = s.server;
  if (s.ui.search) {
    fill(byId('tree'), searchResults(s.ui.search));
    return;
  }
  // An empty model is most often a database the module could not read: say
  // where to look instead of showing an empty tree.
  if (!stations.length && !groups.length) {
    fill(byId('tree'), h('p', { class: 'muted', dataset: { testid: 'no-model' } }, t('noModel')));
    return;
  }
  const byStation = new Map();
  for (const g of groups) {
    const key = stationOfGroup(stations, g);
    if (!byStation.has(key)) byStation.set(key, []);
    byStation.get(key).push(g);
  }
  const nodes = stations.map((st) => stationNode(st.index, st.name, byStation.get(st.index) || []));
  if (byStation.has(-1)) nodes.push(stationNode(-1, t('group'), byStation.get(-1)));
  fill(byId('tree'), h('ul', { class: 'tree-root' }, nodes));
}
