// Element building without innerHTML: every text from the server goes in as
// a text node, so no name or description can become markup.

// h('button', {class: 'x', onclick: fn, dataset: {testid: 'y'}}, 'text', child)
export function h(tag, props = {}, ...children) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'class') el.className = value;
    else if (key === 'dataset') Object.assign(el.dataset, value);
    else if (key.startsWith('on')) el.addEventListener(key.slice(2), value);
    else if (key in el && typeof value !== 'string') el[key] = value;
    else el.setAttribute(key, value === true ? '' : value);
  }
  for (const child of children.flat()) {
    if (child === undefined || child === null || child === false) continue;
    el.append(child instanceof Node ? child : String(child));
  }
  return el;
}

export function byId(id) {
  return document.getElementById(id);
}

// Replaces a container's children. Inputs the dispatcher types into live
// outside the containers that are re-rendered, so no text or focus is lost.
export function fill(container, ...children) {
  container.replaceChildren(...children.flat().filter((c) => c !== null && c !== undefined && c !== false));
}

// Puts exactly `children` into a container, touching it only when they
// differ from what it holds: an area redrawn with the same elements leaves
// the page as it was.
export function reconcile(container, children) {
  const wanted = children.flat().filter((c) => c !== null && c !== undefined && c !== false);
  const now = container.childNodes;
  if (now.length === wanted.length && wanted.every((c, i) => now[i] === c)) return;
  // only the children that changed come out and go in
  const keep = new Set(wanted);
  for (const child of [...now]) if (!keep.has(child)) child.remove();
  wanted.forEach((child, i) => {
    if (now[i] !== child) container.insertBefore(child instanceof Node ? child : document.createTextNode(String(child)), now[i] || null);
  });
}

// Two inputs of a drawing are the same when they are the same object (the
// store keeps an unchanged slice's object) or hold the same values.
export function sameInputs(a, b) {
  if (a === b) return true;
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) {
    if (a[i] === b[i]) continue;
    if (typeof a[i] !== 'object' || typeof b[i] !== 'object' || a[i] === null || b[i] === null) return false;
    if (JSON.stringify(a[i]) !== JSON.stringify(b[i])) return false;
  }
  return true;
}

// Elements drawn by key, each redrawn only when its inputs change.
export class Drawn {
  constructor() {
    this.entries = new Map();  // key -> {inputs, el}
  }

  // The element for key: the one drawn before when inputs are the same,
  // else draw() anew.
  get(key, inputs, draw) {
    const e = this.entries.get(key);
    if (e && sameInputs(e.inputs, inputs)) {
      this.used.add(key);
      return e.el;
    }
    const el = draw();
    this.entries.set(key, { inputs, el });
    this.used.add(key);
    return el;
  }

  // Between begin() and end(), keys not asked for are forgotten.
  begin() {
    this.used = new Set();
  }

  end() {
    for (const key of [...this.entries.keys()]) if (!this.used.has(key)) this.entries.delete(key);
  }
}
