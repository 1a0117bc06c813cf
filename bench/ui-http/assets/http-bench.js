// Times HTTP requests through the http plugin from the page, small and large bodies, against the
// IPC transport alone (raw answers of the same sizes), and streams 100 MiB through the plugin
// while the program notes its memory. Results go back as the event "bench-result".
const shell = window.__SHELL__;
const ERP = 'https://erp.zorvatech.vn';
const SMALL = 1024;
const LARGE = 10 * 1024 * 1024;
const HUGE = 100 * 1024 * 1024;

// One GET with the head and the body asked for together; the body's bytes are counted only.
async function get(url) {
  const rid = await shell.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url, headers: [] } });
  const drain = (async () => {
    let total = 0;
    for (;;) {
      const answer = await shell.invoke('plugin:http|fetch_read_body', { rid });
      total += answer.byteLength - 1;
      if (new Uint8Array(answer, answer.byteLength - 1)[0] === 1) return total;
    }
  })();
  const [head, total] = await Promise.all([shell.invoke('plugin:http|fetch_send', { rid }), drain]);
  if (head.status !== 200) throw new Error('status ' + head.status);
  return total;
}

// The transport alone: a body of `total` bytes as raw answers of `size` bytes each.
async function raw(size, total) {
  for (let got = 0; got < total; got += size) {
    const r = await fetch('ipc://localhost/__bytes__', { method: 'POST', body: String(size), cache: 'no-store' });
    await r.arrayBuffer();
  }
  return total;
}

async function timed(n, size, call) {
  const start = performance.now();
  for (let i = 0; i < n; i++) {
    const got = await call();
    if (got !== size) throw new Error(`got ${got} bytes of ${size}`);
  }
  return (performance.now() - start) / n;
}

// Runs the call between two notes to the program, which reads its memory at each.
function phase(name) {
  return new Promise((resolve) => {
    const unlisten = shell.listen('bench-go', () => { unlisten.then((u) => u()); resolve(); });
    unlisten.then(() => shell.emit('bench-phase', name));
  });
}
async function measured(name, call) {
  await phase(name + ':start');
  const ms = await call();
  await phase(name + ':end');
  return ms;
}

(async () => {
  if (new URLSearchParams(location.search).get('view') === 'toast') return;
  const config = await new Promise((resolve) => shell.listen('bench-config', (e) => resolve(e.payload))
    .then(() => shell.emit('bench-phase', 'ready')));
  try {
    const chunk = config.chunk;
    // The memory first, from the idle program: only small requests came before.
    await timed(100, SMALL, () => get(`${ERP}/bytes/${SMALL}`));
    const huge = await measured('plugin', () => timed(1, HUGE, () => get(`${ERP}/bytes/${HUGE}`)));
    await timed(2, LARGE, () => get(`${ERP}/bytes/${LARGE}`));
    const small = await timed(config.small, SMALL, () => get(`${ERP}/bytes/${SMALL}`));
    const large = await timed(config.large, LARGE, () => get(`${ERP}/bytes/${LARGE}`));
    const small_raw = await timed(config.small, SMALL, () => raw(SMALL, SMALL));
    const large_raw = await timed(config.large, LARGE, () => raw(chunk, LARGE));
    await shell.emit('bench-result', { small, large, huge, small_raw, large_raw });
  } catch (e) {
    await shell.emit('bench-result', { error: String(e) });
  }
})();
