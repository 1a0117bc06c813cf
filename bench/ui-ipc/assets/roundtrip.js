// Times IPC round trips from the page: each call through the whole road against the floor, the
// bare echo of the same payload on the same transport, measured before and after it. The page
// does the same work around both (JSON text out and parsed back, or bytes out and back), so the
// ratio is what the framework adds. The report goes back as the event "bench-done".
const BATCH = 25; // the page's clock is coarse (about a millisecond): the median is of batches

async function floorCall() {
  const r = await fetch('ipc://localhost/__floor__', { method: 'POST', body: '{}' });
  await r.text();
}

async function bareEcho(body, type) {
  const r = await fetch('ipc://localhost/__echo__', {
    method: 'POST', body, headers: { 'Content-Type': type }, cache: 'no-store',
  });
  return type === 'application/json' ? JSON.parse(await r.text()) : r.arrayBuffer();
}

async function timed(call, n) {
  const warmup = Math.max(5, n / 10);
  for (let i = 0; i < warmup; i++) await call();
  const batches = [];
  const start = performance.now();
  for (let b = 0; b < n / BATCH; b++) {
    const t = performance.now();
    for (let i = 0; i < BATCH; i++) await call();
    batches.push((performance.now() - t) / BATCH);
  }
  const total = performance.now() - start;
  batches.sort((a, b) => a - b);
  return { per_call_ms: total / n, median_ms: batches[batches.length >> 1] };
}

// Floor, command, floor again; the ratio is to the faster floor.
async function compare(name, n, floor, command, target) {
  const a = await timed(floor, n);
  const c = await timed(command, n);
  const b = await timed(floor, n);
  const base = Math.min(a.per_call_ms, b.per_call_ms);
  const us = (v) => (v * 1000).toFixed(1).padStart(9);
  return `${name.padEnd(26)} floor ${us(a.per_call_ms)} us  command ${us(c.per_call_ms)} us  ` +
    `floor again ${us(b.per_call_ms)} us  ratio ${(c.per_call_ms / base).toFixed(3)}x (target <= ${target}x)`;
}

function text(size) {
  // Letters with a quote, a backslash and a non-ASCII letter in every 64 bytes: escaping and
  // UTF-8 are on the road.
  const unit = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"\\ế';
  let s = '';
  while (s.length < size) s += unit;
  return s.slice(0, size);
}

function bytes(size) {
  const b = new Uint8Array(size);
  for (let i = 0; i < size; i++) b[i] = (i * 2654435761) >>> 24;
  return b;
}

(async () => {
  if (new URLSearchParams(location.search).get('view') === 'toast') return;
  const shell = window.__SHELL__;
  const lines = [];
  lines.push(await compare('small: device_name', 2000, floorCall, () => shell.invoke('device_name', {}), 1.05));
  // Where the small call's time goes: the engine's part of the IPC script's two request
  // headers (they make the request a CORS one with a preflight, answered once and cached).
  const key = 'x'.repeat(20);
  lines.push(await compare('  floor with the headers', 2000, floorCall, async () => {
    const r = await fetch('ipc://localhost/__floor__', {
      method: 'POST', body: '{}', cache: 'no-store',
      headers: { 'Content-Type': 'application/json', 'X-Ipc-Key': key },
    });
    JSON.parse(await r.text());
  }, 1.05));
  // ... and of the IPC script's own work in the page (the bare floor called through invoke).
  lines.push(await compare('  floor through invoke', 2000, floorCall, () => shell.invoke('__floor__', {}), 1.05));
  for (const [label, size, n] of [['64 KiB', 65536, 400], ['1 MiB', 1 << 20, 60]]) {
    const s = text(size);
    const jsonBody = JSON.stringify({ value: s });
    lines.push(await compare(`${label} JSON string echo`, n, () => bareEcho(JSON.stringify({ value: s }), 'application/json'),
      () => shell.invoke('plugin:bench|echo', { value: s }), 1.10));
    if (jsonBody.length < size) throw new Error('payload too small');
    const b = bytes(size);
    lines.push(await compare(`${label} raw bytes echo`, n, () => bareEcho(b, 'application/octet-stream'),
      () => shell.invoke('plugin:bench|echo_raw', b), 1.10));
  }
  await shell.emit('bench-done', 'IPC round trip from a page of the main window (time per call)\n' + lines.join('\n') + '\n');
})().catch((e) => window.__SHELL__.emit('bench-done', 'bench failed: ' + String(e) + '\n'));
