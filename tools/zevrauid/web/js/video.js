// The cameras' live video on the page: a muted video element without
// controls over each screen's (and wall window's) still picture, fed
// through Media Source Extensions. The picture stays the whole view until
// the video plays, and for a camera without a stream; a stalled stream
// shows "无信号" with its cause and plays again by itself.
//
// A page's cameras share one request, /api/video/CODE,CODE,... (a browser
// opens only six connections to one address): when the cameras on the page
// change, a new request starts, the old one ends once the new one speaks,
// and each player drops what it already holds, so a camera that stays on
// the page plays on without a break.
import { h } from './dom.js';
import { language, t } from './i18n.js';
import { kindOf } from './status.js';

const RETRY_MS = 1000;
// the page plays this close behind the newest picture it holds
const LIVE_LAG_S = 0.1;
// a page that falls behind (a hidden tab) drops what it holds and starts at the next key frame
const MAX_QUEUED = 45;
// without a new frame for this long the page says so itself
const STALL_MS = 2500;

// The layer to put right after a tile's picture layer.
export function videoLayer(camera, testid) {
  return h('div', { class: 'video', dataset: { video: camera, testid: testid || 'video', state: 'starting' } },
    h('video', { muted: true, autoplay: true, playsInline: true, disablePictureInPicture: true, tabindex: '-1' }),
    h('span', { class: 'video-state', dataset: { testid: `${testid || 'video'}-state` } }));
}

function concat(a, b) {
  if (!a.length) return b;
  const out = new Uint8Array(a.length + b.length);
  out.set(a, 0);
  out.set(b, a.length);
  return out;
}

function sameBytes(a, b) {
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

// One video layer: its media source, fed with the messages of its camera.
// A device's cause is the gateway's English text: in another language the
// line names its kind as the header does, the text itself in the tooltip.
function causeWords(cause) {
  const kind = language() === 'en' ? '' : kindOf(cause);
  return kind ? t(kind === 'auth' ? 'cameraAuthFailed' : 'cameraUnreachable') : cause;
}

class Player {
  constructor(layer) {
    this.layer = layer;
    this.camera = layer.dataset.video;
    this.video = layer.querySelector('video');
    this.label = layer.querySelector('.video-state');
    this.video.muted = true;
    this.frames = 0;
    this.lastFrameAt = 0;
    this.closed = false;
    this.queue = [];
    this.sb = null;
    this.init = null;
    this.codec = '';
    this.lastTime = -1;  // decode time of the newest picture appended
    this.waitKey = true;
    this.source = new MediaSource();
    this.url = URL.createObjectURL(this.source);
    this.source.addEventListener('sourceopen', () => this.setUp(), { once: true });
    this.video.src = this.url;
    const onFrame = (now, meta) => {
      if (this.closed) return;
      this.frames += 1;
      this.lastFrameAt = performance.now();
      this.layer.dataset.frames = String(this.frames);
      if (!this.layer.classList.contains('live')) this.layer.classList.add('live');
      // a frame still held when the camera went away does not hide its "无信号"
      if (this.layer.dataset.state !== 'playing' && !this.away) this.show('playing', '');
      if (window.zevraVideoFrame) window.zevraVideoFrame(this.video, meta);
      this.video.requestVideoFrameCallback(onFrame);
    };
    this.video.requestVideoFrameCallback(onFrame);
  }

  // Moves this player's video element into a new layer of its camera.
  adopt(layer) {
    const state = this.layer.dataset.state;
    const cause = this.label.title;
    layer.replaceChild(this.video, layer.querySelector('video'));
    this.layer = layer;
    this.label = layer.querySelector('.video-state');
    if (this.frames) {
      layer.dataset.frames = String(this.frames);
      layer.classList.add('live');
    }
    this.show(state, cause);
    if (this.video.paused) this.video.play().catch(() => undefined);
  }

  close() {
    this.closed = true;
    this.queue = [];
    this.sb = null;
    URL.revokeObjectURL(this.url);
  }

  // Only what changed is written: an unchanged page stays untouched.
  show(state, cause) {
    if (this.layer.dataset.state !== state) this.layer.dataset.state = state;
    if (this.layer.classList.contains('stalled') !== (state === 'stalled')) this.layer.classList.toggle('stalled');
    const text = state === 'stalled' ? `${t('noSignal')}${cause ? ` · ${causeWords(cause)}` : ''}` : '';
    if (this.label.textContent !== text) this.label.textContent = text;
    if (this.label.title !== (cause || '')) this.label.title = cause || '';
  }

  checkStall() {
    if (this.layer.dataset.state === 'playing' && this.lastFrameAt && performance.now() - this.lastFrameAt > STALL_MS) {
      this.show('stalled', t('noNewFrame'));
    }
  }

  message(type, body) {
    if (this.closed) return;
    if (type === 'S') {
      let status = {};
      try { status = JSON.parse(new TextDecoder().decode(body)); } catch (err) { status = {}; }
      this.away = status.state === 'stalled' || status.state === 'refused';
      if (status.state === 'unsupported') this.show('none', '');
      else if (this.away) this.show('stalled', status.cause || '');
      else if (status.state === 'playing' && this.frames) this.show('playing', '');
      return;
    }
    if (type === 'I') {
      if (sameBytes(body, this.init)) return;
      this.init = body.slice();
      const nl = body.indexOf(10);
      this.codec = new TextDecoder().decode(body.subarray(0, nl));
      this.pending = body.slice(nl + 1);
      this.setUp();
      this.waitKey = true;
      return;
    }
    if (type !== 'K' && type !== 'M') return;
    const view = new DataView(body.buffer, body.byteOffset, 8);
    const time = view.getUint32(0) * 4294967296 + view.getUint32(4);
    if (time <= this.lastTime) return;  // held already
    if (this.waitKey && type !== 'K') return;
    this.waitKey = false;
    this.lastTime = time;
    this.enqueue(body.slice(8));
  }

  // The source buffer once the media source is open and the codec known;
  // the initialization segment goes first.
  setUp() {
    if (this.closed || !this.codec || this.source.readyState !== 'open') return;
    const type = `video/mp4; codecs="${this.codec}"`;
    if (!MediaSource.isTypeSupported(type)) {
      this.show('stalled', `${this.codec}: ${t('codecUnsupported')}`);
      return;
    }
    if (!this.sb) {
      this.sb = this.source.addSourceBuffer(type);
      this.sbCodec = this.codec;
      this.sb.mode = 'segments';
      this.sb.addEventListener('updateend', () => { this.keepLive(); this.pump(); });
    }
    if (this.pending) {
      // the pictures queued before it belong to the old set-up
      this.queue = [{ bytes: this.pending, init: true, codec: this.codec }];
      this.pending = null;
    }
    this.pump();
  }

  enqueue(bytes) {
    if (this.queue.length >= MAX_QUEUED) {
      this.queue = this.queue.filter((item) => item.init);
      this.waitKey = true;
      return;
    }
    this.queue.push({ bytes, init: false });
    this.pump();
  }

  pump() {
    if (!this.sb || this.sb.updating || !this.queue.length) return;
    try {
      const item = this.queue.shift();
      // another codec (a camera set up anew) is changed to between two appends
      if (item.init && item.codec !== this.sbCodec && this.sb.changeType) {
        this.sb.changeType(`video/mp4; codecs="${item.codec}"`);
        this.sbCodec = item.codec;
      }
      this.sb.appendBuffer(item.bytes);
    } catch (err) {
      // a full buffer: the old part goes, the stream goes on at a key frame
      this.queue = this.queue.filter((item) => item.init);
      this.waitKey = true;
      this.trim(true);
    }
  }

  // Plays near the newest picture held, and lets go of what lies far behind.
  keepLive() {
    const b = this.sb && this.sb.buffered;
    if (!b || !b.length) return;
    const start = b.start(b.length - 1);
    const end = b.end(b.length - 1);
    const now = this.video.currentTime;
    if (now < start || end - now > LIVE_LAG_S + 0.5) this.video.currentTime = Math.max(start, end - LIVE_LAG_S / 2);
    const rate = end - this.video.currentTime > LIVE_LAG_S ? 1.25 : 1;
    if (this.video.playbackRate !== rate) this.video.playbackRate = rate;
    if (this.video.paused) this.video.play().catch(() => undefined);
    this.trim(false);
  }

  trim(now) {
    const b = this.sb && this.sb.buffered;
    if (!b || !b.length || this.sb.updating) return;
    const keepFrom = this.video.currentTime - 5;
    if (keepFrom - b.start(0) > (now ? 0 : 10)) this.sb.remove(0, Math.max(b.start(0) + 0.001, keepFrom));
  }
}

// The one request of a page for the cameras of its video layers.
class Hub {
  constructor(root) {
    this.root = root;
    this.players = new Map();  // layer -> Player
    this.inits = new Map();    // camera -> its last initialization message, for a new player
    this.list = '';            // the cameras of the current request
    this.current = null;       // { abort, cameras }
    this.retry = 0;
    window.setInterval(() => { for (const p of this.players.values()) p.checkStall(); }, 500);
  }

  // A layer drawn anew for the same camera (a tile redrawn) takes over the
  // old layer's video element, so that the video plays on.
  sync() {
    const orphans = new Map();  // camera -> players whose layer left the page
    for (const [layer, player] of this.players) {
      if (layer.isConnected) continue;
      this.players.delete(layer);
      const list = orphans.get(player.camera) || [];
      list.push(player);
      orphans.set(player.camera, list);
    }
    for (const layer of this.root.querySelectorAll('[data-video]')) {
      if (this.players.has(layer)) continue;
      const camera = layer.dataset.video;
      const spare = orphans.get(camera);
      if (spare && spare.length) {
        const player = spare.pop();
        player.adopt(layer);
        this.players.set(layer, player);
        continue;
      }
      const player = new Player(layer);
      this.players.set(layer, player);
      const init = this.inits.get(camera);
      if (init) player.message('I', init);
    }
    for (const list of orphans.values()) for (const player of list) player.close();
    const cameras = [...new Set([...this.players.values()].map((player) => player.camera))].sort();
    const list = cameras.join(',');
    if (list !== this.list) {
      this.list = list;
      this.open(cameras);
    }
  }

  playersOf(camera) {
    const out = [];
    for (const player of this.players.values()) if (player.camera === camera) out.push(player);
    return out;
  }

  async open(cameras) {
    window.clearTimeout(this.retry);
    const previous = this.current;
    if (!cameras.length) {
      if (previous) previous.abort.abort();
      this.current = null;
      return;
    }
    const request = { abort: new AbortController(), cameras };
    // both requests feed the players until the new one speaks: a player
    // takes only pictures newer than those it holds
    this.current = request;
    let spoke = false;
    const endPrevious = () => {
      if (!spoke && previous && this.current === request) previous.abort.abort();
      spoke = true;
    };
    try {
      const response = await fetch(`/api/video/${cameras.map(encodeURIComponent).join(',')}`,
        { credentials: 'same-origin', cache: 'no-store', signal: request.abort.signal });
      if (!response.ok) {
        let message = `HTTP ${response.status}`;
        try { message = (await response.json()).message || message; } catch (err) { /* not JSON */ }
        throw new Error(message);
      }
      const reader = response.body.getReader();
      let held = new Uint8Array(0);
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        endPrevious();
        held = concat(held, value);
        let at = 0;
        while (held.length - at >= 6) {
          const length = held[at + 2] * 16777216 + (held[at + 3] << 16) + (held[at + 4] << 8) + held[at + 5];
          if (held.length - at < 6 + length) break;
          const camera = cameras[held[at + 1]];
          const type = String.fromCharCode(held[at]);
          const body = held.subarray(at + 6, at + 6 + length);
          if (type === 'I') this.inits.set(camera, body.slice());
          for (const p of this.playersOf(camera)) p.message(type, body);
          at += 6 + length;
        }
        held = held.slice(at);
      }
      throw new Error(t('videoLost'));
    } catch (err) {
      if (request.abort.signal.aborted || this.current !== request) return;
      const cause = err && err.name !== 'TypeError' ? err.message : t('videoLost');
      for (const camera of cameras) for (const p of this.playersOf(camera)) p.show('stalled', cause);
      this.retry = window.setTimeout(() => { if (this.current === request) this.open(cameras); }, RETRY_MS);
    }
  }
}

// Follows the video layers under root: a player for each one on the page,
// ended when its layer goes (a switch draws the tile anew).
export function startVideos(root) {
  if (!window.MediaSource || !root) return;
  const hub = new Hub(root);
  let due = false;
  new MutationObserver(() => {
    if (due) return;
    due = true;
    queueMicrotask(() => { due = false; hub.sync(); });
  }).observe(root, { childList: true, subtree: true });
  hub.sync();
}
