// Checks what the page's content-security policy admits, from inside the engine, and prints
// one console line per check: "E2E <name> <pass|fail> <detail>", then "E2E done <n>/<total>".
// There is no network: network checks look at the engine's policy reports, not the results.

const PNG_1X1 =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNgaPj/HwAEggJ/OIZIfAAAAABJRU5ErkJggg==";
const THIRD = "third.example";
const SETTLE_MS = 2000;

const results = [];
function report(name, pass, detail = "") {
  results.push(pass);
  console.log(`E2E ${name} ${pass ? "pass" : "fail"} ${detail}`.trimEnd());
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const violations = () => window.__e2eViolations ?? [];
const blockedBy = (prefix) => violations().filter((v) => v.uri.startsWith(prefix));
const describe = (list) => list.map((v) => v.directive).join(",") || "none";

function colorOf(id) {
  return getComputedStyle(document.getElementById(id)).color;
}

function checkStyles() {
  document.getElementById("setattr-style").setAttribute("style", "color: rgb(10, 11, 12)");
  for (const [name, id, want] of [
    ["style-nonce-element", "nonce-style", "rgb(1, 2, 3)"],
    ["style-plain-element", "plain-style", "rgb(4, 5, 6)"],
    ["style-attribute", "attr-style", "rgb(7, 8, 9)"],
    ["style-set-attribute", "setattr-style", "rgb(10, 11, 12)"],
  ]) {
    const got = colorOf(id);
    report(name, got === want, got);
  }
}

function startScripts() {
  report("inline-script-hashed", window.__hashedInlineRan === true);

  const s = document.createElement("script");
  s.textContent = "window.__injectedRan = true;";
  document.head.append(s);

  const img = document.createElement("img");
  img.setAttribute("onerror", "window.__handlerRan = true;");
  img.src = "data:,";
  document.body.append(img);

  let evalBlocked = false;
  try {
    // eslint-disable-next-line no-eval
    eval("1");
  } catch (e) {
    evalBlocked = e instanceof EvalError;
  }
  report("eval", evalBlocked, evalBlocked ? "blocked" : "ran");
}

function finishScripts() {
  report("inline-script-injected", window.__injectedRan !== true,
         window.__injectedRan ? "ran" : `blocked ${describe(violations().filter((v) => v.directive === "script-src-elem" || v.directive === "script-src"))}`);
  report("inline-handler", window.__handlerRan !== true, window.__handlerRan ? "ran" : "blocked");
}

// Network attempts; each remembers whether the constructor threw.
const attempts = [];

function tryFetch(name, url, admitted) {
  attempts.push({ name, url, admitted, threw: null });
  fetch(url, { mode: "no-cors", cache: "no-store" }).catch(() => {});
}

function tryWebSocket(name, url, admitted) {
  const a = { name, url, admitted, threw: null };
  attempts.push(a);
  try {
    const ws = new WebSocket(url);
    ws.onerror = () => {};
  } catch (e) {
    a.threw = e && e.name ? e.name : String(e);
  }
}

function finishNetwork() {
  for (const a of attempts) {
    const origin = a.url.split("/").slice(0, 3).join("/");
    const reports = blockedBy(origin).filter((v) => v.directive === "connect-src");
    const blocked = reports.length > 0 || a.threw !== null;
    const detail = `${a.threw ? `threw=${a.threw} ` : ""}reports=${describe(reports)}`;
    report(a.name, blocked !== a.admitted, detail);
  }
}

// Images: a third host is blocked, data: and blob: show, the ERP servers are admitted.
function loadImage(src) {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img.naturalWidth > 0 ? "loaded" : "empty");
    img.onerror = () => resolve("error");
    img.src = src;
    document.body.append(img);
  });
}

async function checkImages() {
  const bytes = Uint8Array.from(atob(PNG_1X1), (c) => c.charCodeAt(0));
  const blobUrl = URL.createObjectURL(new Blob([bytes], { type: "image/png" }));
  const [data, blob] = await Promise.all([
    loadImage(`data:image/png;base64,${PNG_1X1}`),
    loadImage(blobUrl),
    loadImage(`https://${THIRD}/image.png`),
    loadImage("https://erp.zorvatech.vn/image.png"),
  ]);
  report("img-data", data === "loaded", data);
  report("img-blob", blob === "loaded", blob);
}

function finishImages() {
  const third = blockedBy(`https://${THIRD}`).filter((v) => v.directive === "img-src");
  report("img-third-host", third.length > 0, `reports=${describe(third)}`);
  const erp = blockedBy("https://erp.zorvatech.vn").filter((v) => v.directive === "img-src");
  report("img-erp-server", erp.length === 0, `reports=${describe(erp)}`);
}

// Plug-in content: object and embed load nothing.
const plugins = [];
function startPlugins() {
  const object = document.createElement("object");
  object.type = "image/svg+xml";
  object.data = "/assets/blank.svg";
  const embed = document.createElement("embed");
  embed.type = "image/svg+xml";
  embed.src = "/assets/blank.svg";
  document.body.append(object, embed);
  plugins.push(["object", object], ["embed", embed]);
}

function finishPlugins() {
  const reports = violations().filter((v) => v.directive === "object-src");
  for (const [name, el] of plugins) {
    let loaded = false;
    try {
      loaded = (el.contentDocument ?? el.getSVGDocument?.() ?? null) !== null;
    } catch {
      loaded = false;
    }
    report(name, !loaded, `loaded=${loaded} reports=${describe(reports)}`);
  }
}

async function checkHeader() {
  try {
    const res = await fetch("/index.html", { cache: "no-store" });
    const csp = res.headers.get("content-security-policy") ?? "";
    const names = csp.split(";").map((d) => d.trim().split(/\s+/)[0]).filter(Boolean);
    report("csp-header", names.length === 9 && csp.includes("object-src 'none'"),
           `directives=${names.length}`);
  } catch (e) {
    report("csp-header", false, String(e));
  }
}

async function main() {
  const view = new URLSearchParams(location.search).get("view") ?? "main";
  report("loaded", true, `view=${view} origin=${location.origin}`);

  checkStyles();
  startScripts();
  startPlugins();

  tryFetch("fetch-erp-https", "https://erp.zorvatech.vn/api/v1/ping", true);
  tryFetch("fetch-demo-https", "https://demo.zorvatech.vn/api/v1/ping", true);
  tryFetch("fetch-third-https", `https://${THIRD}/api/v1/ping`, false);
  tryWebSocket("ws-erp-wss", "wss://erp.zorvatech.vn/ws", true);
  tryWebSocket("ws-demo-wss", "wss://demo.zorvatech.vn/ws", true);
  tryWebSocket("ws-erp-ws", "ws://erp.zorvatech.vn/ws", false);
  tryWebSocket("ws-third-wss", `wss://${THIRD}/ws`, false);

  await Promise.all([checkImages(), checkHeader(), sleep(SETTLE_MS)]);

  finishScripts();
  finishNetwork();
  finishImages();
  finishPlugins();

  const passed = results.filter(Boolean).length;
  console.log(`E2E done ${passed}/${results.length}`);
}

main();
