// Stand-in user interface: the main view (own title bar, device name, native events, a few
// native commands) and, for ?view=toast, the toast view (a stack of desktop toast items).
// Runs in a plain browser too: every native call has a fallback.

import { httpPanel } from "./http-panel.js";
import { updatePanel } from "./update-panel.js";

// ---------------------------------------------------------------------------------------
// Desktop bridge. IPC: every call to the native side goes through these three functions.
// The shell injects window.__SHELL__ with invoke(key, args) -> Promise and
// listen(event, handler) -> Promise<unlisten>, whose handler gets { event, id, payload }; the
// wrapper below hands on the payload alone.

function shell() {
  const s = window.__SHELL__;
  return s && typeof s.invoke === "function" ? s : null;
}

export function hasShell() {
  return shell() !== null;
}

export async function invoke(key, args = {}) {
  const s = shell();
  if (!s) throw new Error(`Không có vỏ ứng dụng: ${key}`);
  return s.invoke(key, args);
}

export async function listen(event, handler) {
  const s = shell();
  if (!s || typeof s.listen !== "function") return () => {};
  return s.listen(event, (e) => handler(e.payload));
}

export function emit(event, payload) {
  return invoke("plugin:event|emit", { event, payload });
}

// Window operations of the title bar. IPC: commands of the window module.
const windowOps = {
  minimize: () => invoke("plugin:window|minimize"),
  toggleMaximize: () => invoke("plugin:window|toggle_maximize"),
  close: () => invoke("plugin:window|close"), // the shell hides the main window to the tray
  startDragging: () => invoke("plugin:window|start_dragging"),
};

// ---------------------------------------------------------------------------------------
// Small DOM helper: el("div", { class: "x", onclick: f }, child, "text", ...).

function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs)) {
    if (name.startsWith("on")) node.addEventListener(name.slice(2), value);
    else if (name === "class") node.className = value;
    else node.setAttribute(name, value);
  }
  for (const child of children) {
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

function timeNow() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, "0");
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

// ---------------------------------------------------------------------------------------
// Main view.

function titleBar(title) {
  const drag = el("div", { class: "titlebar-drag", "data-drag-region": "" },
    el("img", { class: "titlebar-icon", src: "/assets/icon-128.png", alt: "" }), title);
  drag.addEventListener("mousedown", (e) => {
    if (e.button === 0 && e.detail === 1) windowOps.startDragging().catch(() => {});
  });
  drag.addEventListener("dblclick", () => windowOps.toggleMaximize().catch(() => {}));
  const button = (label, glyph, op) =>
    el("button", { class: "titlebar-button", title: label, "aria-label": label,
                   onclick: () => op().catch(() => {}) }, glyph);
  return el("header", { class: "titlebar" }, drag,
    el("div", { class: "titlebar-buttons" },
      button("Thu nhỏ", "\u2013", windowOps.minimize),
      button("Phóng to", "\u25a1", windowOps.toggleMaximize),
      el("button", { class: "titlebar-button close", title: "Đóng", "aria-label": "Đóng",
                     onclick: () => windowOps.close().catch(() => {}) }, "\u2715")));
}

function mainView(root) {
  const deviceName = el("span", { class: "value", id: "device-name" }, "…");
  const log = el("ol", { class: "event-log", id: "event-log" });
  const result = el("div", { class: "result", id: "command-result" });

  // Each entry also goes to the console, which developers see with WEBVIEW_LOG_CONSOLE=1.
  const addLog = (name, payload) => {
    const text = payload === undefined ? "" : ` ${JSON.stringify(payload)}`;
    log.prepend(el("li", {}, el("time", {}, timeNow()), ` ${name}${text}`));
    console.info(`${name}${text}`);
  };
  const run = async (label, key, args) => {
    try {
      const value = await invoke(key, args);
      result.textContent = `${label}: ${JSON.stringify(value ?? null)}`;
      result.className = "result ok";
      return value;
    } catch (err) {
      result.textContent = `${label}: ${err instanceof Error ? err.message : String(err)}`;
      result.className = "result error";
      return undefined;
    }
  };

  const unread = el("input", { type: "number", min: "0", value: "0", id: "unread-count" });
  const secret = el("input", { type: "text", placeholder: "Giá trị", id: "secret-value" });

  // Desktop toasts: the main page owns the queue and sends it to the toast window.
  let toasts = [];
  let nextToast = 1;
  const sendToasts = () => emit("toast-items", toasts).catch(() => {});

  root.append(
    titleBar("Zorva ERP"),
    el("main", { class: "content" },
      el("section", { class: "panel" },
        el("h2", {}, "Thiết bị"),
        el("p", {}, "Tên thiết bị: ", deviceName)),
      el("section", { class: "panel" },
        el("h2", {}, "Lệnh"),
        el("div", { class: "row" }, unread,
          el("button", { onclick: () => run("set_tray_unread", "set_tray_unread",
                                            { count: Number(unread.value) }) },
             "Đặt số chưa đọc")),
        el("div", { class: "row" }, secret,
          el("button", { onclick: () => run("secret_set", "secret_set",
                                            { key: "api-token", value: secret.value }) }, "Lưu"),
          el("button", { onclick: () => run("secret_get", "secret_get", { key: "api-token" }) },
             "Đọc"),
          el("button", { onclick: () => run("secret_delete", "secret_delete",
                                            { key: "api-token" }) }, "Xóa")),
        el("div", { class: "row" },
          el("button", { onclick: () => run("show_window", "show_window") }, "Hiện cửa sổ"),
          el("button", { onclick: () => {
            toasts = [...toasts, { id: String(nextToast), kind: "info", title: "Zorva ERP",
                                   body: `Thông báo thử ${nextToast}` }];
            nextToast += 1;
            sendToasts();
          } }, "Thông báo thử")),
        result),
      httpPanel({ invoke, el, hasShell }),
      updatePanel({ invoke, listen, el, hasShell }),
      el("section", { class: "panel grow" },
        el("h2", {}, "Sự kiện"),
        log)));

  if (!hasShell()) {
    deviceName.textContent = "(không có vỏ ứng dụng)";
    addLog("Đang chạy trong trình duyệt: không có lệnh gốc");
    return;
  }
  invoke("device_name")
    .then((name) => { deviceName.textContent = name; })
    .catch((err) => { deviceName.textContent = String(err); });

  for (const name of ["tray-check-update", "app-reopened", "deep-link-url"]) {
    listen(name, (payload) => addLog(name, payload));
  }
  // The link this start was opened with, when there was one.
  invoke("plugin:deep-link|get_current")
    .then((links) => { if (links) addLog("deep-link current", links); })
    .catch(() => {});
  listen("toast-ready", () => sendToasts());
  listen("toast-action", (payload) => {
    addLog("toast-action", payload);
    toasts = toasts.filter((t) => t.id !== payload?.id);
    sendToasts();
  });
}

// ---------------------------------------------------------------------------------------
// Toast view: renders the items the main page sends and reports the height it needs.

const toastActions = {
  info: [["open", "Mở"], ["close", "Đóng"]],
  call: [["accept", "Nhận"], ["decline", "Từ chối"]],
};

function toastView(root) {
  document.documentElement.classList.add("toast-page");
  const stack = el("div", { class: "toast-stack", id: "toast-stack" });
  root.append(stack);

  // IPC: toast_layout sizes and places the toast window; 0 hides it.
  const reportHeight = () => {
    const height = stack.childElementCount === 0 ? 0 : stack.getBoundingClientRect().height;
    if (hasShell()) invoke("toast_layout", { height }).catch(() => {});
  };

  const render = (items) => {
    stack.replaceChildren(...(Array.isArray(items) ? items : []).map((item) => {
      const actions = toastActions[item.kind] ?? toastActions.info;
      const label = item.kind === "call" ? (item.video ? "Cuộc gọi video" : "Cuộc gọi thoại") : "";
      return el("article", { class: `toast ${item.kind === "call" ? "call" : "info"}` },
        label ? el("div", { class: "toast-kind" }, label) : "",
        el("div", { class: "toast-title" }, item.title ?? ""),
        el("div", { class: "toast-body" }, item.body ?? ""),
        el("div", { class: "toast-actions" }, ...actions.map(([action, text]) =>
          el("button", { onclick: () => emit("toast-action", { id: item.id, action })
                                            .catch(() => {}) }, text))));
    }));
    // Not requestAnimationFrame: a hidden window's page gets no frames, and the window is
    // hidden until this report shows it. Reading the size lays the stack out.
    queueMicrotask(reportHeight);
  };

  listen("toast-items", render).then(() => emit("toast-ready", null).catch(() => {}));
  render([]);
}

// ---------------------------------------------------------------------------------------

const root = document.getElementById("root");
if (new URLSearchParams(location.search).get("view") === "toast") toastView(root);
else mainView(root);
