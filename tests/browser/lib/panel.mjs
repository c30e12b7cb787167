// The browser tests' fixture: a demo QXROOT of their own (zevra-mkdemo),
// a panel on a free port, zevra-host running on it, and readers for what
// the dispatcher's actions leave behind: the model database and the CCTV
// journal.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const SOURCE_DIR = path.resolve(here, '../../..');
export const BIN_DIR = process.env.ZEVRA_BIN_DIR || path.join(SOURCE_DIR, 'build/bin');

const PANEL_LINE = /^CCTV panel: (http:\/\/127\.0\.0\.1:(\d+)\/)\?token=([0-9A-Za-z]+)\s*$/;
const gbk = new TextDecoder('gbk');

// A fresh demo installation root with the panel on a free port.
export function makeRoot(prefix = 'zevra-browser-') {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  execFileSync(path.join(BIN_DIR, 'zevra-mkdemo'), ['--out', root, '--template', path.join(SOURCE_DIR, 'db/demo')],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  fs.writeFileSync(path.join(root, 'cfg/zevraweb.ini'), '[web]\nport = 0\n');
  return root;
}

export function removeRoot(root) {
  fs.rmSync(root, { recursive: true, force: true });
}

// Starts zevra-host on the root and resolves once it printed the panel's
// address. `role` selects another desk's operator.
export function startHost(root, { role } = {}) {
  const env = { ...process.env, QXROOT: root };
  if (role) env.QX_ROLE = role;
  else delete env.QX_ROLE;
  const child = spawn(path.join(BIN_DIR, 'zevra-host'), ['--qxroot', root], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    const timer = setTimeout(() => fail(new Error('zevra-host printed no panel address within 20 s')), 20000);
    function fail(error) {
      clearTimeout(timer);
      child.kill('SIGKILL');
      reject(new Error(`${error.message}\n${stderr}`));
    }
    lines.on('line', (line) => {
      const m = PANEL_LINE.exec(line);
      if (!m) return;
      clearTimeout(timer);
      resolve({
        base: m[1], port: Number(m[2]), token: m[3], url: `${m[1]}?token=${m[3]}`, child,
        stderr: () => stderr,
        // SIGTERM, then the host's own exit status
        async stop() {
          if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
          return exited;
        },
      });
    });
    exited.then(({ code, signal }) => fail(new Error(`zevra-host exited (${code ?? signal}) before the panel was shown`)));
  });
}

// Rows of a query on the root's model as objects; texts decoded from GBK.
export function query(root, sql) {
  const out = execFileSync('sqlite3', ['-json', path.join(root, 'data/qxmodel.db'), sql]);
  const text = gbk.decode(out).trim();
  return text ? JSON.parse(text) : [];
}

export function execSql(root, sql) {
  execFileSync('sqlite3', [path.join(root, 'data/qxmodel.db'), sql]);
}

// The CCTV journal's commands, one object a line.
export function journal(root) {
  const file = path.join(root, 'log/cctv.jsonl');
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

// The desk's current layout row and its screens' camera codes, by PTZ level.
export function currentLayoutRow(root, level) {
  const rows = query(root, `select m.* from TB5016_CCTVCURINFO c join TB5012_CCTVMONITORINFO m on m.F5012_NO = c.F5012_NO
    where c.F0101_PTZPLEVEL = ${Number(level)} order by c.F5016_NO limit 1`);
  if (!rows.length) return null;
  const r = rows[0];
  const cameras = [];
  for (let i = 1; i <= 8; ++i) cameras.push(r[`F5012_SCR${i}CAMERACODE`] || '');
  return { no: r.F5012_NO, code: r.F5012_SCREENCOUNT, cameras };
}

// Opens the panel in a new browser context (its own cookies) and waits
// until it is drawn.
export async function openPanel(browser, host, viewport = { width: 1600, height: 900 }) {
  const context = await browser.newContext({ viewport });
  // every wait is for an event of the page; ten seconds means it never came
  context.setDefaultTimeout(10000);
  const page = await context.newPage();
  // script errors and console errors (a blocked inline script or style, a
  // missing file) of the page
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(host.url);
  await page.locator('body[data-ready=true]').waitFor();
  return { context, page, errors };
}

// The answer of the next POST /api/<action>.
export function nextAnswer(page, action) {
  return page.waitForResponse((r) => r.url().endsWith(`/api/${action}`) && r.request().method() === 'POST')
    .then((r) => r.json());
}
