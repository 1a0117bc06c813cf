// Stand-in update check: asks the updater for a newer version (also when the tray menu's
// "Kiểm tra cập nhật…" sends "tray-check-update"), shows it, and downloads and installs it
// with the download's progress. The program ends itself once the installer has started.

function formatBytes(n) {
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KiB`;
  return `${(n / 1024 / 1024).toFixed(1)} MiB`;
}

function errorText(err) {
  return err instanceof Error ? err.message : String(err);
}

// IPC: plugin:updater|check and plugin:updater|download_and_install with a Channel for the
// progress events Started {contentLength}, Progress {chunkLength} and Finished.
export function updatePanel({ invoke, listen, el, hasShell }) {
  const status = el("div", { class: "result", id: "update-status" });
  const install = el("button", { id: "update-install", hidden: "" }, "Tải và cài đặt");
  const check = el("button", { id: "update-check" }, "Kiểm tra cập nhật");
  let found = null;
  let busy = false;

  const show = (text, kind = "") => {
    status.textContent = text;
    status.className = `result ${kind}`.trim();
  };

  const runCheck = async () => {
    if (busy) return;
    busy = true;
    found = null;
    install.hidden = true;
    show("Đang kiểm tra…");
    try {
      const update = await invoke("plugin:updater|check");
      if (!update) {
        show("Không có bản cập nhật mới.", "ok");
      } else {
        found = update;
        const date = update.date ? ` (${update.date})` : "";
        const notes = update.notes ? `: ${update.notes}` : "";
        show(`Có bản mới ${update.version}${date}${notes}`, "ok");
        install.hidden = false;
      }
    } catch (err) {
      show(`Không kiểm tra được: ${errorText(err)}`, "error");
    } finally {
      busy = false;
    }
  };

  const runInstall = async () => {
    if (busy || !found) return;
    busy = true;
    let total = null;
    let received = 0;
    const onEvent = new window.__SHELL__.Channel((message) => {
      if (message.event === "Started") total = message.data?.contentLength ?? null;
      else if (message.event === "Progress") received += message.data?.chunkLength ?? 0;
      if (message.event === "Finished") {
        show("Đã tải xong, đang cài đặt…");
      } else {
        const part = total ? ` (${Math.floor((received * 100) / total)}%)` : "";
        show(`Đang tải ${formatBytes(received)}${part}`);
      }
    });
    try {
      await invoke("plugin:updater|download_and_install", { id: found.id, onEvent });
    } catch (err) {
      show(`Không cài đặt được: ${errorText(err)}`, "error");
    } finally {
      busy = false;
    }
  };

  check.addEventListener("click", runCheck);
  install.addEventListener("click", runInstall);

  if (!hasShell()) {
    check.disabled = true;
    show("(không có vỏ ứng dụng)");
  } else {
    listen("tray-check-update", runCheck);
  }

  return el("section", { class: "panel", id: "update-panel" },
    el("h2", {}, "Cập nhật"),
    el("div", { class: "row" }, check, install),
    status);
}
