// Two independent ONVIF clients from npm, `onvif` and `node-onvif`, drive
// the simulated cameras as they would drive real ones: sign in, list the
// profiles, move and stop, recall a preset, read the status and fetch the
// picture. What they did is checked through the simulator's status address.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startCamsim, eventually } from './camsim.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.resolve(here, '../browser/package.json'));
const { Cam } = require('onvif/promises');
const NodeOnvif = require('node-onvif');

let sim;
before(async () => { sim = await startCamsim({ cameras: 3, password: 'Sim-pass-1' }); });
after(async () => { assert.equal(await sim.stop(), 0, 'the simulator ends cleanly on SIGTERM'); });

function agshCam(index, options = {}) {
  const url = new URL(sim.camera(index).onvif);
  return new Cam({ hostname: url.hostname, port: Number(url.port), path: url.pathname, username: sim.user,
                   password: sim.password, timeout: 5000, autoconnect: false, ...options });
}

const near = (a, b, what) => assert.ok(Math.abs(a - b) < 0.02, `${what}: ${a} is not near ${b}`);

test('onvif: connects with a password digest, lists the profile, moves, stops and recalls a preset', async () => {
  const cam = agshCam(1);
  const connectStart = performance.now();
  await cam.connect();
  const connectMs = performance.now() - connectStart;
  assert.equal(cam.profiles.length, 1);
  assert.equal(cam.activeSource.profileToken, 'Profile_1');
  const rounds = 20, statusStart = performance.now();
  for (let i = 0; i < rounds; i++) await cam.getStatus();
  console.log(`onvif: connect ${connectMs.toFixed(1)} ms, signed GetStatus ${((performance.now() - statusStart) / rounds).toFixed(2)} ms each`);
  const info = await cam.getDeviceInformation();
  assert.equal(info.serialNumber, sim.camera(1).code);

  await cam.continuousMove({ x: -0.5, y: 0.2, zoom: 0, timeout: 5000 });
  const moving = await eventually(async () => { const c = await sim.cameraStatus(1); return c.pan < -0.05 && c; }, 3000, 'pan decreasing');
  assert.equal(moving.moving, true);
  assert.ok(moving.tilt > 0, 'tilt increases with y > 0');
  await cam.stop({ panTilt: true, zoom: true });
  const stopped = await sim.cameraStatus(1);
  assert.equal(stopped.moving, false);
  await new Promise((r) => setTimeout(r, 200));
  assert.equal((await sim.cameraStatus(1)).pan, stopped.pan, 'no movement after Stop');

  const status = await cam.getStatus();
  near(status.position.x, stopped.pan, 'GetStatus pan');
  near(status.position.y, stopped.tilt, 'GetStatus tilt');
  assert.equal(status.moveStatus.panTilt, 'IDLE');

  const presets = await cam.getPresets();
  assert.equal(Object.keys(presets).length, 8);
  assert.equal(String(presets['Preset 5']), '5');
  await cam.gotoPreset({ preset: '5' });
  const at5 = await sim.cameraStatus(1);
  assert.equal(at5.lastPreset, '5');
  const p5 = at5.presets.find((p) => p.token === '5');
  near(at5.pan, p5.pan, 'pan at preset 5');
  near(at5.tilt, p5.tilt, 'tilt at preset 5');
  near(at5.zoom, p5.zoom, 'zoom at preset 5');

  const snap = await cam.getSnapshotUri();
  assert.equal(snap.uri, sim.camera(1).onvif.replace('/onvif/device_service', '/snapshot.jpg'));
  const counted = (await sim.cameraStatus(1)).requests;
  for (const op of ['ContinuousMove', 'Stop', 'GetStatus', 'GetPresets', 'GotoPreset', 'GetProfiles']) {
    assert.ok(counted[op] >= 1, `${op} reached the simulator`);
  }
  assert.equal((await sim.cameraStatus(1)).authFailures, 0);
});

test('onvif: HTTP digest instead of WS-Security works as well', async () => {
  const cam = agshCam(2, { useWSSecurity: false });
  await cam.connect();
  assert.equal(cam.profiles.length, 1);
  await cam.gotoPreset({ preset: '2' });
  assert.equal((await sim.cameraStatus(2)).lastPreset, '2');
});

test('onvif: a wrong password is refused', async () => {
  const cam = agshCam(3, { password: 'wrong' });
  const before = (await sim.cameraStatus(3)).authFailures;
  await cam.connect().catch(() => {});
  await assert.rejects(cam.getProfiles(), /not authorized|401|Unauthorized/i);
  const after = await sim.cameraStatus(3);
  assert.ok(after.authFailures > before, 'the refusals are counted');
  assert.equal(after.requests.GetProfiles, undefined, 'no refused request reached the camera');
});

test('node-onvif: connects, moves with a timeout, stops, recalls a preset and fetches the picture', async () => {
  const device = new NodeOnvif.OnvifDevice({ xaddr: sim.camera(2).onvif, user: sim.user, pass: sim.password });
  const info = await device.init();
  assert.equal(info.SerialNumber, sim.camera(2).code);
  const profiles = device.getProfileList();
  assert.equal(profiles.length, 1);
  assert.equal(profiles[0].token, 'Profile_1');

  const start = await sim.cameraStatus(2);
  await device.ptzMove({ speed: { x: 1, y: 0, z: 0.5 }, timeout: 1 });
  const moving = await eventually(async () => { const c = await sim.cameraStatus(2); return c.pan > start.pan + 0.05 && c; }, 3000, 'pan increasing');
  assert.equal(moving.moving, true);
  // the one-second timeout stops it without a Stop
  const ended = await eventually(async () => { const c = await sim.cameraStatus(2); return !c.moving && c; }, 3000, 'the timeout');
  near(ended.pan, Math.min(1, start.pan + 0.5), 'one second at full speed');
  assert.equal(ended.requests.Stop ?? 0, 0);

  await device.ptzMove({ speed: { x: -1, y: -1, z: 0 }, timeout: 5 });
  await device.ptzStop();
  assert.equal((await sim.cameraStatus(2)).moving, false);

  const ptzStatus = await device.services.ptz.getStatus({ ProfileToken: 'Profile_1' });
  const position = ptzStatus.data.GetStatusResponse.PTZStatus.Position;
  near(Number(position.PanTilt.$.x), (await sim.cameraStatus(2)).pan, 'node-onvif GetStatus pan');

  await device.services.ptz.gotoPreset({ ProfileToken: 'Profile_1', PresetToken: '7', Speed: { x: 1, y: 1, z: 1 } });
  assert.equal((await sim.cameraStatus(2)).lastPreset, '7');

  const before = (await sim.cameraStatus(2)).snapshots;
  const picture = await device.fetchSnapshot();
  assert.match(picture.headers['content-type'], /^image\/jpeg/);
  assert.equal(picture.body[0], 0xff);
  assert.equal(picture.body[1], 0xd8);
  assert.equal((await sim.cameraStatus(2)).snapshots, before + 1);

  // the picture follows the camera: a move to another preset draws another one
  await device.services.ptz.gotoPreset({ ProfileToken: 'Profile_1', PresetToken: '1', Speed: { x: 1, y: 1, z: 1 } });
  const moved = await device.fetchSnapshot();
  assert.notDeepEqual(moved.body, picture.body);
  const again = await device.fetchSnapshot();
  assert.deepEqual(again.body, moved.body, 'a camera that stands still gives the same picture');
});

test('node-onvif: a wrong password is refused', async () => {
  const device = new NodeOnvif.OnvifDevice({ xaddr: sim.camera(3).onvif, user: sim.user, pass: 'wrong' });
  await assert.rejects(device.init(), /401|Unauthorized|not authorized/i);
});

test('both clients see a camera go down and come back', async () => {
  await sim.setFault(1, 'down');
  const device = new NodeOnvif.OnvifDevice({ xaddr: sim.camera(1).onvif, user: sim.user, pass: sim.password });
  await assert.rejects(device.init(), /ECONNREFUSED|connect/i);
  await sim.setFault(1, 'none');
  await device.init();
  const cam = agshCam(1);
  await cam.connect();
  assert.equal(cam.profiles.length, 1);
});
