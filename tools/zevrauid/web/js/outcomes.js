// What a screen's camera answered to the last command sent to it: a short
// line on the screen, a failure as a message naming the camera and the cause.
// The texts come from the snapshot's "outcomes", keyed by point code.
import { h } from './dom.js';
import { store } from './store.js';

const TEXT = {
  zh: {
    done: '已执行', refused: '被拒绝', 'timed out': '超时', 'not reachable': '无法连接',
    'authentication failed': '认证失败', 'queue full': '队列已满', 'recorded only': '仅记录',
    'not supported': '不支持', cancelled: '已取消', camera: '摄像机',
    PTZ: '云台', View: '预置位', Scan: '轮巡', Switch: '切换', Stop: '停止',
  },
  en: {
    done: 'done', refused: 'refused', 'timed out': 'timed out', 'not reachable': 'not reachable',
    'authentication failed': 'authentication failed', 'queue full': 'queue full', 'recorded only': 'recorded only',
    'not supported': 'not supported', cancelled: 'cancelled', camera: 'Camera',
    PTZ: 'PTZ', View: 'preset', Scan: 'scan', Switch: 'switch', Stop: 'stop',
  },
};

function text(key) {
  const lang = (document.documentElement.lang || 'zh').startsWith('zh') ? 'zh' : 'en';
  return TEXT[lang][key] || key;
}

// The line for a screen's slot; null when its camera has no outcome.
export function outcomeLine(slot) {
  const outcomes = store.server && store.server.outcomes;
  const o = outcomes && slot && slot.camera ? outcomes[slot.camera] : null;
  if (!o) return null;
  const result = text(o.result);
  const line = o.ok
    ? `${text(o.action)} ${result}${o.result === 'done' ? ` · ${o.replyMs} ms` : ''}`
    : `${text('camera')} ${slot.camera}: ${result}${o.reason ? ` (${o.reason})` : ''}`;
  return h('span', {
    class: o.ok ? 'screen-outcome ok' : 'screen-outcome fail',
    role: o.ok ? 'status' : 'alert',
    title: `${o.action} #${o.seq} ${o.at}`,
    dataset: { testid: `outcome-${slot.screen}`, result: o.result },
  }, line);
}
