// The cameras' live video on the page: a muted video element without
// controls over each screen's (and wall window's) still picture, fed from
// the panel's /api/video/CODE through Media Source Extensions. The picture
// stays the whole view until the video plays, and for a camera without a
// stream; a stalled stream shows "无信号" with its cause and plays again by
// itself. Players follow the page: one starts when a video layer appears
// and ends when its layer leaves the page.
import { h } from './dom.js';
import { t } from './i18n.js';

const RETRY_MS = 1000;
const REFUSED_RETRY_MS = 5000;
// the page plays this close behind the newest picture it holds
const LIVE_LAG_S = 0.3;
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

class Player {
  constructor(layer) {
    this.layer = layer;
    this.camera = layer.dataset.video;
    this.video = layer.querySelector('video');
    this.label = layer.querySelector('.video-state');
    this.video.muted = true;
    this.frames = 0;
    this.closed = false;
    this.lastFrameAt = 0;
    this.watch = window.setInterval(() => this.checkStall(), 500);
    const onFrame = () => {
      if (this.closed) return;
      this.frames += 1;
      this.lastFrameAt = performance.now();
      this.layer.dataset.frames = String(this.frames);
      if (!this.layer.classList.contains('live')) this.layer.classList.add('live');
      if (this.layer.dataset.state !== 'playing') this.show('playing', '');
      this.video.requestVideoFrameCallback(onFrame);
    };
    this.video.requestVideoFrameCallback(onFrame);
    this.connect();
  }

  close() {
    this.closed = true;
    window.clearInterval(this.watch);
    window.clearTimeout(this.again);
    this.end();
  }

  // Ends the current stream and its media source.
  end() {
    if (this.abort) this.abort.abort();
    this.abort = null;
    this.sb = null;
    this.queue = [];
    if (this.url) URL.revokeObjectURL(this.url);
    this.url = null;
  }

  show(state, cause) {
    this.layer.dataset.state = state;
    this.layer.classList.toggle('stalled', state === 'stalled');
    const text = state === 'stalled' ? `${t('noSignal')}${cause ? ` · ${cause}` : ''}` : '';
    if (this.label.textContent !== text) this.label.textContent = text;
    this.label.title = cause || '';
  }

  retry(ms, cause) {
    if (this.closed) return;
    this.end();
    if (cause !== undefined) this.show('stalled', cause);
    window.clearTimeout(this.again);
    this.again = window.setTimeout(() => this.connect(), ms);
  }

  checkStall() {
    if (this.layer.dataset.state === 'playing' && this.lastFrameAt && performance.now() - this.lastFrameAt > STALL_MS) {
      this.show('stalled', t('noNewFrame'));
    }
  }

  async connect() {
    if (this.closed) return;
    this.end();
    const abort = new AbortController();
    this.abort = abort;
    this.queue = [];
    this.waitKey = true;
    this.codec = '';
    this.source = new MediaSource();
    this.url = URL.createObjectURL(this.source);
    this.video.src = this.url;
    let response;
    try {
      await new Promise((resolve) => this.source.addEventListener('sourceopen', resolve, { once: true }));
      response = await fetch(`/api/video/${encodeURIComponent(this.camera)}`,
        { credentials: 'same-origin', cache: 'no-store', signal: abort.signal });
    } catch (err) {
      if (!abort.signal.aborted) this.retry(RETRY_MS, t('videoLost'));
      return;
    }
    if (response.status === 404) {
      // no stream: the still picture is the whole view
      this.end();
      this.show('none', '');
      return;
    }
    if (!response.ok) {
      let message = '';
      try { message = (await response.json()).message || ''; } catch (err) { message = ''; }
      this.retry(REFUSED_RETRY_MS, message || `HTTP ${response.status}`);
      return;
    }
    const reader = response.body.getReader();
    let held = new Uint8Array(0);
    try {
      for (;;) {
        const { value, done } = await reader.read();
        if (done || abort.signal.aborted) break;
        held = concat(held, value);
        let at = 0;
        while (held.length - at >= 5) {
          const length = ((held[at + 1] << 24) >>> 0) + (held[at + 2] << 16) + (held[at + 3] << 8) + held[at + 4];
          if (held.length - at < 5 + length) break;
          this.message(String.fromCharCode(held[at]), held.subarray(at + 5, at + 5 + length));
          at += 5 + length;
        }
        held = held.slice(at);
      }
    } catch (err) {
      // the stream broke: said below
    }
    if (!abort.signal.aborted) this.retry(RETRY_MS, t('videoLost'));
  }

  message(type, body) {
    if (type === 'S') {
      let status = {};
      try { status = JSON.parse(new TextDecoder().decode(body)); } catch (err) { status = {}; }
      if (status.state === 'unsupported') {
        this.end();
        this.show('none', '');
      } else if (status.state === 'stalled') {
        this.show('stalled', status.cause || '');
      }
      return;
    }
    if (type === 'I') {
      const nl = body.indexOf(10);
      const codec = new TextDecoder().decode(body.subarray(0, nl));
      this.setUp(codec);
      this.enqueue(body.slice(nl + 1), true);
      this.waitKey = true;
      return;
    }
    if (type !== 'K' && type !== 'M') return;
    if (this.waitKey && type !== 'K') return;
    this.waitKey = false;
    this.enqueue(body.slice(), false);
  }

  setUp(codec) {
    const type = `video/mp4; codecs="${codec}"`;
    if (this.sb && codec !== this.codec && this.sb.changeType) this.sb.changeType(type);
    this.codec = codec;
    if (this.sb || this.source.readyState !== 'open') return;
    if (!MediaSource.isTypeSupported(type)) {
      this.show('stalled', `${codec}: ${t('codecUnsupported')}`);
      return;
    }
    this.sb = this.source.addSourceBuffer(type);
    this.sb.mode = 'segments';
    this.sb.addEventListener('updateend', () => { this.keepLive(); this.pump(); });
  }

  enqueue(bytes, init) {
    if (!this.sb) return;
    if (this.queue.length >= MAX_QUEUED) {
      this.queue = this.queue.filter((item) => item.init);
      this.waitKey = true;
      return;
    }
    this.queue.push({ bytes, init });
    this.pump();
  }

  pump() {
    if (!this.sb || this.sb.updating || !this.queue.length) return;
    try {
      this.sb.appendBuffer(this.queue.shift().bytes);
    } catch (err) {
      // a full buffer: the old part goes, the stream starts again at a key frame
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
    this.video.playbackRate = end - this.video.currentTime > LIVE_LAG_S ? 1.25 : 1;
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

const players = new Map();

// Follows the video layers under root: a player for each one on the page,
// ended when its layer goes (a switch draws the tile anew).
export function startVideos(root) {
  if (!window.MediaSource) return;
  const sync = () => {
    for (const layer of root.querySelectorAll('[data-video]')) {
      if (!players.has(layer)) players.set(layer, new Player(layer));
    }
    for (const [layer, player] of players) {
      if (!layer.isConnected) {
        player.close();
        players.delete(layer);
      }
    }
  };
  new MutationObserver(sync).observe(root, { childList: true, subtree: true });
  sync();
}
