// Asks the window, webview and monitor questions of its window and reports the answers as
// console lines "E2E <view>.<name> <json>"; the main page also makes a tray icon with a menu and
// a menu bar, and reports what reaches it from them.
const view = new URLSearchParams(location.search).get('view') === 'toast' ? 'toast' : 'main';
const shell = window.__SHELL__;
const report = (name, value) => console.log(`E2E ${view}.${name} ${JSON.stringify(value)}`);
const ask = async (name, command, args = {}) => {
  try {
    report(name, await shell.invoke(command, args));
  } catch (e) {
    report(name + '-failed', String(e));
  }
};

async function menuEntry(kind, options, onChosen) {
  const handler = new shell.Channel((id) => report('chosen', id));
  const [rid] = await shell.invoke('plugin:menu|new', { kind, options, handler: onChosen ? handler : null });
  return [rid, kind];
}

let contextMenu = null;

async function makeMenus() {
  const sync = await menuEntry('MenuItem', { id: 'sync', text: 'Đồng bộ' }, true);
  const auto = await menuEntry('Check', { id: 'auto', text: 'Tự động', checked: true }, true);
  const sep = await menuEntry('Predefined', { item: 'Separator' });
  const about = await menuEntry('MenuItem', { id: 'about', text: 'Giới thiệu', enabled: false });
  const more = await menuEntry('Submenu', { text: 'Thêm', items: [about] });
  const [menu] = await shell.invoke('plugin:menu|new', { kind: 'Menu', options: { items: [sync, auto, sep, more] } });
  const events = new shell.Channel((e) => report('tray-event', e));
  const [tray, id] = await shell.invoke('plugin:tray|new', {
    options: { id: 'page-tray', tooltip: 'Trang', menu: [menu, 'Menu'] },
    handler: events,
  });
  report('tray', id);
  contextMenu = menu;
  await shell.invoke('plugin:tray|set_tooltip', { rid: tray, tooltip: 'Trang đã đồng bộ' });
  // The same menu as the window's menu bar, above the web view.
  await shell.invoke('plugin:menu|set_as_window_menu', { rid: menu, kind: 'Menu' });
}

async function geometry() {
  for (const q of ['inner_size', 'outer_size', 'inner_position', 'outer_position', 'scale_factor',
                   'available_monitors', 'current_monitor', 'is_always_on_top', 'is_resizable']) {
    await ask(q, 'plugin:window|' + q);
  }
  await ask('monitor_at_origin', 'plugin:window|monitor_from_point', { x: 0, y: 0 });
  await ask('webview_position', 'plugin:webview|webview_position');
  await ask('webview_size', 'plugin:webview|webview_size');
  report('done', true);
  // The same menu as a context menu at a point of the window, once the test asks for it by
  // clicking into the page.
  if (contextMenu !== null) {
    document.addEventListener('mousedown', () => {
      shell.invoke('plugin:menu|popup', { rid: contextMenu, kind: 'Menu', at: { Physical: { x: 40, y: 60 } } })
        .then(() => report('popup', true), (e) => report('popup-failed', String(e)));
    }, { once: true });
  }
}

(async () => {
  if (view === 'main') {
    try {
      await makeMenus();
    } catch (e) {
      report('menus-failed', String(e));
    }
  }
  // The window manager has placed the window by then.
  setTimeout(geometry, 1500);
})();
