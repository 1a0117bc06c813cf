// Both windows' pages share one web process: each checks that it sees nothing of the other
// page and that the native side still tells the windows apart. Every finding is one console
// line "E2E <window>.<name> <pass|fail> <detail>"; "E2E <window>.done" ends a load's findings.
const view = new URLSearchParams(location.search).get('view') === 'toast' ? 'toast' : 'main';
const other = view === 'main' ? 'toast' : 'main';
const shell = window.__SHELL__;
const log = (name, ok, detail = '') => console.log(`E2E ${view}.${name} ${ok ? 'pass' : 'fail'} ${detail}`);

async function outcome(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (e) {
    return { ok: false, value: e };
  }
}

(async () => {
  window[`${view}Only`] = `${view} page`;
  const heard = { own: 0, stray: 0 };
  await shell.listen(`only-${view}`, () => { heard.own++; });
  await shell.listen(`only-${other}`, () => { heard.stray++; });
  // Each page says when its own global is set and waits for the other page to say so.
  const otherReady = new Promise((resolve) => shell.listen(`${other}-set`, resolve));
  const announce = setInterval(() => shell.emit(`${view}-set`, null), 100);
  await otherReady;
  await new Promise((resolve) => setTimeout(resolve, 300));
  clearInterval(announce);

  log('other-global', typeof window[`${other}Only`] === 'undefined', typeof window[`${other}Only`]);
  log('own-global', window[`${view}Only`] === `${view} page`);

  const device = await outcome(shell.invoke('device_name', {}));
  if (view === 'main') log('device_name', device.ok && typeof device.value === 'string', JSON.stringify(device.value));
  else log('device_name', !device.ok && device.value === 'Command device_name not allowed by ACL', String(device.value));

  await shell.emitTo(other, `only-${other}`, null);
  await new Promise((resolve) => setTimeout(resolve, 500));
  log('events', heard.own >= 1 && heard.stray === 0, JSON.stringify(heard));
  console.log(`E2E ${view}.done`);
})().catch((e) => console.log(`E2E ${view}.error fail ${e}`));
