// A fake page for the bridge parts: window, location, document, session storage, clock,
// fetch and a recording shell, with each part loaded from its real source into a vm context.
import { readFileSync } from "node:fs";
import vm from "node:vm";

export const DOMAIN = "orlim.test";

const partsDir = new URL("../", import.meta.url);
// Parts that live with their command family rather than with the setup hook.
const familyParts = {
  "tts_bridge.js": new URL("../../../speech/", import.meta.url),
  "plenor_bridge.js": new URL("../../../plenor/", import.meta.url),
};
const sources = new Map();

export function partSource(name) {
  if (!sources.has(name)) {
    const text = readFileSync(new URL(name, familyParts[name] ?? partsDir), "utf8");
    sources.set(name, text.split("@ORLIM_PLATFORM_DOMAIN@").join(DOMAIN));
  }
  return sources.get(name);
}

// A session storage over a Map; `broken` makes every use throw, as when storage is off.
export function makeStorage(entries = {}, { broken = false, refuseWrites = false } = {}) {
  const map = new Map(Object.entries(entries));
  const fail = () => {
    throw new Error("SecurityError: storage is disabled");
  };
  return {
    map,
    getItem: (k) => (broken ? fail() : map.has(k) ? map.get(k) : null),
    setItem: (k, v) => (broken || refuseWrites ? fail() : void map.set(k, String(v))),
    removeItem: (k) => (broken ? fail() : void map.delete(k)),
  };
}

// A response body handed out piece by piece, only when read (no read-ahead).
export function pieceStream(pieces, { onPull = () => {}, signal } = {}) {
  let i = 0;
  let ctl;
  const stream = new ReadableStream(
    {
      start(c) {
        ctl = c;
      },
      async pull(c) {
        await onPull(i);
        if (i < pieces.length) c.enqueue(pieces[i++]);
        else c.close();
      },
    },
    { highWaterMark: 0 },
  );
  if (signal) {
    signal.addEventListener("abort", () => {
      try {
        ctl.error(new DOMException("The operation was aborted.", "AbortError"));
      } catch (e) {}
    });
  }
  return stream;
}

export function bytes(n, first = 1) {
  const b = new Uint8Array(n);
  let x = first;
  for (let i = 0; i < n; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    b[i] = x >>> 24;
  }
  return b;
}

export function split(all, size) {
  const out = [];
  for (let i = 0; i < all.length; i += size) out.push(all.slice(i, i + size));
  return out;
}

// Lets pending promises, stream reads and immediates run.
export async function settle(rounds = 50) {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setImmediate(r));
}

export async function until(cond, ms = 5000) {
  const end = Date.now() + ms;
  while (!cond()) {
    if (Date.now() > end) throw new Error("condition not reached");
    await new Promise((r) => setImmediate(r));
  }
}

/**
 * options:
 *  href       page address
 *  referrer   document.referrer (a function throws when reading it)
 *  shell      "core" (global API object), "ipc" (internal IPC object only), "both", "none",
 *             or an object put on window.__ORLIM_SHELL__ as is
 *  answers    { command: (args, page) => value | Promise } answers of the recording shell
 *  routes     { address: (init, page) => Response | Promise<Response> } for fetch
 *  storage    a makeStorage() result; "throws" makes the sessionStorage getter throw
 *  framed     the page is a sub-frame (window.top is another window)
 *  abort      false to leave out AbortController
 *  panelUrl   window.__VX_PANEL_URL
 */
export function makePage(options = {}) {
  const href = options.href ?? `https://app.${DOMAIN}/app/remote-sensing`;
  const url = new URL(href);
  const calls = [];
  const posted = [];
  const fetches = [];
  const navigations = [];
  const listeners = [];
  const clock = { now: 1_700_000_000_000 };
  class FakeDate extends Date {
    static now() {
      return clock.now;
    }
  }
  const answers = options.answers ?? {};
  const routes = options.routes ?? {};
  const page = { calls, posted, fetches, navigations, listeners, clock };

  const invoke = (cmd, args) => {
    calls.push({ cmd, args: structuredClone(args) });
    const answer = answers[cmd];
    if (!answer) return Promise.resolve(null);
    try {
      return Promise.resolve(answer(args, page));
    } catch (e) {
      return Promise.reject(e);
    }
  };

  const location = {
    href: url.href,
    origin: options.origin ?? url.origin,
    pathname: url.pathname,
    search: url.search,
    replace: (to) => navigations.push(String(to)),
    assign: (to) => navigations.push(String(to)),
  };
  const document = { readyState: "complete", hidden: true, querySelector: () => null };
  Object.defineProperty(document, "referrer", {
    get: () => {
      if (typeof options.referrer === "function") return options.referrer();
      return options.referrer ?? "";
    },
  });

  const window = {
    location,
    document,
    URL,
    URLSearchParams,
    Response,
    ReadableStream,
    TextEncoder,
    btoa,
    atob,
    DOMException,
    Date: FakeDate,
    setTimeout,
    clearTimeout,
    console,
    __VX_PANEL_URL: options.panelUrl,
    addEventListener: (type, fn, opts) => listeners.push({ type, fn, opts }),
    // Posting clones, as the browser does, so the test sees plain objects of its own realm.
    postMessage: (data, targetOrigin) => posted.push({ data: structuredClone(data), targetOrigin }),
    fetch: (address, init = {}) => {
      fetches.push({ url: String(address), init });
      const route = routes[String(address)];
      if (!route) return Promise.resolve(new Response("not found", { status: 404 }));
      return Promise.resolve().then(() => route(init, page));
    },
  };
  if (options.abort !== false) window.AbortController = AbortController;
  if (options.storage === "throws") {
    Object.defineProperty(window, "sessionStorage", {
      get: () => {
        throw new Error("SecurityError: storage is disabled");
      },
    });
  } else {
    window.sessionStorage = options.storage ?? makeStorage();
  }
  const shell = options.shell ?? "core";
  if (shell === "core" || shell === "both") window.__ORLIM_SHELL__ = { core: { invoke } };
  if (shell === "ipc" || shell === "both") window.__ORLIM_SHELL_IPC__ = { invoke };
  if (shell !== null && typeof shell === "object") window.__ORLIM_SHELL__ = shell;
  window.window = window;
  window.self = window;
  window.top = options.framed ? { postMessage() {} } : window;
  vm.createContext(window);
  // Inside the context the window is the context's global proxy, not the object above.
  const global = vm.runInContext("globalThis", window);

  page.window = window;
  page.global = global;
  page.invoke = invoke;
  page.load = (name) => vm.runInContext(partSource(name), window, { filename: name });
  // Delivers a "message" event to every listener, as the browser does.
  page.message = (data, { origin = location.origin, source = global } = {}) => {
    const ev = { type: "message", data, origin, source };
    for (const l of listeners) if (l.type === "message") l.fn(ev);
  };
  page.commands = (name) => calls.filter((c) => c.cmd === name);
  page.replies = (op) => posted.map((p) => p.data).filter((d) => !op || d.op === op);
  return page;
}

// A frame that records what is posted to it.
export function makeFrame() {
  const got = [];
  return { got, postMessage: (data, targetOrigin) => got.push({ data: structuredClone(data), targetOrigin }) };
}
