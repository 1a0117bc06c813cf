// Drives the HTTP client against the test server on the ERP host names; every result is one
// console line "E2E <name> <pass|fail> <detail>", read by the end-to-end test. A start that
// already holds the session cookie only reports it and ends.
const shell = window.__SHELL__;
const ERP = 'https://erp.zorvatech.vn';
const DEMO = 'https://demo.zorvatech.vn';
const SCOPE_TEXT = 'url not allowed on the configured scope: ';

function report(name, ok, detail) {
  console.log(`E2E ${name} ${ok ? 'pass' : 'fail'} ${detail === undefined ? '' : JSON.stringify(detail)}`);
}

// fetch with the body as raw bytes: the JSON arguments, a NUL byte, then the body.
function start(url, { method = 'GET', headers = [], body = null, json = false } = {}) {
  const clientConfig = { method, url, headers, data: json && body ? Array.from(body) : null };
  if (!body || json) return shell.invoke('plugin:http|fetch', { clientConfig });
  const head = new TextEncoder().encode(JSON.stringify({ clientConfig }));
  const message = new Uint8Array(head.length + 1 + body.length);
  message.set(head);
  message.set(body, head.length + 1);
  return shell.invoke('plugin:http|fetch', message);
}

// One chunk of the body: its bytes, and whether it is the last.
async function readChunk(rid) {
  const answer = new Uint8Array(await shell.invoke('plugin:http|fetch_read_body', { rid }));
  return { bytes: answer.subarray(0, answer.length - 1), end: answer[answer.length - 1] === 1 };
}

async function readAll(rid, onChunk) {
  const parts = [];
  for (;;) {
    const { bytes, end } = await readChunk(rid);
    if (onChunk) onChunk(bytes);
    else parts.push(bytes);
    if (end) break;
  }
  const all = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) { all.set(p, at); at += p.length; }
  return all;
}

async function request(url, options) {
  const rid = await start(url, options);
  const head = await shell.invoke('plugin:http|fetch_send', { rid });
  const body = await readAll(rid);
  return { head, body, text: new TextDecoder().decode(body) };
}

function header(head, name) {
  const found = head.headers.find(([k]) => k.toLowerCase() === name.toLowerCase());
  return found ? found[1] : null;
}

async function check(name, body) {
  try {
    const [ok, detail] = await body();
    report(name, ok, detail);
  } catch (e) {
    report(name, false, 'threw: ' + e);
  }
}

async function expectRefusal(name, promise, text) {
  try {
    const value = await promise();
    report(name, false, 'resolved: ' + JSON.stringify(value));
  } catch (e) {
    report(name, e === text, e);
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function suite() {
  await check('roundtrip.raw', async () => {
    const body = new Uint8Array(1024).map((_, i) => (i * 7) % 256);
    const r = await request(ERP + '/echo?x=1', {
      method: 'POST', body, headers: [['X-Test', 'e2e-1'], ['Content-Type', 'application/octet-stream']],
    });
    const same = r.body.length === body.length && r.body.every((b, i) => b === body[i]);
    const ok = r.head.status === 200 && r.head.statusText === 'OK' && r.head.url === ERP + '/echo?x=1' &&
      header(r.head, 'X-Seen-Method') === 'POST' && header(r.head, 'X-Seen-X-Test') === 'e2e-1' &&
      header(r.head, 'X-Seen-Content-Type') === 'application/octet-stream' && same && typeof r.head.rid === 'number';
    return [ok, { status: r.head.status, url: r.head.url, length: r.body.length, same }];
  });
  await check('roundtrip.json', async () => {
    const r = await request(DEMO + '/echo', { method: 'put', body: new TextEncoder().encode('xin chào'), json: true });
    return [r.head.status === 200 && header(r.head, 'X-Seen-Method') === 'PUT' && r.text === 'xin chào', r.text];
  });
  await check('upper_case', async () => {
    const r = await request('HTTPS://ERP.ZORVATECH.VN:443/echo');
    return [r.head.status === 200 && r.head.url === ERP + '/echo', r.head.url];
  });

  const refused = [
    'http://erp.zorvatech.vn/echo', 'https://evil.example/echo', 'https://zorvatech.vn/echo',
    'https://erp.zorvatech.vn.evil.example/echo', 'https://evil.example/erp.zorvatech.vn',
    'https://erp.zorvatech.vn@evil.example/echo', 'https://erp.zorvatech.vn./echo',
    'https://erp.zorvatech.vn:8443/echo', 'https://erp.zorvatech.vn%2eevil.example/echo',
  ];
  for (const url of refused) {
    await expectRefusal('refused.' + url, () => start(url), SCOPE_TEXT + url);
  }

  for (const [name, to] of [['evil', 'https://evil.example/landing'], ['plain', 'http://erp.zorvatech.vn/echo'],
                            ['port', 'https://erp.zorvatech.vn:8443/echo']]) {
    await expectRefusal('redirect.' + name, async () => {
      const rid = await start(ERP + '/redirect?to=' + encodeURIComponent(to));
      return shell.invoke('plugin:http|fetch_send', { rid });
    }, SCOPE_TEXT + to);
  }
  await check('redirect.inside', async () => {
    const r = await request(ERP + '/redirect?code=303&to=' + encodeURIComponent(DEMO + '/echo'), {
      method: 'POST', body: new Uint8Array([1, 2, 3]),
    });
    return [r.head.url === DEMO + '/echo' && header(r.head, 'X-Seen-Method') === 'GET' && r.body.length === 0, r.head.url];
  });

  await check('cookie.sent_back', async () => {
    const login = await request(ERP + '/login?sid=e2e-session');
    const who = await request(ERP + '/whoami');
    const demo = await request(DEMO + '/whoami');
    return [login.text === 'ok' && who.text === 'sid=e2e-session' && demo.text === '', [who.text, demo.text]];
  });

  await check('cancel.mid_body', async () => {
    const rid = await start(ERP + '/slow-body');
    const head = await shell.invoke('plugin:http|fetch_send', { rid });
    let got = 0;
    let pending;
    for (;;) {  // read what came; the read that has to wait is the one cancelled
      pending = readChunk(rid).then((c) => ({ chunk: c }), (e) => ({ error: e }));
      const first = await Promise.race([pending, sleep(300).then(() => null)]);
      if (!first) break;
      if (first.error || first.chunk.end) return [false, first];
      got += first.chunk.bytes.length;
    }
    const cancelled = await shell.invoke('plugin:http|fetch_cancel', { rid });
    const outcome = await pending;
    let status = 'open';
    for (let i = 0; i < 100 && status !== 'closed'; i++) {
      status = (await request(ERP + '/slow-status')).text;
      if (status !== 'closed') await sleep(50);
    }
    let after;
    try { await readChunk(rid); after = 'resolved'; } catch (e) { after = e; }
    const ok = head.status === 200 && got === 64 * 1024 && cancelled === null && outcome.error === 'request cancelled' &&
      status === 'closed' && after === 'unknown request id ' + rid;
    return [ok, { got, cancelled, outcome: outcome.error, status, after }];
  });

  // 100 MiB: the test notes the program's memory at the gate, then the body streams through.
  await check('big', async () => {
    const size = 100 * 1024 * 1024;
    console.log('E2E big.gate');
    await request(ERP + '/gate/big');
    const rid = await start(ERP + '/bytes/' + size);
    const head = await shell.invoke('plugin:http|fetch_send', { rid });
    let total = 0;
    let chunks = 0;
    let largest = 0;
    let pattern = true;
    await readAll(rid, (bytes) => {
      if (bytes.length && bytes[0] !== total % 251) pattern = false;
      total += bytes.length;
      chunks += 1;
      largest = Math.max(largest, bytes.length);
    });
    return [head.status === 200 && total === size && pattern, { total, chunks, largest }];
  });
  // The test reads the peak before the program goes on.
  await request(ERP + '/gate/measured');
}

(async () => {
  if (new URLSearchParams(location.search).get('view') === 'toast') return;
  try {
    const who = await request(ERP + '/whoami');
    if (who.text === 'sid=e2e-session') {
      report('restart.cookie', true, who.text);
    } else {
      report('first.cookie', who.text === '', who.text);
      await suite();
    }
  } catch (e) {
    report('main', false, 'threw: ' + e);
  }
  console.log('E2E main.done');
  await shell.invoke('plugin:process|exit', { code: 0 });
})();
