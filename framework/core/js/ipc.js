// Injected at document start into every page of every window. Gives the page
// window.__SHELL__: invoke, listen, emit, emitTo and Channel. The per-run key stays inside
// this closure; pages never see it.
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
  const channels = new Map();  // channel id -> handler

  async function listen(event, handler) {
    const name = String(event);
    const id = nextId++;
    await invoke('plugin:event|listen', { event: name, target: { kind: 'Any' }, handler: id });
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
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
      channels.set(this.id, this);
    }
    toJSON() { return '__CHANNEL__:' + this.id; }
  }

  // Called by the native side through script evaluation.
  const bridge = {
    event: function (name, payload) {
      const group = listeners.get(name);
      if (!group) return;
      for (const [id, handler] of Array.from(group)) {
        try { handler({ event: name, id: id, payload: payload }); } catch (e) { console.error(e); }
      }
    },
    channel: function (id, payload) {
      const channel = channels.get(id);
      if (channel) channel.onmessage(payload);
    },
    channelFetch: function (id, index) {
      invoke(fetchChannelDataCommand, {}, { headers: { 'X-Channel-Id': String(id), 'X-Channel-Index': String(index) } })
        .then(function (data) { bridge.channel(id, data); })
        .catch(function (e) { console.error(e); });
    },
    channelClose: function (id) { channels.delete(id); },
  };

  const api = Object.freeze({
    invoke: invoke, listen: listen, emit: emit, emitTo: emitTo, Channel: Channel, osName: osName,
  });
  Object.defineProperty(window, '__SHELL__', { value: api, writable: false, configurable: false });
  Object.defineProperty(window, '__SHELL_IPC__', { value: Object.freeze(bridge), writable: false, configurable: false });
})();
