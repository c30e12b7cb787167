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
    'cause.credentials': '设备拒绝了用户名或密码', 'cause.basicOnly': '设备只提供明文 Basic 认证，密码未发送',
    'cause.needsUser': '设备要求用户名', 'cause.stale': '等待过久，未延迟发送', 'cause.noTour': '摄像机没有该轮巡',
    'cause.noPreset': '摄像机没有该预置位', 'cause.queueFull': '命令队列已满', 'cause.noPtz': '设备没有云台服务',
    'cause.noAnswer': '设备无应答', 'cause.connectionRefused': '设备拒绝连接', 'cause.noReply': '设备未及时应答',
    'cause.tooLarge': '设备应答过大', 'cause.badReply': '设备应答无法识别', 'cause.noName': '设备地址无法解析',
    'cause.shutDown': '网关已关闭',
    held: (o) => `由 ${o.heldBy}（PTZ 级别 ${o.heldLevel}）控制，至 ${o.heldUntil}`,
  },
  en: {
    done: 'done', refused: 'refused', 'timed out': 'timed out', 'not reachable': 'not reachable',
    'authentication failed': 'authentication failed', 'queue full': 'queue full', 'recorded only': 'recorded only',
    'not supported': 'not supported', cancelled: 'cancelled', camera: 'Camera',
    PTZ: 'PTZ', View: 'preset', Scan: 'scan', Switch: 'switch', Stop: 'stop',
    'cause.credentials': 'the device refused the user name or password',
    'cause.basicOnly': 'the device offers only Basic authentication; the password is not sent in the clear',
    'cause.needsUser': 'the device asks for a user name', 'cause.stale': 'waited too long; not sent late',
    'cause.noTour': 'the camera has no such preset tour', 'cause.noPreset': 'the camera has no such preset',
    'cause.queueFull': 'the command queue is full', 'cause.noPtz': 'the device has no PTZ service',
    'cause.noAnswer': 'the device does not answer', 'cause.connectionRefused': 'the device refused the connection',
    'cause.noReply': 'no reply in time', 'cause.tooLarge': 'the reply is too large',
    'cause.badReply': "the device's reply cannot be read", 'cause.noName': "the device's name does not resolve",
    'cause.shutDown': 'the gateway shut down',
    held: (o) => `controlled by ${o.heldBy} (PTZ level ${o.heldLevel}) until ${o.heldUntil}`,
  },
};

function lang() {
  return (document.documentElement.lang || 'zh').startsWith('zh') ? 'zh' : 'en';
}

function text(key) {
  return TEXT[lang()][key] || key;
}

// The line for a screen's slot; null when its camera has no outcome.
export function outcomeLine(slot) {
  const outcomes = store.server && store.server.outcomes;
  const o = outcomes && slot && slot.camera ? outcomes[slot.camera] : null;
  if (!o) return null;
  const result = text(o.result);
  // another desk's hold names that desk; the gateway's own cause in the
  // page's language; a device's words as they came
  const why = o.heldBy ? TEXT[lang()].held(o) : o.cause ? text(`cause.${o.cause}`) : o.reason;
  const line = o.ok
    ? `${text(o.action)} ${result}${o.result === 'done' ? ` · ${o.replyMs} ms` : ''}`
    : `${text('camera')} ${slot.camera}: ${result}${why ? ` (${why})` : ''}`;
  return h('span', {
    class: o.ok ? 'screen-outcome ok' : 'screen-outcome fail',
    role: o.ok ? 'status' : 'alert',
    title: `${o.action} #${o.seq} ${o.at}${o.reason ? ` · ${o.reason}` : ''}`,
    dataset: { testid: `outcome-${slot.screen}`, result: o.result },
  }, line);
}
