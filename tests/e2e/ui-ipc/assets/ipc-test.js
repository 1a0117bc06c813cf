// Exercises the IPC road from both windows; every result is one console line
// "E2E <name> <pass|fail> <detail>", read by the end-to-end test.
const view = new URLSearchParams(location.search).get('view') === 'toast' ? 'toast' : 'main';
const shell = window.__SHELL__;

function report(name, ok, detail) {
  console.log(`E2E ${view}.${name} ${ok ? 'pass' : 'fail'} ${detail === undefined ? '' : JSON.stringify(detail)}`);
}

async function expectValue(name, command, args, check) {
  try {
    const value = await shell.invoke(command, args);
    report(name, check(value), value);
  } catch (e) {
    report(name, false, 'rejected: ' + e);
  }
}

async function expectRejection(name, command, args, text) {
  try {
    const value = await shell.invoke(command, args);
    report(name, false, 'resolved: ' + JSON.stringify(value));
  } catch (e) {
    report(name, e === text, e);
  }
}

async function rawRequest(name, headers) {
  try {
    const response = await fetch('ipc://localhost/device_name', {
      method: 'POST', body: '{}', headers: Object.assign({ 'Content-Type': 'application/json' }, headers),
    });
    report(name, !response.ok, response.status);
  } catch (e) {
    report(name, true, 'refused: ' + e);
  }
}

async function main() {
  report('shell', typeof shell === 'object' && shell.osName === 'windows', shell && shell.osName);
  await expectValue('device_name', 'device_name', {}, (v) => typeof v === 'string' && v.startsWith('Zorva ERP Desktop – '));
  await expectValue('show_window', 'show_window', {}, (v) => v === null);
  for (const command of ['secret_get', 'secret_delete']) {
    try {
      await shell.invoke(command, { key: 'api-token' });
      report(command, true, 'answered');
    } catch (e) {
      report(command, typeof e === 'string' && !e.includes('not allowed by ACL'), e);
    }
  }
  try {
    await shell.invoke('secret_set', { key: 'API-TOKEN', value: 'x' });
    report('secret_set', false, 'resolved');
  } catch (e) {
    report('secret_set', e === 'Khóa bí mật không hợp lệ', e);
  }
  await expectRejection('toast_layout', 'toast_layout', { height: 10 }, 'Command toast_layout not allowed by ACL');
  await rawRequest('no_key', {});
  await rawRequest('wrong_key', { 'X-Ipc-Key': '00000000000000000000' });
  await expectValue('unread3', 'set_tray_unread', { count: 3 }, (v) => v === null);
  // Hold the title for the test to see; IPC calls keep the page busy where a page timer could be
  // throttled.
  const until = performance.now() + 2000;
  while (performance.now() < until) await shell.invoke('plugin:window|is_visible', {});
  await expectValue('unread0', 'set_tray_unread', { count: 0 }, (v) => v === null);
  report('done', true);
}

async function toast() {
  await expectRejection('secret_get', 'secret_get', { key: 'api-token' }, 'Command secret_get not allowed by ACL');
  await expectRejection('device_name', 'device_name', {}, 'Command device_name not allowed by ACL');
  await expectValue('emit', 'plugin:event|emit', { event: 'toast-ready', payload: null }, (v) => v === null);
  await expectValue('outer_position', 'plugin:window|outer_position', {}, (v) => typeof v.x === 'number');
  report('done', true);
}

(view === 'toast' ? toast() : main()).catch((e) => report('crash', false, String(e)));
