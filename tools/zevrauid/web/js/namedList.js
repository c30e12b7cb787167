// A list of named entries (favorites, display modes) with rename in place
// and delete. The rename box survives redraws: the same input element is
// put back while its entry is being edited, so a snapshot arriving
// meanwhile loses neither the text nor the focus. An entry being renamed or
// asked about its deletion is followed by its number, not its position:
// when another page removes an entry above it, the box and the question
// stay with the same entry, and the action names its position of the moment.
import { Drawn, h, reconcile } from './dom.js';
import { language, t } from './i18n.js';
import { post } from './api.js';
import { act, showError } from './messages.js';
import { store, updateUi } from './store.js';

const editors = new Map();  // kind -> {key, input}
const armedRemove = new Map();  // kind -> key of the entry whose delete waits for its second click

const keyOf = (entry) => (entry.no !== undefined ? `no${entry.no}` : `at${entry.index}`);

// How an action names an entry: its position, and its row number so that the
// server refuses the action when another page has moved the entry meanwhile.
export const entryRef = (entry) => (entry.no !== undefined ? { index: entry.index, no: entry.no } : { index: entry.index });

function editor(kind, entry, onRename) {
  let e = editors.get(kind);
  if (!e || e.key !== keyOf(entry)) {
    const input = h('input', { type: 'text', class: 'text', value: entry.name, dataset: { testid: `${kind}-name-edit` } });
    e = { key: keyOf(entry), input };
    editors.set(kind, e);
    window.setTimeout(() => { input.focus(); input.select(); }, 0);
  }
  const done = () => { editors.delete(kind); updateUi({ editing: null }); };
  const submit = async (ev) => {
    ev.preventDefault();
    const name = e.input.value.trim();
    if (await onRename(entry, name)) done();
  };
  e.input.onkeydown = (ev) => { if (ev.key === 'Escape') done(); };
  return h('form', { class: 'rename', onsubmit: submit }, e.input,
    h('button', { type: 'submit', dataset: { testid: `${kind}-name-ok` } }, t('ok')),
    h('button', { type: 'button', onclick: done }, t('cancel')));
}

const drawnLists = new Map();  // kind -> Drawn of its entries

// options: kind, empty (label key), subtitle(entry), actions(entry) ->
// [buttons], onRename(entry, name) -> Promise<bool>, onRemove(entry),
// item(entry) -> extra properties of the entry's element, inputs(entry) ->
// what else than the entry those depend on. An entry is drawn again only
// when it or its inputs change.
export function renderNamedList(container, entries, options) {
  const { kind } = options;
  // an entry that another desk removed takes its rename box and its armed
  // delete with it (a later entry never inherits them)
  const keys = new Set(entries.map(keyOf));
  if (store.ui.editing && store.ui.editing.kind === kind && !keys.has(store.ui.editing.key)) store.ui.editing = null;
  if (armedRemove.has(kind) && !keys.has(armedRemove.get(kind))) armedRemove.delete(kind);
  const editing = store.ui.editing && store.ui.editing.kind === kind ? store.ui.editing.key : null;
  if (editing === null) editors.delete(kind);
  if (!drawnLists.has(kind)) drawnLists.set(kind, new Drawn());
  const drawn = drawnLists.get(kind);
  drawn.begin();
  if (!entries.length) {
    reconcile(container, [drawn.get('empty', [language()], () => h('p', { class: 'muted' }, t(options.empty)))]);
    drawn.end();
    return;
  }
  const items = entries.map((entry) => {
    const key = keyOf(entry);
    const inputs = [entry, editing === key, armedRemove.get(kind) === key, language(), options.inputs ? options.inputs(entry) : null];
    return drawn.get(key, inputs, () => entryItem(kind, entry, editing, options));
  });
  drawn.end();
  let list = container.firstElementChild;
  if (!list || list.tagName !== 'UL') list = h('ul', { class: 'named' });
  reconcile(list, items);
  reconcile(container, [list]);
}

function entryItem(kind, entry, editing, options) {
  const head = editing === keyOf(entry) ? editor(kind, entry, options.onRename)
    : h('span', { class: 'name', title: entry.name, dataset: { testid: `${kind}-name` } }, entry.name);
  return h('li', { class: 'entry', dataset: { testid: `${kind}-${entry.index}` }, ...(options.item ? options.item(entry) : {}) },
    h('div', { class: 'entry-head' }, head, h('span', { class: 'sub' }, options.subtitle(entry))),
    h('div', { class: 'entry-actions' },
      options.actions(entry),
      h('button', {
        type: 'button', dataset: { testid: `${kind}-rename-${entry.index}` },
        onclick: (ev) => { ev.stopPropagation(); updateUi({ editing: { kind, key: keyOf(entry) } }); },
      }, t('rename')),
      removeButton(kind, entry, options.onRemove)));
}

// Delete asks for a second click on the same button.
function removeButton(kind, entry, onRemove) {
  const key = keyOf(entry);
  const armed = armedRemove.get(kind) === key;
  return h('button', {
    type: 'button',
    class: armed ? 'danger armed' : 'danger',
    dataset: { testid: `${kind}-remove-${entry.index}` },
    onclick: (ev) => {
      ev.stopPropagation();
      if (!armed) {
        armedRemove.set(kind, key);
        updateUi({});
        // an unconfirmed delete falls back after a few seconds
        window.setTimeout(() => {
          if (armedRemove.get(kind) === key) { armedRemove.delete(kind); updateUi({}); }
        }, 4000);
        return;
      }
      armedRemove.delete(kind);
      onRemove(entry);
    },
  }, armed ? t('confirmRemove') : t('remove'));
}

// A "name + button" form that stays in place across redraws.
export function nameForm(kind, placeholderKey, buttonKey, onSubmit) {
  const input = h('input', { type: 'text', class: 'text', dataset: { testid: `${kind}-new-name` } });
  const button = h('button', { type: 'submit', dataset: { testid: `${kind}-add` } });
  const form = h('form', {
    class: 'row add',
    onsubmit: async (ev) => {
      ev.preventDefault();
      if (await onSubmit(input.value.trim())) input.value = '';
    },
  }, input, button);
  let labelled = null;
  const relabel = () => {
    if (labelled === language()) return;
    labelled = language();
    input.placeholder = t(placeholderKey);
    input.setAttribute('aria-label', t(placeholderKey));
    button.textContent = t(buttonKey);
  };
  relabel();
  return { form, relabel };
}

// The rename handler of a list whose action takes {index, no, name}; an
// empty name is refused on the page.
export function renameWith(action) {
  return async (entry, name) => {
    if (!name) {
      showError(t('rename'), t('needName'));
      return false;
    }
    return (await act(`${t('rename')} “${name}”`, post(action, { ...entryRef(entry), name }))).ok;
  };
}
