// Favorites: the selected screen's camera saved under a name, renamed,
// deleted, and put on a screen (button, drag, or pick-then-click).
import { byId, fill, h } from './dom.js';
import { t } from './i18n.js';
import { post } from './api.js';
import { act, showError } from './messages.js';
import { pick, startDrag } from './cameras.js';
import { putOnScreen } from './monitors.js';
import { entryRef, nameForm, renameWith, renderNamedList } from './namedList.js';
import { store } from './store.js';

let addForm;
const listBox = h('div', { dataset: { testid: 'favorites' } });

const asCamera = (f) => ({ group: f.group, camera: f.camera, desc: f.desc, devNo: f.devNo, station: f.station });

async function add(name) {
  const slot = store.ui.selectedScreen === null ? null : store.server.layout.screens[store.ui.selectedScreen];
  if (!slot || slot.group < 0 || !slot.camera) {
    showError(t('addFavorite'), t('needScreenCamera'));
    return false;
  }
  if (!name) {
    showError(t('addFavorite'), t('needName'));
    return false;
  }
  const answer = await act(`${t('addFavorite')} “${name}”`, post('favorite-add', { name, group: slot.group, camera: slot.camera }));
  return answer.ok;
}

// Puts a camera on the selected screen, or says that none is selected.
export function putSelected(what, camera) {
  if (store.ui.selectedScreen === null || store.ui.selectedScreen === undefined) {
    showError(what, t('needScreen'));
    return;
  }
  putOnScreen(store.ui.selectedScreen, camera);
}

export function initFavorites() {
  addForm = nameForm('favorite', 'favName', 'addFavorite', add);
  fill(byId('favorites'), addForm.form, listBox);
}

export function renderFavorites(s) {
  addForm.relabel();
  renderNamedList(listBox, s.server.favorites || [], {
    kind: 'favorite',
    empty: 'noFavorites',
    subtitle: (f) => `${f.desc || ''} ${f.camera}`,
    inputs: (f) => Boolean(store.ui.picked && store.ui.picked.camera === f.camera),
    item: (f) => ({
      draggable: f.group >= 0 ? 'true' : 'false',
      class: store.ui.picked && store.ui.picked.camera === f.camera ? 'entry picked' : 'entry',
      ondragstart: (e) => startDrag(e, asCamera(f)),
    }),
    actions: (f) => [
      h('button', { type: 'button', dataset: { testid: `favorite-pick-${f.index}` }, onclick: () => pick(asCamera(f)) }, t('select')),
      h('button', {
        type: 'button',
        dataset: { testid: `favorite-put-${f.index}` },
        title: t('putOnScreen'),
        onclick: () => putSelected(t('putOnScreen'), asCamera(f)),
      }, t('putOnScreen')),
    ],
    onRename: renameWith('favorite-rename'),
    onRemove: (entry) => act(`${t('remove')} ${t('favorites')}`, post('favorite-remove', entryRef(entry))),
  });
}
