// Injected at document start into the pages of the application's own origin in every window.
// Gives the page window.__SHELL__: invoke, listen, emit, emitTo and Channel. The per-run key
// lives in this closure but is no secret from the page: the page's own scripts can read it (by
// wrapping fetch, say), as they may call every command anyway. It keeps out the requests that
// do not come through this script: those of documents from elsewhere and of documents that did
// not get it, and of other processes, none of which can read the page's scripts.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__SHELL__')) return;

  const osName = __TEMPLATE_os_name__;
  const invokeKey = __TEMPLATE_invoke_key__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  const transportName = __TEMPLATE_process_ipc_message_fn__;

  const transports = {
    // One POST to ipc://localhost/<command>; the body is JSON or raw bytes.
    'fetch-post': function (command, body, isRaw, extraHeaders) {
      const headers = Object.assign({
        'Content-Type': isRaw ? 'application/octet-stream' : 'application/json',
        'X-Ipc-Key': invokeKey,
      }, extraHeaders || {});
      return fetch('ipc://localhost/' + encodeURIComponent(command), {
        method: 'POST', body: body, headers: headers, cache: 'no-store',
      });
    },
  };
  const send = transports[transportName];

  function isBytes(v) {
    return v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  }

  async function invoke(command, args, options) {
    const raw = isBytes(args);
    const body = raw ? args : JSON.stringify(args === undefined ? {} : args);
    const response = await send(String(command), body, raw, options && options.headers);
    const type = response.headers.get('Content-Type') || '';
    const value = type.startsWith('application/octet-stream')
      ? await response.arrayBuffer()
      : JSON.parse(await response.text());
    if (!response.ok) throw value;
    return value;
  }

  let nextId = 1;
  const listeners = new Map(); // event name -> Map(id -> handler)
  const maxHeld = 64;
  let held = [];               // events the native side held while the page loaded, unheard yet
  const channels = new Map();  // channel id -> handler

  async function listen(event, handler) {
    const name = String(event);
    const id = nextId++;
    await invoke('plugin:event|listen', { event: name, target: { kind: 'Any' }, handler: id });
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    // Events sent while the page loaded and not heard yet go to the first listener of their name.
    const waiting = held.filter(function (e) { return e.name === name; });
    held = held.filter(function (e) { return e.name !== name; });
    for (const e of waiting) bridge.event(e.name, e.payload);
    return function unlisten() {
      const group = listeners.get(name);
      if (group && group.delete(id)) invoke('plugin:event|unlisten', { event: name, eventId: id }).catch(function () {});
    };
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: String(event), payload: payload === undefined ? null : payload });
  }

  function emitTo(label, event, payload) {
    return invoke('plugin:event|emit_to', {
      target: { kind: 'WebviewWindow', label: String(label) },
      event: String(event), payload: payload === undefined ? null : payload,
    });
  }

  class Channel {
    constructor(onmessage) {
      this.id = nextId++;
      this.onmessage = onmessage || function () {};
      // The native side numbers each channel's messages; they reach onmessage in that order.
      channels.set(this.id, { channel: this, next: 0, waiting: new Map() });
    }
    toJSON() { return '__CHANNEL__:' + this.id; }
  }

  const skipped = {};
  function deliver(id, payload, index) {
    const entry = channels.get(id);
    if (!entry) return;
    if (index === undefined) { entry.channel.onmessage(payload); return; }
    entry.waiting.set(index, payload);
    while (entry.waiting.has(entry.next)) {
      const message = entry.waiting.get(entry.next);
      entry.waiting.delete(entry.next);
      entry.next++;
      if (message === skipped) continue;
      try { entry.channel.onmessage(message); } catch (e) { console.error(e); }
    }
  }

  // Called by the native side through script evaluation.
  const bridge = {
    event: function (name, payload, wasHeld) {
      const group = listeners.get(name);
      if (!group || group.size === 0) {
        if (wasHeld && held.length < maxHeld) held.push({ name: name, payload: payload });
        return;
      }
      for (const [id, handler] of Array.from(group)) {
        try { handler({ event: name, id: id, payload: payload }); } catch (e) { console.error(e); }
      }
    },
    channel: deliver,
    channelFetch: function (id, index) {
      invoke(fetchChannelDataCommand, {}, { headers: { 'X-Channel-Id': String(id), 'X-Channel-Index': String(index) } })
        .then(function (data) { deliver(id, data, index); })
        .catch(function (e) { console.error(e); deliver(id, skipped, index); });
    },
    channelClose: function (id) { channels.delete(id); },
  };

  const api = Object.freeze({
    invoke: invoke, listen: listen, emit: emit, emitTo: emitTo, Channel: Channel, osName: osName,
  });
  Object.defineProperty(window, '__SHELL__', { value: api, writable: false, configurable: false });
  Object.defineProperty(window, '__SHELL_IPC__', { value: Object.freeze(bridge), writable: false, configurable: false });
})();
