// Labels in Chinese (the default) and English. The page switches without a
// reload; the choice is kept in the browser.

const LABELS = {
  zh: {
    title: 'CCTV 视频调度', cameras: '摄像机', searchHint: '按编号或名称搜索已加载的摄像机',
    monitors: '监视器', monitor: '监视器', screen: '画面', ptz: '云台控制', scan: '轮巡',
    devNo: '设备号', favorites: '收藏夹', modes: '显示模式', otherDesks: '其他调度台',
    whereShown: '所选摄像机正在显示于', langSwitch: 'English', linkUp: '已连接', linkDown: '连接中断，正在重连…',
    linkClosed: '面板已关闭', loading: '加载中…', empty: '空', notUsed: '未使用', four: '四画面', single: '单画面',
    off: '关闭', firstHalf: '监视器 1', secondHalf: '监视器 2', layoutCode: '分屏代码',
    up: '上', down: '下', left: '左', right: '右', upLeft: '左上', downLeft: '左下', upRight: '右上', downRight: '右下',
    zoomIn: '放大', zoomOut: '缩小', focusNear: '焦距+', focusFar: '焦距-', irisOpen: '光圈+', irisClose: '光圈-',
    step: '步长', preset: '预置位', recallPreset: '调用预置位', scanParam: '轮巡号', scanStart: '轮巡启动', scanStop: '轮巡停止',
    find: '查找', putOnScreen: '放到所选画面', add: '添加', rename: '重命名', remove: '删除', recall: '调用', save: '保存',
    favName: '收藏名称', addFavorite: '收藏所选画面', modeName: '模式名称', saveMode: '保存当前布局',
    clearScreen: '清除画面', refresh: '刷新', noDesk: '未配置', noLayout: '无布局', nothingSelected: '请先选择一台摄像机',
    notShown: '当前没有调度台显示这台摄像机', ownDesk: '本台', selectedScreen: '所选画面', noCamera: '无摄像机',
    hintPlace: '点击一个画面以放置：', hintSelect: '拖动或点击摄像机，再点击画面', cancel: '取消', ok: '确定',
    noCameras: '没有摄像机', noModel: '没有加载到车站或摄像机分组：请检查模型数据库（zevra-host --check）和日志',
    noFavorites: '暂无收藏', noModes: '暂无显示模式', failed: '操作失败',
    needScreenCamera: '所选画面没有摄像机', needName: '请输入名称', needDevNo: '请输入设备号', badNumber: '请输入 0 到 255 的数字',
    found: '找到：', station: '车站', group: '分组', confirmRemove: '确认删除？', level: 'PTZ 级别', select: '选择',
    modelReadOnly: '模型数据库无法写入：修改不会被保存',
  },
  en: {
    title: 'CCTV dispatch', cameras: 'Cameras', searchHint: 'Search loaded cameras by code or name',
    monitors: 'Monitors', monitor: 'Monitor', screen: 'Screen', ptz: 'PTZ', scan: 'Scan round',
    devNo: 'Device number', favorites: 'Favorites', modes: 'Display modes', otherDesks: 'Other desks',
    whereShown: 'Selected camera is shown on', langSwitch: '中文', linkUp: 'connected', linkDown: 'connection lost, reconnecting…',
    linkClosed: 'panel closed', loading: 'Loading…', empty: 'empty', notUsed: 'not used', four: '4 screens', single: 'single',
    off: 'off', firstHalf: 'Monitor 1', secondHalf: 'Monitor 2', layoutCode: 'layout code',
    up: 'Up', down: 'Down', left: 'Left', right: 'Right', upLeft: 'Up-left', downLeft: 'Down-left', upRight: 'Up-right',
    downRight: 'Down-right', zoomIn: 'Zoom in', zoomOut: 'Zoom out', focusNear: 'Focus +', focusFar: 'Focus −',
    irisOpen: 'Iris +', irisClose: 'Iris −', step: 'Step', preset: 'Preset', recallPreset: 'Go to preset',
    scanParam: 'Round', scanStart: 'Start scan', scanStop: 'Stop scan', find: 'Find', putOnScreen: 'Put on selected screen',
    add: 'Add', rename: 'Rename', remove: 'Delete', recall: 'Recall', save: 'Save', favName: 'Favorite name',
    addFavorite: 'Add from screen', modeName: 'Mode name', saveMode: 'Save layout',
    clearScreen: 'Clear screen', refresh: 'Refresh', noDesk: 'not configured', noLayout: 'no layout',
    nothingSelected: 'Select a camera first', notShown: 'No desk shows this camera now', ownDesk: 'this desk',
    selectedScreen: 'Selected screen', noCamera: 'no camera', hintPlace: 'Click a screen to put there: ',
    hintSelect: 'Drag or click a camera, then click a screen', cancel: 'Cancel', ok: 'OK', noCameras: 'No cameras',
    noModel: 'No stations or camera groups were loaded: check the model database (zevra-host --check) and the log',
    noFavorites: 'No favorites yet', noModes: 'No display modes yet', failed: 'Failed',
    needScreenCamera: 'The selected screen has no camera', needName: 'Enter a name', needDevNo: 'Enter a device number',
    badNumber: 'Enter a number from 0 to 255', found: 'Found: ', station: 'Station', group: 'Group',
    confirmRemove: 'Delete?', level: 'PTZ level', select: 'Select',
    modelReadOnly: 'The model cannot be written: changes are not stored',
  },
};

const STORAGE_KEY = 'zevra.lang';
let current = 'zh';

export function initLanguage(serverDefault) {
  let stored = null;
  try {
    stored = window.localStorage.getItem(STORAGE_KEY);
  } catch (e) {
    stored = null;  // storage may be off; the server's default applies
  }
  current = LABELS[stored] ? stored : LABELS[serverDefault] ? serverDefault : 'zh';
  applyStatic();
}

export function toggleLanguage() {
  current = current === 'zh' ? 'en' : 'zh';
  try {
    window.localStorage.setItem(STORAGE_KEY, current);
  } catch (e) {
    // not kept across visits; the switch still applies now
  }
  applyStatic();
}

export function t(key) {
  return LABELS[current][key] ?? LABELS.zh[key] ?? key;
}

// Texts written in index.html through data-i18n attributes.
function applyStatic() {
  document.documentElement.lang = current === 'zh' ? 'zh-CN' : 'en';
  document.title = t('title');
  for (const el of document.querySelectorAll('[data-i18n]')) el.textContent = t(el.dataset.i18n);
  for (const el of document.querySelectorAll('[data-i18n-placeholder]')) {
    el.placeholder = t(el.dataset.i18nPlaceholder);
    el.setAttribute('aria-label', t(el.dataset.i18nPlaceholder));
  }
}
