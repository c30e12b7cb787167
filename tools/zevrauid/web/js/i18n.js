// Labels in Chinese (the default) and English. The page switches without a
// reload; the choice is kept in the browser.

const LABELS = {
  zh: {
    title: 'CCTV 视频调度', cameras: '摄像机', searchHint: '按编号或名称搜索摄像机',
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
    hintPlace: '点击一个画面以放置：', hintSelect: '把摄像机拖到画面上，或点击摄像机再选“放到画面…”', cancel: '取消', ok: '确定',
    noCameras: '没有摄像机', camerasFailed: '摄像机未能加载：模型数据库无法连接', tryAgain: '重试', noModel: '没有加载到车站或摄像机分组：请检查模型数据库（zevra-host --check）和日志',
    noFavorites: '暂无收藏', noModes: '暂无显示模式', failed: '操作失败',
    needScreenCamera: '所选画面没有摄像机', needName: '请输入名称', needDevNo: '请输入设备号', badNumber: '请输入 0 到 255 的数字',
    found: '找到：', station: '车站', group: '分组', confirmRemove: '确认删除？', level: 'PTZ 级别', select: '选择',
    searchLoading: '正在加载全部摄像机（{done}/{all} 个分组），结果可能不全…', searchMore: '共 {total} 台，显示前 {shown} 台',
    otherStations: '其他车站', stationNo: '车站 {no}', showMore: '再显示 {count} 台（共 {total} 台）',
    pickedView: '已选：', putPicked: '放到画面…', noScreen: '未选画面', ptzTarget: '将转动：{screen} · {camera}',
    ptzNoTarget: '请先点击一个画面', needScreen: '请先点击一个画面',
    layoutWords1: '单画面', layoutWords4: '四画面', layoutWords5: '单画面 + 四画面', layoutWords6: '四画面 + 单画面',
    layoutWords7: '双单画面', layoutWords8: '双四画面', layoutWords0: '未设置布局',
    linkNoModel: '已连接，但没有模型', healthCheck: '请运行 zevra-host --check 查看原因',
    statePanel: '面板', stateModel: '模型数据库', stateCameras: '摄像机', modelOk: '正常', modelDown: '无法连接',
    modelNone: '没有模型', camerasOk: '无故障', camerasAuth: '{n} 台拒绝登录', camerasUnreachable: '{n} 台无法连接',
    cameraAuthFailed: '拒绝登录', cameraUnreachable: '无法连接',
    pictureAge: '{seconds} 秒前', pictureOld: '旧画面 · {seconds} 秒前', noPicture: '无画面', wallTitle: '监视器 {monitor}',
    wallNoSource: '这台摄像机没有画面来源（设备登记中没有它的 ONVIF 设备）', wallWaiting: '正在等待第一张画面',
    ptzMine: '控制中', ptzRelease: '释放', ptzOther: '由 {desk} 控制', ptzTaken: '已被 {desk} 接管',
    ptzHoldTitle: '{desk}（PTZ 级别 {level}）控制，至 {until}',
    noSignal: '无信号', noNewFrame: '2 秒没有新画面', videoLost: '视频流中断', codecUnsupported: '浏览器不支持此编码',
  },
  en: {
    title: 'CCTV dispatch', cameras: 'Cameras', searchHint: 'Search cameras by code or name',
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
    hintSelect: 'Drag a camera onto a screen, or click it and choose “Put on a screen…”', cancel: 'Cancel', ok: 'OK', noCameras: 'No cameras',
    camerasFailed: 'The cameras could not be loaded: the model database cannot be reached', tryAgain: 'Try again',
    noModel: 'No stations or camera groups were loaded: check the model database (zevra-host --check) and the log',
    noFavorites: 'No favorites yet', noModes: 'No display modes yet', failed: 'Failed',
    needScreenCamera: 'The selected screen has no camera', needName: 'Enter a name', needDevNo: 'Enter a device number',
    badNumber: 'Enter a number from 0 to 255', found: 'Found: ', station: 'Station', group: 'Group',
    confirmRemove: 'Delete?', level: 'PTZ level', select: 'Select',
    searchLoading: 'Loading every camera ({done}/{all} groups), results may be incomplete…',
    searchMore: '{total} found, the first {shown} shown', otherStations: 'Other stations', stationNo: 'Station {no}',
    showMore: 'Show {count} more ({total} in all)', pickedView: 'Selected: ', putPicked: 'Put on a screen…',
    noScreen: 'no screen', ptzTarget: 'Moves: {screen} · {camera}', ptzNoTarget: 'Click a screen first',
    needScreen: 'Click a screen first',
    layoutWords1: 'single', layoutWords4: 'four screens', layoutWords5: 'single + four', layoutWords6: 'four + single',
    layoutWords7: 'two singles', layoutWords8: 'two fours', layoutWords0: 'no layout yet',
    linkNoModel: 'connected, but no model', healthCheck: 'run zevra-host --check to see why',
    statePanel: 'panel', stateModel: 'model database', stateCameras: 'cameras', modelOk: 'answering', modelDown: 'cannot be reached',
    modelNone: 'no model', camerasOk: 'no faults', camerasAuth: '{n} refuse the sign-in', camerasUnreachable: '{n} cannot be reached',
    cameraAuthFailed: 'sign-in refused', cameraUnreachable: 'cannot be reached',
    pictureAge: '{seconds} s ago', pictureOld: 'old picture · {seconds} s ago', noPicture: 'no picture', wallTitle: 'Monitor {monitor}',
    wallNoSource: 'this camera has no picture source (no ONVIF device of it in the device registry)', wallWaiting: 'waiting for the first picture',
    ptzMine: 'controlled here', ptzRelease: 'Release', ptzOther: 'controlled by {desk}', ptzTaken: 'taken over by {desk}',
    ptzHoldTitle: '{desk} (PTZ level {level}) controls it until {until}',
    noSignal: 'no signal', noNewFrame: 'no new frame for 2 s', videoLost: 'the video stream broke off', codecUnsupported: 'the browser does not play this codec',
  },
};

// The server's refusals and the panel's problems by message key; {name}
// is filled from the answer's arguments.
const MESSAGES = {
  zh: {
    busy: '面板忙：等待模块的请求太多，请稍后再试', closing: '面板正在关闭', internal: '面板内部错误',
    noCallback: '模块不提供 {name}', listEmpty: '列表是空的', noGroups: '面板没有摄像机分组',
    listChanged: '列表已被另一页面改动（第 {entry} 项已变或已删除）：没有做任何更改，请重新选择',
    notRenamed: '{list}未能重命名：无法保存', notRemoved: '{list}未能删除', notStored: '{list}未能保存',
    nameExists: '已有名为“{name}”的{list}：请换一个名称',
    notPlaced: '摄像机 {camera} 未能放到画面 {screen}：布局无法保存', notCleared: '画面 {screen} 未能清除：布局无法保存',
    noLayoutYet: '本调度台还没有布局', layoutNotChanged: '布局未改变：无法保存', modeNotRecalled: '显示模式未能调用：布局无法保存',
    screenEmpty: '画面 {screen} 没有摄像机', commandRefused: '画面 {screen} 的{command}被拒绝',
    cameraNotInModel: '摄像机不在模型中', modeBadCode: '该显示模式的分屏代码无效（{code}）',
    devNoUnknown: '没有设备号为 {devNo} 的摄像机', devNoNotInGroup: '设备号 {devNo} 不属于任何摄像机分组',
    fieldMissing: '缺少“{field}”', notInteger: '“{field}”必须是 {low} 到 {high} 的整数', outOfRange: '“{field}”超出 {low} 到 {high}',
    notBoolean: '“{field}”必须是是或否', notText: '“{field}”必须是文字', textEmpty: '“{field}”不能为空',
    textNotGbk: '“{field}”含有 GBK 无法表示的字符', textTooLong: '“{field}”太长：{bytes} 字节，最多 {most} 字节（一个汉字两个字节）',
    badText: '“{field}”含有不允许的字符', badLayoutCode: '分屏代码必须是 1、4、5、6、7 或 8',
    badHalfChoice: '第一台监视器不能关闭', badActivePair: '单画面的选择无效', badScanAction: '轮巡操作无效',
    cameraNotInGroup: '摄像机 {camera} 不在该分组中', nameBlank: '名称不能只有空格', nameControl: '名称不能含有制表符或换行',
    badInput: '输入无效（{field}）', tooLarge: '请求太大', unknownRefusal: '服务器拒绝了操作', httpError: '服务器错误（HTTP {status}）',
    noRoot: '未设置安装目录（QXROOT）或它不是目录', noModel: '没有加载到模型：没有车站也没有摄像机分组',
    noDesk: '设置中没有调度台', modelReadOnly: '模型数据库只读：更改无法保存', unknownProblem: '问题：{key}',
    modelUnreachable: '模型数据库无法连接：{error}', camerasNotLoaded: '摄像机未能加载：模型数据库无法连接（{error}）',
    cmd_ptz: '云台控制', cmd_preset: '预置位调用', cmd_scan: '轮巡', list_favorite: '收藏', list_mode: '显示模式',
    field_name: '名称', field_screen: '画面', field_step: '步长', field_preset: '预置位', field_param: '轮巡号',
    field_devNo: '设备号', field_camera: '摄像机', field_group: '分组', field_text: '搜索文字',
    ptzHeld: '{camera} 由 {desk}（PTZ 级别 {level}）控制，至 {until}',
  },
  en: {
    busy: 'The panel is busy: too many requests wait for the module; try again', closing: 'The panel is closing',
    internal: 'Internal error of the panel', noCallback: 'The module offers no {name}', listEmpty: 'The list is empty',
    noGroups: 'The panel has no camera groups',
    listChanged: 'The list changed meanwhile (entry {entry} is another one now or gone): nothing was changed, choose again',
    notRenamed: 'The {list} was not renamed: it could not be stored', notRemoved: 'The {list} was not removed',
    notStored: 'The {list} could not be stored', nameExists: 'A {list} named “{name}” exists already: choose another name',
    notPlaced: 'Camera {camera} was not put on screen {screen}: the layout could not be stored',
    notCleared: 'Screen {screen} was not cleared: the layout could not be stored', noLayoutYet: 'The desk has no layout yet',
    layoutNotChanged: 'The layout was not changed: it could not be stored',
    modeNotRecalled: 'The display mode was not called up: the layout could not be stored',
    screenEmpty: 'Screen {screen} shows no camera', commandRefused: 'The {command} on screen {screen} was refused',
    cameraNotInModel: 'The camera is not in the model', modeBadCode: 'The display mode has no valid layout code ({code})',
    devNoUnknown: 'No camera has device number {devNo}', devNoNotInGroup: 'Device number {devNo} is in no camera group',
    fieldMissing: '“{field}” is missing', notInteger: '“{field}” must be a whole number from {low} to {high}',
    outOfRange: '“{field}” is outside {low} to {high}', notBoolean: '“{field}” must be yes or no',
    notText: '“{field}” must be a text', textEmpty: '“{field}” is empty',
    textNotGbk: '“{field}” holds a character GBK cannot write',
    textTooLong: '“{field}” is too long: {bytes} bytes, at most {most} (a Chinese character takes two)',
    badText: '“{field}” holds a character that is not allowed', badLayoutCode: 'The layout code must be 1, 4, 5, 6, 7 or 8',
    badHalfChoice: 'The first monitor cannot be off', badActivePair: 'The single-screen choice is not valid',
    badScanAction: 'The scan action is not valid', cameraNotInGroup: 'Camera {camera} is not in that group',
    nameBlank: 'A name cannot be spaces only', nameControl: 'A name cannot hold tabs or line breaks',
    badInput: 'Bad input ({field})', tooLarge: 'The request is too large', unknownRefusal: 'The server refused the action',
    httpError: 'Server error (HTTP {status})',
    noRoot: 'No installation root (QXROOT) is set, or it is not a folder',
    noModel: 'No model was loaded: no stations and no camera groups', noDesk: 'The settings name no desk',
    modelReadOnly: 'The model database is read-only: changes cannot be stored', unknownProblem: 'Problem: {key}',
    modelUnreachable: 'The model database cannot be reached: {error}',
    camerasNotLoaded: 'The cameras could not be loaded: the model database cannot be reached ({error})',
    cmd_ptz: 'camera movement', cmd_preset: 'preset call', cmd_scan: 'scan round', list_favorite: 'favorite',
    list_mode: 'display mode', field_name: 'name', field_screen: 'screen', field_step: 'step', field_preset: 'preset',
    field_param: 'round', field_devNo: 'device number', field_camera: 'camera', field_group: 'group',
    field_text: 'search text',
    ptzHeld: '{camera} is controlled by {desk} (PTZ level {level}) until {until}',
  },
};

// Fills {name} from args; a command, list or field is named in the page's words.
export function format(template, args = {}) {
  return String(template).replace(/\{(\w+)\}/g, (all, name) => {
    if (!(name in args)) return all;
    const value = args[name];
    const word = name === 'command' ? `cmd_${value}` : name === 'list' ? `list_${value}` : name === 'field' ? `field_${value}` : null;
    if (word && MESSAGES[current][word]) return MESSAGES[current][word];
    return String(value);
  });
}

// A label with arguments.
export function tf(key, args) {
  return format(t(key), args);
}

// The message of a message key, or null when the page has none for it.
export function messageFor(key, args) {
  const template = MESSAGES[current][key];
  return template === undefined ? null : format(template, args || {});
}

// What the dispatcher reads for a refused answer: the message of its key;
// without one, the server's English text only on the English page.
export function refusalText(answer) {
  const known = answer && answer.key ? messageFor(answer.key, answer.args) : null;
  if (known) return known;
  const status = /^HTTP (\d+)$/.exec(String(answer && answer.message));
  if (status) return messageFor('httpError', { status: status[1] });
  if (current === 'en' && answer && answer.message) return String(answer.message);
  return messageFor('unknownRefusal');
}

export function language() {
  return current;
}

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
