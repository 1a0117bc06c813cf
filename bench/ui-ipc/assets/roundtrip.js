// Times IPC round trips from the page: a granted command through the whole road, and the
// floor, a bare handler on the same transport. Results go back as the event "bench-result".
const N = 2000;
const WARMUP = 200;

async function floorCall() {
  const r = await fetch('ipc://localhost/__floor__', { method: 'POST', body: '{}' });
  await r.text();
}

// The page's clock is coarse (about a millisecond), so the median is taken over batches.
const BATCH = 25;

async function timed(call) {
  const batches = [];
  for (let i = 0; i < WARMUP; i++) await call();
  const start = performance.now();
  for (let b = 0; b < N / BATCH; b++) {
    const t = performance.now();
    for (let i = 0; i < BATCH; i++) await call();
    batches.push((performance.now() - t) / BATCH);
  }
  const total = performance.now() - start;
  batches.sort((a, b) => a - b);
  return { total_ms: total, per_call_ms: total / N, median_ms: batches[batches.length >> 1],
           calls_per_s: N / (total / 1000) };
}

(async () => {
  if (new URLSearchParams(location.search).get('view') === 'toast') return;
  const floor = await timed(floorCall);
  const command = await timed(() => window.__SHELL__.invoke('device_name', {}));
  const floor2 = await timed(floorCall);
  await window.__SHELL__.emit('bench-result', { n: N, floor, command, floor2 });
})();
