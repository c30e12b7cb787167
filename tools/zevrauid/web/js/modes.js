// Display modes: the current layout saved under a name, renamed, called up
// and deleted.
import { byId, fill, h } from './dom.js';
import { t } from './i18n.js';
import { post } from './api.js';
import { act, showError } from './messages.js';
import { layoutWords } from './monitors.js';
import { entryRef, nameForm, renameWith, renderNamedList } from './namedList.js';

let addForm;
const listBox = h('div', { dataset: { testid: 'modes' } });

async function save(name) {
  if (!name) {
    showError(t('saveMode'), t('needName'));
    return false;
  }
  return (await act(`${t('saveMode')} “${name}”`, post('mode-add', { name }))).ok;
}

export function initModes() {
  addForm = nameForm('mode', 'modeName', 'saveMode', save);
  fill(byId('modes'), addForm.form, listBox);
}

export function renderModes(s) {
  addForm.relabel();
  renderNamedList(listBox, s.server.modes || [], {
    kind: 'mode',
    empty: 'noModes',
    subtitle: (m) => (m.layout ? layoutWords(m.layout.code) : '-'),
    actions: (m) => [h('button', {
      type: 'button',
      dataset: { testid: `mode-recall-${m.index}` },
      onclick: () => act(`${t('recall')} “${m.name}”`, post('mode-recall', entryRef(m))),
    }, t('recall'))],
    onRename: renameWith('mode-rename'),
    onRemove: (entry) => act(`${t('remove')} ${t('modes')}`, post('mode-remove', entryRef(entry))),
  });
}
