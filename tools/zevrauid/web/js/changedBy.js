// The note on a screen whose last change came from another desk's write:
// which desk made it and when this panel saw it (the snapshot's
// screens[].changedBy). Drawn by the monitors and the other desks' cards.
import { h } from './dom.js';

const NOTE = {
  zh: (name, time) => `由${name}修改，${time}`,
  en: (name, time) => `changed by ${name}, ${time}`,
};

// The note for a screen of a layout, or null when it has no mark.
export function changedByNote(slot) {
  const mark = slot && slot.changedBy;
  if (!mark) return null;
  const lang = document.documentElement.lang === 'en' ? 'en' : 'zh';
  const text = NOTE[lang](mark.name, mark.time);
  return h('span', { class: 'changed-by', title: text, dataset: { testid: `changed-by-${slot.screen}` } }, text);
}
