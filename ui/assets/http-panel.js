// Stand-in HTTP request to the ERP server through the shell's HTTP client: method, URL and body,
// then the answer's status, headers and the start of its body, read chunk by chunk, with a
// button that cancels the request while it runs.

const PREVIEW_BYTES = 4096;

function errorText(err) {
  return err instanceof Error ? err.message : String(err);
}

// IPC: plugin:http|fetch (the body, when there is one, as raw bytes: the JSON arguments, a NUL
// byte, then the body) answers a request id; fetch_send the head {status, statusText, url,
// headers}; each fetch_read_body a chunk whose last byte is 1 at the body's end, else 0;
// fetch_cancel ends the request.
export function httpPanel({ invoke, el, hasShell }) {
  const method = el("select", { id: "http-method" }, el("option", {}, "GET"), el("option", {}, "POST"));
  const url = el("input", { type: "url", id: "http-url", value: "https://erp.zorvatech.vn/", size: "40" });
  const body = el("input", { type: "text", id: "http-body", placeholder: "Nội dung (POST)" });
  const send = el("button", { id: "http-send" }, "Gửi");
  const cancel = el("button", { id: "http-cancel", disabled: "" }, "Hủy");
  const status = el("div", { class: "result", id: "http-status" });
  const output = el("pre", { class: "http-output", id: "http-output" });
  let rid = null;

  const show = (text, kind = "") => {
    status.textContent = text;
    status.className = `result ${kind}`.trim();
  };

  const start = () => {
    const clientConfig = {
      method: method.value, url: url.value.trim(), data: null,
      headers: [["Accept", "application/json, text/plain, */*"]],
    };
    const text = method.value === "POST" ? body.value : "";
    if (!text) return invoke("plugin:http|fetch", { clientConfig });
    clientConfig.headers.push(["Content-Type", "application/json"]);
    const args = new TextEncoder().encode(JSON.stringify({ clientConfig }));
    const content = new TextEncoder().encode(text);
    const message = new Uint8Array(args.length + 1 + content.length);
    message.set(args);
    message.set(content, args.length + 1);
    return invoke("plugin:http|fetch", message);
  };

  const run = async () => {
    if (rid !== null) return;
    output.textContent = "";
    show("Đang gửi…");
    send.disabled = true;
    try {
      rid = await start();
      cancel.disabled = false;
      const head = await invoke("plugin:http|fetch_send", { rid });
      show(`${head.status} ${head.statusText} — ${head.url}`, head.status < 400 ? "ok" : "error");
      const headers = head.headers.map(([k, v]) => `${k}: ${v}`).join("\n");
      let received = 0;
      let preview = new Uint8Array(0);
      for (;;) {
        const chunk = new Uint8Array(await invoke("plugin:http|fetch_read_body", { rid }));
        const bytes = chunk.subarray(0, chunk.length - 1);
        received += bytes.length;
        if (preview.length < PREVIEW_BYTES) {
          const next = new Uint8Array(Math.min(PREVIEW_BYTES, preview.length + bytes.length));
          next.set(preview);
          next.set(bytes.subarray(0, next.length - preview.length), preview.length);
          preview = next;
        }
        output.textContent = `${headers}\n\n${new TextDecoder().decode(preview)}`;
        if (chunk[chunk.length - 1] === 1) break;
      }
      show(`${head.status} ${head.statusText} — ${received} byte`, head.status < 400 ? "ok" : "error");
    } catch (err) {
      show(`Không gửi được: ${errorText(err)}`, "error");
    } finally {
      rid = null;
      send.disabled = false;
      cancel.disabled = true;
    }
  };

  send.addEventListener("click", run);
  cancel.addEventListener("click", () => {
    if (rid !== null) invoke("plugin:http|fetch_cancel", { rid }).catch(() => {});
  });

  if (!hasShell()) {
    send.disabled = true;
    show("(không có vỏ ứng dụng)");
  }

  return el("section", { class: "panel", id: "http-panel" },
    el("h2", {}, "Yêu cầu HTTP"),
    el("div", { class: "row" }, method, url, send, cancel),
    el("div", { class: "row" }, body),
    status,
    output);
}
