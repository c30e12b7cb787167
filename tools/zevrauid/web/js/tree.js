// The camera tree: stations, their camera groups, the cameras of an opened
// group (a page of them at a time), and a search over every camera of the
// model by code and name. The server indexes the cameras in the background
// once the page has asked for the first time; until it is done the search
// says so and asks again. Stations, groups and cameras are drawn again only
// when what they show changes.
import { byId, Drawn, h, reconcile } from './dom.js';
import { language, refusalText, t, tf } from './i18n.js';
import { post } from './api.js';
import { showError } from './messages.js';
import { loadCameras, pick, startDrag } from './cameras.js';
import { store, updateUi } from './store.js';

// Cameras of an open group drawn at first, and added by each "show more".
export const CAMERA_PAGE = 100;

const SEARCH_DELAY = 150;    // ms after the last key before the search is sent
const INDEX_POLL = 400;      // ms between two asks while the index loads

let searchTimer = 0;
let searchSeq = 0;

// Sends the search for the text in the box; while the server's index is
// incomplete, asks again until it is complete.
async function runSearch() {
  const text = store.ui.search;
  const seq = ++searchSeq;
  const answer = await post('search', { text });
  if (seq !== searchSeq) return;  // a newer search was sent meanwhile
  if (!answer.ok) {
    showError(t('cameras'), refusalText(answer), answer.message);
    return;
  }
  updateUi({
    searchResult: { text, cameras: answer.cameras || [], total: answer.total || 0 },
    index: { complete: Boolean(answer.complete), done: answer.indexedGroups || 0, all: answer.groups || 0 },
    groupStations: Array.isArray(answer.groupStations) ? answer.groupStations : store.ui.groupStations,
  });
  if (!answer.complete) {
    window.clearTimeout(searchTimer);
    searchTimer = window.setTimeout(runSearch, INDEX_POLL);
  }
}

export function initTree() {
  const search = byId('search');
  search.addEventListener('input', () => {
    updateUi({ search: search.value.trim() });
    window.clearTimeout(searchTimer);
    searchTimer = window.setTimeout(runSearch, SEARCH_DELAY);
  });
}

// After the first draw: the server starts its index, and the tree learns
// each group's station from it.
export function startIndex() {
  window.clearTimeout(searchTimer);
  runSearch();
}

const isPicked = (code, group) => Boolean(store.ui.picked && store.ui.picked.camera === code && store.ui.picked.group === group);

function cameraItem(camera, group) {
  const entry = { group, camera: camera.code, desc: camera.desc, devNo: camera.devNo, station: camera.station };
  const picked = isPicked(camera.code, group);
  return h('li', {
    class: picked ? 'camera picked' : 'camera',
    role: 'treeitem',
    draggable: 'true',
    tabindex: '0',
    title: `${camera.desc || camera.code}\n${camera.code}  ${t('devNo')} ${camera.devNo || '-'}`,
    dataset: { testid: `camera-${camera.code}`, group: String(group) },
    'aria-selected': picked ? 'true' : 'false',
    ondragstart: (e) => startDrag(e, entry),
    onclick: () => pick(entry),
    onkeydown: (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); pick(entry); } },
  }, h('span', { class: 'cam-desc' }, camera.desc || camera.code), h('span', { class: 'cam-code' }, camera.code));
}

// The pick is shown by a class on the one or two items concerned, not by
// drawing the lists again; its picture is in the camera-centred view, so
// that picking moves no item of the tree.
function markPick(root) {
  const picked = store.ui.picked;
  const key = picked ? `${picked.group}/${picked.camera}` : null;
  for (const el of root.querySelectorAll('.camera.picked')) {
    if (`${el.dataset.group}/${el.dataset.testid.slice(7)}` === key) continue;
    el.classList.remove('picked');
    el.setAttribute('aria-selected', 'false');
  }
  if (picked) {
    for (const el of root.querySelectorAll(`[data-testid="camera-${CSS.escape(picked.camera)}"][data-group="${picked.group}"]`)) {
      if (el.classList.contains('picked')) continue;
      el.classList.add('picked');
      el.setAttribute('aria-selected', 'true');
    }
  }
}

const groupEls = new Drawn();
const stationEls = new Drawn();
const shownCount = new Map();  // group -> cameras drawn

function groupNode(group) {
  const open = store.ui.openGroups.has(group.index);
  const cameras = store.ui.cameras.get(group.index);
  const shown = shownCount.get(group.index) || CAMERA_PAGE;
  const failed = store.ui.camerasFailed.has(group.index);
  return groupEls.get(group.index, [group.name, open, open ? cameras : null, failed, shown, language()], () => {
    const toggle = () => {
      const groups = new Set(store.ui.openGroups);
      if (groups.has(group.index)) groups.delete(group.index);
      else { groups.add(group.index); loadCameras(group.index); }
      updateUi({ openGroups: groups });
    };
    let body = null;
    if (open) {
      let items;
      if (cameras === undefined && failed) {
        items = h('li', { class: 'muted', dataset: { testid: `cameras-failed-${group.index}` } }, t('camerasFailed'), ' ',
          h('button', { type: 'button', class: 'chip', onclick: () => loadCameras(group.index) }, t('tryAgain')));
      } else if (cameras === undefined) items = h('li', { class: 'muted' }, t('loading'));
      else if (cameras.length === 0) items = h('li', { class: 'muted' }, t('noCameras'));
      else {
        items = cameras.slice(0, shown).map((c) => cameraItem(c, group.index));
        if (cameras.length > shown) {
          items.push(h('li', { class: 'more' }, h('button', {
            type: 'button', class: 'chip', dataset: { testid: `more-${group.index}` },
            onclick: () => { shownCount.set(group.index, shown + CAMERA_PAGE); updateUi({}); },
          }, tf('showMore', { count: Math.min(CAMERA_PAGE, cameras.length - shown), total: cameras.length }))));
        }
      }
      body = h('ul', { role: 'group' }, items);
    }
    return h('li', { class: 'group', role: 'treeitem', 'aria-expanded': open ? 'true' : 'false' },
      h('button', { type: 'button', class: 'node', 'aria-label': group.name, dataset: { testid: `group-${group.index}` }, onclick: toggle },
        h('span', { class: 'twisty' }, open ? '▾' : '▸'), group.name),
      body);
  });
}

function stationNode(key, name, groups) {
  const open = store.ui.openStations.has(key);
  const children = open ? groups.map(groupNode) : [];
  const el = stationEls.get(key, [name, open, groups.map((g) => g.index), language()], () => {
    const toggle = () => {
      const stations = new Set(store.ui.openStations);
      if (stations.has(key)) stations.delete(key); else stations.add(key);
      updateUi({ openStations: stations });
    };
    return h('li', { class: 'station', role: 'treeitem', 'aria-expanded': open ? 'true' : 'false' },
      h('button', { type: 'button', class: 'node', 'aria-label': name, dataset: { testid: `station-${key}` }, onclick: toggle },
        h('span', { class: 'twisty' }, open ? '▾' : '▸'), h('span', { class: 'node-name' }, name),
        h('span', { class: 'count' }, String(groups.length))),
      open ? h('ul', { role: 'group' }) : null);
  });
  if (open) reconcile(el.children[1], children);
  return el;
}

// The station of each group: the number the index found for its cameras,
// else the station whose name (with or without its trailing 站) starts the
// group's name. Groups of stations the station list leaves out are grouped
// per station number; the rest under "other stations".
function stationNodes(stations, groups, groupStations) {
  const listed = new Map(stations.map((st) => [st.no, st]));
  const byKey = new Map();
  const add = (key, g) => { if (!byKey.has(key)) byKey.set(key, []); byKey.get(key).push(g); };
  const unlisted = new Set();
  for (const g of groups) {
    const no = groupStations[g.index];
    if (Number.isInteger(no) && no >= 0) {
      if (listed.has(no)) add(listed.get(no).index, g);
      else { add(`no${no}`, g); unlisted.add(no); }
      continue;
    }
    const st = stations.find((s) => {
      const stationName = String(s.name || '');
      const stem = stationName.endsWith('站') ? stationName.slice(0, -1) : stationName;
      return stem && g.name.startsWith(stem);
    });
    add(st ? st.index : 'other', g);
  }
  const nodes = stations.map((st) => stationNode(st.index, st.name, byKey.get(st.index) || []));
  for (const no of [...unlisted].sort((a, b) => a - b)) nodes.push(stationNode(`no${no}`, tf('stationNo', { no }), byKey.get(`no${no}`)));
  if (byKey.has('other')) nodes.push(stationNode('other', t('otherStations'), byKey.get('other')));
  return nodes;
}

function searchResults(s) {
  const result = s.ui.searchResult;
  const index = s.ui.index;
  const current = result && result.text === s.ui.search;
  const hits = current ? result.cameras.map((c) => cameraItem(c, c.group)) : [];
  const notes = [];
  if (index && !index.complete) notes.push(h('li', { class: 'muted', dataset: { testid: 'search-loading' } }, tf('searchLoading', index)));
  else if (!current) notes.push(h('li', { class: 'muted' }, t('loading')));
  if (current && result.total > result.cameras.length) {
    notes.push(h('li', { class: 'muted', dataset: { testid: 'search-more' } }, tf('searchMore', { total: result.total, shown: result.cameras.length })));
  }
  const complete = Boolean(current && index && index.complete);
  return h('ul', { class: 'results', dataset: { testid: 'search-results', text: current ? result.text : '', complete: complete ? 'true' : 'false' } },
    notes, hits.length ? hits : current && (!index || index.complete) ? h('li', { class: 'muted' }, t('noCameras')) : null);
}

let noModelEl = null;
let drawnSearch = null;
let drawnSearchEl = null;

export function renderTree(s) {
  const { stations = [], groups = [] } = s.server;
  const tree = byId('tree');
  if (s.ui.search) {
    const inputs = [s.ui.search, s.ui.searchResult, s.ui.index, language()];
    if (!drawnSearch || inputs.some((x, i) => x !== drawnSearch[i])) {
      drawnSearch = inputs;
      drawnSearchEl = searchResults(s);
    }
    reconcile(tree, [drawnSearchEl]);
    markPick(tree);
    return;
  }
  drawnSearch = null;
  // An empty model is most often a database the module could not read: say
  // where to look instead of showing an empty tree.
  if (!stations.length && !groups.length) {
    if (!noModelEl || noModelEl.lang !== language()) {
      noModelEl = { lang: language(), el: h('p', { class: 'muted', dataset: { testid: 'no-model' } }, t('noModel')) };
    }
    reconcile(tree, [noModelEl.el]);
    return;
  }
  stationEls.begin();
  groupEls.begin();
  const nodes = stationNodes(stations, groups, s.ui.groupStations || []);
  groupEls.end();
  stationEls.end();
  let root = tree.firstElementChild;
  if (!root || !root.classList.contains('tree-root')) root = h('ul', { class: 'tree-root' });
  reconcile(root, nodes);
  reconcile(tree, [root]);
  markPick(tree);
}
