// What a hostile or careless page tries, in the scenario the test names through the probe;
// every finding is one console line "E2E <window>.<name> <value>", read by the test.
const view = new URLSearchParams(location.search).get('view') === 'toast' ? 'toast' : 'main';
const shell = window.__SHELL__;
const log = (name, value) => console.log(`E2E ${view}.${name} ${value}`);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function outcome(promise) {
  try {
    return 'resolved ' + JSON.stringify(await promise);
  } catch (e) {
    return 'rejected ' + (typeof e === 'string' ? e : String(e));
  }
}

// Nested arrays, `depth` deep.
function nested(depth) {
  let value = [];
  for (let i = 1; i < depth; ++i) value = [value];
  return value;
}

function depthOf(value) {
  let depth = 0;
  while (Array.isArray(value)) {
    ++depth;
    value = value[0];
  }
  return depth;
}

// Runs `call` while fetch is wrapped by `wrap(original)`: the page's own scripts see and may
// change every request of the IPC script, its key included.
async function withFetch(wrap, call) {
  const original = window.fetch;
  window.fetch = wrap(original);
  try {
    return await call();
  } finally {
    window.fetch = original;
  }
}

const scenarios = {
  // A body nested far deeper than any parse allows, sent with the page's own key.
  deep: {
    async main() {
      let after = false;
      await shell.listen('probe-edge', (e) => log('edge-heard', depthOf(e.payload)));
      await shell.listen('probe-after', () => {
        if (!after) log('after-heard', 1);
        after = true;
      });
      while (!after) {
        await shell.emit('probe-main-ready', null);
        await sleep(200);
      }
    },
    async toast() {
      await new Promise((resolve) => shell.listen('probe-main-ready', resolve));
      const depth = 100000;
      const body = '{"event":"probe-deep","payload":' + '['.repeat(depth) + ']'.repeat(depth) + '}';
      const deep = await withFetch((original) => (url, init) => original(url, Object.assign({}, init, { body })),
        () => outcome(shell.emit('probe-deep', null)));
      log('deep', deep);
      // The arguments object is one level: 127 arrays in it are the deepest that pass.
      log('edge', await outcome(shell.emit('probe-edge', nested(127))));
      log('over', await outcome(shell.emit('probe-edge', nested(128))));
      for (let i = 0; i < 50; ++i) {
        await shell.emit('probe-after', i);
        await sleep(200);
      }
    },
  },

  // Raw bytes and JSON from a command, and files of the own origin, with their content types.
  raw: {
    async main() {
      let type = null;
      const value = await withFetch((original) => async (url, init) => {
        const response = await original(url, init);
        type = response.headers.get('Content-Type');
        return response;
      }, () => shell.invoke('plugin:e2e-probe|bytes', {})).catch((e) => 'rejected ' + e);
      const bytes = value instanceof ArrayBuffer ? new Uint8Array(value) : null;
      const ordered = bytes && bytes.length === 256 && bytes.every((b, i) => b === 255 - i);
      log('bytes', bytes ? `ArrayBuffer ${bytes.length} ${ordered ? 'ordered' : 'garbled'}` : String(value));
      log('bytes-type', type);
      type = null;
      const scenario = await withFetch((original) => async (url, init) => {
        const response = await original(url, init);
        type = response.headers.get('Content-Type');
        return response;
      }, () => shell.invoke('plugin:e2e-probe|scenario', {}));
      log('json', `${JSON.stringify(scenario)} ${type}`);
      const script = await fetch('/assets/probe.js');
      log('asset-type', script.headers.get('Content-Type'));
      const page = await fetch('/index.html');
      log('page-type', page.headers.get('Content-Type'));
      log('page-csp', page.headers.get('Content-Security-Policy') ? 'present' : 'missing');
      log('done', 1);
    },
  },

  // Every way a page may leave: the window stays, and what the opener takes goes to it.
  navigate: {
    async main() {
      const start = location.href;
      async function stays(name, leave) {
        leave();
        await sleep(700);
        log(name, location.href === start ? 'stayed' : 'left ' + location.href);
      }
      await sleep(500);
      await stays('link', () => {
        const link = document.createElement('a');
        link.href = 'https://example.vn/link?a=1';
        document.body.appendChild(link);
        link.click();
      });
      await stays('location', () => location.assign('https://example.vn/location'));
      await stays('mailto', () => { location.href = 'mailto:ke.toan@example.vn'; });
      await stays('file', () => { location.href = 'file:///etc/passwd'; });
      await stays('custom', () => { location.href = 'zorva-erp://open/1'; });
      await stays('data', () => { location.href = 'data:text/html,<p>x</p>'; });
      // A frame of the page's own making still loads.
      const frame = document.createElement('iframe');
      const loaded = new Promise((resolve) => frame.addEventListener('load', resolve));
      frame.src = URL.createObjectURL(new Blob(['<p>frame</p>'], { type: 'text/html' }));
      document.body.appendChild(frame);
      log('frame', await Promise.race([loaded.then(() => 'loaded'), sleep(3000).then(() => 'blocked')]));
      // window.open needs a user's click: the test clicks the button that covers the window.
      const button = document.getElementById('open');
      const clicked = new Promise((resolve) => button.addEventListener('click', () => {
        window.open('https://example.vn/popup');
        resolve();
      }));
      button.hidden = false;
      log('click-me', 1);
      await clicked;
      await sleep(700);
      log('popup', location.href === start ? 'stayed' : 'left');
      log('done', 1);
    },
    async toast() {
      const start = location.href;
      await sleep(500);
      location.href = 'https://example.vn/toast';
      await sleep(700);
      log('location', location.href === start ? 'stayed' : 'left');
    },
  },

  // The main window is put on a page of another origin while the toast page sends events.
  remote: {
    async main() {
      await shell.listen('probe-tick', () => {
        log('heard', 1);
        location.href = 'http://127.0.0.1:47322/remote.html';
      });
    },
    async toast() {
      for (let i = 1; i <= 400; ++i) {
        await shell.emit('probe-tick', i);
        await shell.emitTo('main', 'probe-tick', i);
        if (i % 10 === 0) log('ticks', i);
        await sleep(50);
      }
    },
  },

  // Everything the engine keeps on disk for a page.
  storage: {
    async main() {
      localStorage.setItem('zorva-erp.probe', 'x'.repeat(1000));
      document.cookie = 'probe=1; max-age=3600; path=/';
      await new Promise((resolve, reject) => {
        const open = indexedDB.open('probe', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('items');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const tx = open.result.transaction('items', 'readwrite');
          tx.objectStore('items').put('x'.repeat(1000), 'key');
          tx.oncomplete = resolve;
          tx.onerror = () => reject(tx.error);
        };
      });
      log('storage', 'done');
    },
  },
};

(async () => {
  const scenario = scenarios[await shell.invoke('plugin:e2e-probe|scenario', {})];
  if (scenario && scenario[view]) await scenario[view]();
})().catch((e) => log('crash', String(e)));
