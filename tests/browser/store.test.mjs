// The page's store without a browser: change events applied on the
// snapshot they follow, every part that did not change kept as the same
// object (so a render function can skip it), and a change that does not
// follow refused so that the page fetches the whole snapshot.
import assert from 'node:assert/strict';
import { beforeEach, describe, it } from 'node:test';
import { applyChange, applySnapshot, keepUnchanged, store, subscribe } from '../../tools/zevrauid/web/js/store.js';

function screens(cameras) {
  return cameras.map((camera, screen) => ({ screen, group: camera ? 0 : -1, camera, desc: '', devNo: '', station: 0 }));
}

function snapshot(rev, ownCameras = ['A', 'B', '', '', '', '', '', '']) {
  const layout = { no: 1, code: 8, active: [0, 4], curScreenNum: 0, screens: screens(ownCameras) };
  return {
    rev,
    lang: 'zh',
    groups: [{ index: 0, name: 'g' }],
    layout,
    favorites: [{ index: 0, no: 5, name: 'f' }, { index: 1, no: 6, name: 'h' }],
    desks: [
      { index: 0, own: true, name: 'own', layout: JSON.parse(JSON.stringify(layout)) },
      { index: 1, own: false, name: 'st03', layout: { no: 2, code: 4, active: [0, 4], curScreenNum: 0, screens: screens(['C', '', '', '', '', '', '', '']) } },
    ],
  };
}

describe('the page store', () => {
  let drawn = 0;
  subscribe(() => { drawn += 1; });
  beforeEach(() => {
    store.server = null;
    applySnapshot(snapshot(7));
    drawn = 0;
  });

  it('applies a change and keeps every part and screen that did not change', () => {
    const before = store.server;
    const changed = snapshot(8, ['A', 'Z', '', '', '', '', '', '']);
    assert.equal(applyChange({ rev: 8, base: 7, set: { layout: changed.layout, desks: changed.desks } }), true);
    const after = store.server;
    assert.notEqual(after, before);
    assert.equal(after.rev, 8);
    assert.equal(drawn, 1);
    for (const key of ['groups', 'favorites', 'lang']) assert.equal(after[key], before[key], key);
    assert.notEqual(after.layout, before.layout);
    assert.equal(after.layout.screens[1].camera, 'Z');
    assert.notEqual(after.layout.screens[1], before.layout.screens[1]);
    assert.equal(after.layout.screens[0], before.layout.screens[0], 'an unchanged screen keeps its object');
    assert.equal(after.layout.active, before.layout.active);
    assert.equal(after.desks[1], before.desks[1], 'an unchanged desk keeps its object');
    assert.notEqual(after.desks[0], before.desks[0]);
  });

  it('refuses a change that does not follow the snapshot held, and ignores an old one', () => {
    const before = store.server;
    assert.equal(applyChange({ rev: 10, base: 9, set: { lang: 'en' } }), false);
    assert.equal(store.server, before);
    assert.equal(applyChange({ rev: 7, base: 6, set: { lang: 'en' } }), true, 'already held');
    assert.equal(store.server, before);
    assert.equal(drawn, 0);
  });

  it('takes a whole snapshot after a reconnect and keeps what is equal', () => {
    const before = store.server;
    const whole = snapshot(12);
    whole.favorites.pop();
    applySnapshot(whole);
    assert.equal(store.server.rev, 12);
    assert.equal(store.server.layout, before.layout);
    assert.equal(store.server.desks, before.desks);
    assert.equal(store.server.favorites.length, 1);
    assert.equal(store.server.favorites[0], before.favorites[0]);
    applySnapshot(snapshot(11));
    assert.equal(store.server.rev, 12, 'an older snapshot is not taken');
  });

  it('keeps objects by value, not by name', () => {
    const old = { a: [1, { b: 2 }], c: null };
    assert.equal(keepUnchanged(old, { a: [1, { b: 2 }], c: null }), old);
    const fresh = keepUnchanged(old, { a: [1, { b: 3 }], c: null });
    assert.notEqual(fresh, old);
    assert.equal(fresh.a[1].b, 3);
    assert.notEqual(keepUnchanged(old, { a: [1, { b: 2 }] }), old, 'a key gone');
    assert.notEqual(keepUnchanged([1, 2], [1, 2, 3]), [1, 2]);
  });
});
