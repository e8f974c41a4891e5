// The page-side IPC script in a fresh JS realm with a fake message handler.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const KEY = "00112233445566778899aabbccddeeff";
const source = readFileSync(new URL("./ipc_script.js", import.meta.url), "utf8")
  .replaceAll("@ORLIM_IPC_KEY@", KEY)
  .replaceAll("@ORLIM_IPC_HANDLER@", "orlimIpc")
  .replaceAll("@ORLIM_JSON_DEPTH@", "1000");

// A page: the fake handler records each posted message and leaves its reply to the test.
function page({ withHandler = true, noPromise = false } = {}) {
  const ctx = vm.createContext({ btoa: (s) => Buffer.from(s, "latin1").toString("base64") });
  vm.runInContext(
    `globalThis.window = globalThis;
     window.location = { origin: "https://app.orlim.example" };
     window.posted = [];
     window.pending = [];
     if (${withHandler}) {
       window.webkit = { messageHandlers: { orlimIpc: { postMessage(m) {
         posted.push(m);
         if (${noPromise}) return undefined;
         return new Promise((resolve, reject) => pending.push({ resolve, reject }));
       } } } };
     }`,
    ctx,
  );
  vm.runInContext(source, ctx);
  const run = (code) => vm.runInContext(code, ctx);
  return {
    run,
    posted: () => [...run("posted")].map((m) => JSON.parse(m)),
    rawPosted: () => [...run("posted")],
    reply: (i, text) => run(`pending[${i}]`).resolve(text),
    fail: (i, err) => run(`pending[${i}]`).reject(err),
  };
}

const flush = () => new Promise((r) => setImmediate(r));

test("invoke sends the key, the command and its arguments", async (t) => {
  const rows = [
    { name: "object arguments", args: "({ a: 1, s: 'x' })", want: { p: { a: 1, s: "x" } } },
    { name: "no arguments", args: "undefined", want: { p: {} } },
    { name: "null arguments", args: "null", want: { p: null } },
    { name: "a list", args: "[1, 'two']", want: { p: [1, "two"] } },
    { name: "typed array as raw bytes", args: "new Uint8Array([1, 2, 3])", want: { b: "AQID" } },
    { name: "array buffer as raw bytes", args: "new Uint8Array([255, 0]).buffer", want: { b: "/wA=" } },
    { name: "view into part of a buffer", args: "new Uint8Array([9, 1, 2, 9]).subarray(1, 3)", want: { b: "AQI=" } },
    { name: "data view", args: "new DataView(new Uint8Array([7, 8, 9]).buffer, 1, 2)", want: { b: "CAk=" } },
    { name: "wider typed array by its bytes", args: "new Uint16Array([0x0201])", want: { b: "AQI=" } },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      const p = page();
      p.run(`window.__ORLIM_SHELL__.core.invoke("cmd_x", ${row.args})`);
      assert.deepEqual(p.posted(), [{ k: KEY, o: "https://app.orlim.example", c: "cmd_x", ...row.want }]);
    });
  }
});

test("the reply settles the promise; a rejection is the plain error text", async (t) => {
  const rows = [
    { name: "value", settle: (p) => p.reply(0, '{"v":{"a":[1]}}'), want: { ok: { a: [1] } } },
    { name: "null value", settle: (p) => p.reply(0, '{"v":null}'), want: { ok: null } },
    { name: "error text", settle: (p) => p.reply(0, '{"e":"Command x not found"}'), want: { err: "Command x not found" } },
    { name: "handler rejects with an Error", settle: (p) => p.fail(0, new Error("gone")), want: { err: "gone" } },
    { name: "reply that is not JSON", settle: (p) => p.reply(0, "{"), want: { err: "invalid reply" } },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const p = page();
      p.run(`window.result = undefined;
        window.__ORLIM_SHELL_IPC__.invoke("c", {}).then((v) => { result = { ok: v }; }, (e) => { result = { err: e, type: typeof e }; });`);
      row.settle(p);
      await flush();
      const got = p.run("result");
      if (row.want.err !== undefined) assert.equal(got.type, "string");
      const plain = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
      assert.deepEqual({ ok: plain(got.ok), err: got.err }, { ok: row.want.ok, err: row.want.err });
    });
  }
});

test("a handler that answers without a promise rejects with a text", async () => {
  const p = page({ noPromise: true });
  p.run(`window.result = undefined;
    window.__ORLIM_SHELL__.core.invoke("c", {}).catch((e) => { result = typeof e; });`);
  await flush();
  assert.equal(p.run("result"), "string");
});

test("arguments that cannot be written as JSON reject with a text", async () => {
  const p = page();
  p.run(`window.result = undefined; const a = {}; a.self = a;
    window.__ORLIM_SHELL__.core.invoke("c", a).catch((e) => { result = typeof e; });`);
  await flush();
  assert.equal(p.run("result"), "string");
  assert.deepEqual(p.posted(), []);
});

test("arguments too deep for the JSON writer get the shell's depth refusal, unsent", async (t) => {
  const deep = (n) => `(() => { let x = 0; for (let i = 0; i < ${n}; i++) x = [x]; return x; })()`;
  const rows = [
    { name: "a member", args: `({ op: "front", extra: ${deep(300000)} })`,
      want: "invalid args `extra` for command `cmd_x`: JSON nested deeper than 1000 levels" },
    { name: "the second member", args: `({ a: ${deep(5)}, b: ${deep(300000)} })`,
      want: "invalid args `b` for command `cmd_x`: JSON nested deeper than 1000 levels" },
    { name: "the arguments a deep list", args: deep(300000),
      want: "invalid message for command `cmd_x`: JSON nested deeper than 1000 levels" },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const p = page();
      p.run(`window.result = undefined;
        window.__ORLIM_SHELL__.core.invoke("cmd_x", ${row.args}).catch((e) => { result = e; });`);
      await flush();
      assert.equal(p.run("result"), row.want);
      assert.deepEqual(p.rawPosted(), []);
    });
  }
  await t.test("a value the writer manages is sent, however deep", () => {
    const p = page();
    p.run(`window.__ORLIM_SHELL__.core.invoke("cmd_x", { extra: ${deep(1500)} })`);
    assert.equal(p.rawPosted().length, 1);
  });
  await t.test("a cycle keeps the writer's own error", async () => {
    const p = page();
    p.run(`window.result = undefined; const a = { x: ${deep(2000)} }; a.self = a;
      window.__ORLIM_SHELL__.core.invoke("c", a).catch((e) => { result = e; });`);
    await flush();
    assert.doesNotMatch(p.run("result"), /nested deeper/);
  });
});

test("page code that replaces built-ins after injection neither breaks calls nor sees the key", async () => {
  const p = page();
  p.run(`window.seen = [];
    const note = (x) => { try { seen.push(String(x)); } catch (e) {} };
    JSON.stringify = (v) => { note(v); return "{}"; };
    JSON.parse = (v) => { note(v); return {}; };
    Object.prototype.toJSON = function () { note(Object.keys(this).map((k) => k + "=" + this[k]).join()); return this; };
    Promise.prototype.then = function () { note("then"); return this; };
    Reflect.apply = (f, self, args) => { note(args); };
    Function.prototype.call = function () { note("call"); };
    String.prototype.concat = function () { note(this); return ""; };
    webkit.messageHandlers.orlimIpc.postMessage = (m) => { note(m); };
    window.result = undefined;
    (async () => { result = await window.__ORLIM_SHELL__.core.invoke("c", { n: 1 }); })();
  `);
  p.reply(0, '{"v":42}');
  await flush();
  const posted = p.rawPosted();
  assert.equal(posted.length, 1);
  assert.ok(posted[0].includes(KEY));
  assert.equal(p.run("result"), 42);
  const seen = [...p.run("seen")].join("\n");
  assert.ok(!seen.includes(KEY), "a replaced built-in saw the key");
  for (const fn of ["window.__ORLIM_SHELL__.core.invoke", "window.__ORLIM_SHELL__.event.listen", "window.__ORLIM_SHELL_IPC__.deliver"]) {
    assert.ok(!p.run(`Function.prototype.toString.apply(${fn})`).includes(KEY), fn + " shows the key");
  }
});

test("the API objects cannot be replaced or changed by the page", () => {
  const p = page();
  p.run(`const keep = window.__ORLIM_SHELL__;
    try { window.__ORLIM_SHELL__ = {}; } catch (e) {}
    try { window.__ORLIM_SHELL__.core.invoke = () => 1; } catch (e) {}
    try { delete window.__ORLIM_SHELL_IPC__; } catch (e) {}
    window.same = window.__ORLIM_SHELL__ === keep;`);
  assert.equal(p.run("same"), true);
  assert.equal(p.run("typeof window.__ORLIM_SHELL_IPC__.invoke"), "function");
  assert.equal(p.run("window.__ORLIM_SHELL__.core.invoke.length"), 2);
});

test("without the shell's message handler nothing is defined", () => {
  const p = page({ withHandler: false });
  assert.equal(p.run("typeof window.__ORLIM_SHELL__"), "undefined");
  assert.equal(p.run("typeof window.__ORLIM_SHELL_IPC__"), "undefined");
});

test("events: listen, delivery to the page's handlers, unlisten and emit", async () => {
  const p = page();
  p.run(`window.got = []; window.unlistenA = null;
    window.__ORLIM_SHELL__.event.listen("tick", (e) => got.push(["a", e])).then((u) => { unlistenA = u; });
    window.__ORLIM_SHELL__.event.listen("tick", () => { throw new Error("listener fails"); });
    window.__ORLIM_SHELL__.event.listen("tock", (e) => got.push(["c", e]));`);
  assert.deepEqual(p.posted(), [
    { k: KEY, o: "https://app.orlim.example", c: "plugin:event|listen", p: { event: "tick", handler: 1 } },
    { k: KEY, o: "https://app.orlim.example", c: "plugin:event|listen", p: { event: "tick", handler: 2 } },
    { k: KEY, o: "https://app.orlim.example", c: "plugin:event|listen", p: { event: "tock", handler: 3 } },
  ]);
  for (let i = 0; i < 3; i++) p.reply(i, `{"v":${i + 1}}`);
  await flush();

  p.run(`window.__ORLIM_SHELL_IPC__.deliver(JSON.stringify({ event: "tick", payload: { n: 1 }, ids: [1, 2, 3] }))`);
  assert.deepEqual(JSON.parse(JSON.stringify(p.run("got"))), [["a", { event: "tick", payload: { n: 1 }, id: 1 }]]);

  p.run("unlistenA()");
  assert.deepEqual(p.posted()[3], { k: KEY, o: "https://app.orlim.example", c: "plugin:event|unlisten", p: { event: "tick", eventId: 1 } });
  p.run(`window.__ORLIM_SHELL_IPC__.deliver(JSON.stringify({ event: "tick", payload: 2, ids: [1] }))`);
  assert.equal(p.run("got.length"), 1);

  p.run(`window.__ORLIM_SHELL__.event.emit("tock", [1])`);
  assert.deepEqual(p.posted()[4], { k: KEY, o: "https://app.orlim.example", c: "plugin:event|emit", p: { event: "tock", payload: [1] } });
});

test("a refused listen leaves no handler behind and rejects with the text", async () => {
  const p = page();
  p.run(`window.got = []; window.err = null;
    window.__ORLIM_SHELL__.event.listen("x", (e) => got.push(e)).catch((e) => { err = e; });`);
  p.reply(0, '{"e":"Command plugin:event|listen not allowed by ACL"}');
  await flush();
  assert.equal(p.run("err"), "Command plugin:event|listen not allowed by ACL");
  p.run(`window.__ORLIM_SHELL_IPC__.deliver(JSON.stringify({ event: "x", payload: 1, ids: [1] }))`);
  assert.equal(p.run("got.length"), 0);
});
