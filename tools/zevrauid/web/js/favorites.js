// Favorites: the selected screen's camera saved under a name, renamed,
// deleted, and put on a screen (button, drag, or pick-then-click).
import { byId, fill, h } from './dom.js';
import { t } from './i18n.js';
import { post } from './api.js';
import { act, showError } from './messages.js';
import { pick, startDrag } from './cameras.js';
import { putOnScreen, screenLabel } from './monitors.js';
import { entryRef, nameForm, renameWith, renderNamedList } from './namedList.js';
import { store } from './store.js';

let addForm;
const listBox = h('div', { dataset: { testid: 'favorites' } });

const asCamera = (f) => ({ group: f.group, camera: f.camera, desc: f.desc, devNo: f.devNo, station: f.station });

async function add(name) {
  const slot = store.server.layout.screens[store.ui.selectedScreen];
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
        title: `${t('putOnScreen')} (${screenLabel(s.ui.selectedScreen)})`,
        onclick: () => putOnScreen(store.ui.selectedScreen, asCamera(f)),
      }, t('putOnScreen')),
    ],
    onRename: renameWith('favorite-rename'),
    onRemove: (entry) => act(`${t('remove')} ${t('favorites')}`, post('favorite-remove', entryRef(entry))),
  });
}
