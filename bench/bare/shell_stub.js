// The bare program's stand-in for the IPC script: the same window.__SHELL__ calls, each one
// fetch of the bare echo, so that the UI does at load what it does in the real program.
(function () {
  'use strict';
  async function invoke(command, args) {
    const response = await fetch('ipc://localhost/' + encodeURIComponent(command), {
      method: 'POST', body: JSON.stringify(args === undefined ? {} : args),
      headers: { 'Content-Type': 'application/json' }, cache: 'no-store',
    });
    const value = JSON.parse(await response.text());
    if (!response.ok) throw value;
    return value;
  }
  const api = Object.freeze({
    invoke: invoke,
    listen: async function () { return function () {}; },
    emit: function (event, payload) { return invoke('emit', { event: event, payload: payload }); },
    emitTo: function (label, event, payload) { return invoke('emit_to', { label: label, event: event, payload: payload }); },
    osName: 'linux',
  });
  Object.defineProperty(window, '__SHELL__', { value: api, writable: false, configurable: false });
})();
