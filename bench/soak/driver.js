// Keeps the stand-in UI busy for the soak, through its own buttons where it has them: the
// program's commands, events, the toast shown and hidden, the secret stored and read. Once a
// minute it notes the IPC round trip of device_name and of the bare echo on standard output
// ("soak rtt <minute> <command us> <floor us>"), measured in a burst of its own.
const shell = window.__SHELL__;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const byText = (text) => Array.from(document.querySelectorAll('button')).find((b) => b.textContent === text);

async function floorCall() {
  const r = await fetch('ipc://localhost/__floor__', { method: 'POST', body: '{}' });
  await r.text();
}

async function perCallUs(call, n) {
  for (let i = 0; i < 20; i++) await call();
  const start = performance.now();
  for (let i = 0; i < n; i++) await call();
  return ((performance.now() - start) / n) * 1000;
}

async function noteRoundTrip(minute) {
  const floor = await perCallUs(floorCall, 400);
  const command = await perCallUs(() => shell.invoke('device_name', {}), 400);
  await shell.emit('bench-note', `soak rtt ${minute} ${command.toFixed(1)} ${floor.toFixed(1)}\n`);
}

async function round(n) {
  await shell.invoke('device_name', {});
  const unread = document.getElementById('unread-count');
  unread.value = String(n % 10);
  byText('Đặt số chưa đọc').click();
  await shell.emit('soak-tick', { n, text: 'x'.repeat(256) });
  // A toast shown and then closed, as the toast window's close button would.
  byText('Thông báo thử').click();
  await sleep(150);
  await shell.emit('toast-action', { id: String(n + 1), action: 'close' });
  const secret = document.getElementById('secret-value');
  secret.value = `soak-${n}`;
  byText('Lưu').click();
  await sleep(50);
  byText('Đọc').click();
  await sleep(100);
  // The stand-in UI lists every event it hears; the soak keeps its list short so that the
  // page's own growing display does not count as the program's.
  const log = document.getElementById('event-log');
  while (log && log.childElementCount > 20) log.lastElementChild.remove();
}

(async () => {
  if (!shell || new URLSearchParams(location.search).get('view') === 'toast') return;
  await sleep(1000);
  const start = performance.now();
  let minute = 0;
  for (let n = 0; ; n++) {
    await round(n);
    const now = Math.floor((performance.now() - start) / 60000);
    if (now > minute || n === 0) {
      minute = now;
      await noteRoundTrip(minute);
    }
  }
})().catch((e) => shell.emit('bench-note', `soak failed: ${e}\n`));
