// Runs splash_ready.js against a fake window and document: node --test splash_ready_test.mjs
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const source = readFileSync(new URL("./splash_ready.js", import.meta.url), "utf8");

function page({ readyState = "complete", hidden = false, manual = false, ipc = "ok", framed = false } = {}) {
  const calls = [];
  const timers = [];
  const frames = [];
  const listeners = {};
  const window = {
    setTimeout: (fn, ms) => timers.push({ fn, ms }),
    requestAnimationFrame: (fn) => frames.push(fn),
    addEventListener: (name, fn, opts) => (listeners[name] = { fn, opts }),
  };
  window.top = framed ? {} : window;
  if (ipc === "ok") window.__ORLIM_SHELL_IPC__ = { invoke: (cmd, args) => { calls.push([cmd, args]); return Promise.resolve(null); } };
  if (ipc === "rejects") window.__ORLIM_SHELL_IPC__ = { invoke: (cmd) => { calls.push([cmd]); return Promise.reject("ready: not the application's own page"); } };
  if (ipc === "throws") window.__ORLIM_SHELL_IPC__ = { invoke: (cmd) => { calls.push([cmd]); throw new Error("boom"); } };
  if (ipc === "no-invoke") window.__ORLIM_SHELL_IPC__ = {};
  const document = {
    readyState,
    hidden,
    querySelector: (sel) => (manual && sel === 'meta[name="orlim-splash"][content="manual"]' ? {} : null),
  };
  vm.runInNewContext(source, { window, document });
  const run = () => {
    for (let i = 0; i < 10; i++) {
      if (listeners.load) { const l = listeners.load; delete listeners.load; l.fn(); continue; }
      if (frames.length) { frames.shift()(); continue; }
      if (timers.length) { const t = timers.shift(); assert.equal(t.ms, 120); t.fn(); continue; }
      break;
    }
  };
  return { calls, timers, frames, listeners, run };
}

const cases = [
  { name: "complete page reports after a frame and 120 ms", opts: {}, calls: 1, framesFirst: true },
  { name: "loading page waits for load", opts: { readyState: "loading" }, calls: 1, waitsForLoad: true },
  { name: "manual marker reports nothing", opts: { manual: true }, calls: 0 },
  { name: "hidden document uses the timer alone", opts: { hidden: true }, calls: 1, noFrame: true },
  { name: "no IPC object does nothing", opts: { ipc: "none" }, calls: 0 },
  { name: "IPC object without invoke does nothing", opts: { ipc: "no-invoke" }, calls: 0 },
  { name: "sub-frame does nothing", opts: { framed: true }, calls: 0 },
  { name: "rejected call is swallowed", opts: { ipc: "rejects" }, calls: 1 },
  { name: "throwing call is swallowed", opts: { ipc: "throws" }, calls: 1 },
];

for (const c of cases) {
  test(c.name, async () => {
    const p = page(c.opts);
    if (c.waitsForLoad) {
      assert.ok(p.listeners.load, "load listener registered");
      assert.equal(p.listeners.load.opts.once, true);
    }
    if (c.framesFirst) {
      assert.equal(p.frames.length, 1);
      assert.equal(p.timers.length, 0);
    }
    if (c.noFrame) {
      assert.equal(p.frames.length, 0);
      assert.equal(p.timers.length, 1);
    }
    p.run();
    await new Promise((r) => setImmediate(r));
    const ipcCalls = p.calls.filter((x) => x[0] === "orlim_app_ready");
    assert.equal(ipcCalls.length, c.calls);
  });
}
