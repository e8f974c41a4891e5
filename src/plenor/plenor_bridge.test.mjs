// The installer bridge against a fake page: node --test plenor/plenor_bridge.test.mjs
import { test } from "node:test";
import assert from "node:assert/strict";
import { makePage, pieceStream, bytes, split, settle, until } from "../main/bridge/tests/fake_page.mjs";

const PAGE = "https://app.orlim.test/app/plenor-desktop";
const PKG = "https://dl.orlim.test/files/Tool.AppImage";
const SIG = bytes(64, 99);
const SIG_B64 = Buffer.from(SIG).toString("base64");
const FINAL = ["installed", "failed", "cancelled"];
const MiB = 1 << 20;

// A route answering `data` in pieces; the body errors when the request is aborted.
function served(data, { status = 200, headers = {}, piece = 64 * 1024, onPull } = {}) {
  return (init) =>
    new Response(pieceStream(split(data, piece), { signal: init.signal, onPull }), { status, headers });
}
const signature = () => new Response(SIG);

function installerPage(options = {}) {
  const page = makePage({
    href: PAGE,
    ...options,
    routes: { [PKG]: served(bytes(1000)), [PKG + ".sig"]: signature, ...(options.routes ?? {}) },
    answers: {
      orlim_plenor_install: () => ({ exit: 0, path: "/home/u/Applications/Tool.AppImage" }),
      ...(options.answers ?? {}),
    },
  });
  page.load("plenor_bridge.js");
  return page;
}

const send = (page, fields, from) => page.message({ orlimPlenor: 1, ...fields }, from ? { source: from } : undefined);
const install = (page, fields) => send(page, { op: "install", key: "tool", url: PKG, ...fields });
const stateReplies = (page, key = "tool") => page.replies("state").filter((r) => r.key === key);
const states = (page, key) => stateReplies(page, key).map((r) => r.state);
const finished = (page, key = "tool") => until(() => stateReplies(page, key).some((r) => FINAL.includes(r.state)));
const decoded = (page) => Buffer.concat(page.commands("orlim_plenor_chunk").map((c) => Buffer.from(c.args.data, "base64")));

test("a signed package goes through every state and is installed", async () => {
  const data = bytes(300_000);
  const page = installerPage({ routes: { [PKG]: served(data, { headers: { "Content-Length": "300000" } }) } });
  install(page, { size: 300_000, kind: "appimage" });
  await finished(page);
  assert.deepEqual(page.replies(), [
    { orlimPlenorReply: 1, op: "hello", ok: true },
    { orlimPlenorReply: 1, op: "state", key: "tool", state: "downloading" },
    { orlimPlenorReply: 1, op: "progress", key: "tool", received: 300_000, total: 300_000, rate: 0 },
    { orlimPlenorReply: 1, op: "state", key: "tool", state: "verifying" },
    { orlimPlenorReply: 1, op: "state", key: "tool", state: "installing" },
    { orlimPlenorReply: 1, op: "state", key: "tool", state: "installed", path: "/home/u/Applications/Tool.AppImage" },
  ]);
  // Field order is part of the protocol, not only the fields.
  assert.deepEqual(Object.keys(page.replies("state").at(-1)), ["orlimPlenorReply", "op", "key", "state", "path"]);
  assert.deepEqual(Object.keys(page.replies("progress")[0]), ["orlimPlenorReply", "op", "key", "received", "total", "rate"]);
  assert.ok(page.posted.every((p) => p.targetOrigin === "https://app.orlim.test"));
  assert.deepEqual(page.calls.map((c) => c.cmd), ["orlim_plenor_begin", "orlim_plenor_chunk", "orlim_plenor_install"]);
  assert.deepEqual(page.commands("orlim_plenor_begin")[0].args, { filename: "Tool.AppImage", total: 300_000 });
  assert.deepEqual(page.commands("orlim_plenor_install")[0].args, { kind: "appimage", signature: SIG_B64 });
  assert.deepEqual(decoded(page), Buffer.from(data));
  assert.deepEqual(page.fetches.map((f) => [f.url, f.init.credentials]), [[PKG, "include"], [PKG + ".sig", "include"]]);
});

test("which addresses may be installed", async (t) => {
  const rows = [
    { name: "another domain", url: "https://example.com/Tool.AppImage", ok: false },
    { name: "plain http", url: "http://dl.orlim.test/Tool.AppImage", ok: false },
    { name: "a port", url: "https://dl.orlim.test:8443/Tool.AppImage", ok: false },
    { name: "user information", url: "https://u@dl.orlim.test/Tool.AppImage", ok: false },
    { name: "a look-alike domain", url: "https://evilorlim.test/Tool.AppImage", ok: false },
    { name: "the domain as a prefix", url: "https://orlim.test.example.com/Tool.AppImage", ok: false },
    { name: "not an address", url: "javascript:alert(1)", ok: false },
    { name: "the platform domain itself", url: "https://orlim.test/Tool.AppImage", ok: true },
    { name: "a deeper host in capitals", url: "HTTPS://A.DL.ORLIM.TEST/Tool.AppImage", ok: true, fetched: "https://a.dl.orlim.test/Tool.AppImage" },
    { name: "a path on the installer's own host", url: "/files/Tool.AppImage", ok: true, fetched: "https://app.orlim.test/files/Tool.AppImage" },
    { name: "a path relative to the page", url: "Tool.AppImage", ok: true, fetched: "https://app.orlim.test/app/Tool.AppImage" },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const fetched = row.fetched ?? row.url;
      const page = installerPage({ routes: { [fetched]: served(bytes(10)) } });
      install(page, { url: row.url });
      await finished(page);
      if (row.ok) {
        assert.equal(page.fetches[0].url, fetched);
        assert.deepEqual(states(page), ["downloading", "verifying", "installing", "installed"]);
      } else {
        assert.deepEqual(page.replies("state"), [
          { orlimPlenorReply: 1, op: "state", key: "tool", state: "failed", reason: "not a Orlim address" },
        ]);
        assert.deepEqual(page.fetches, []);
        assert.deepEqual(page.calls, [], "no cancel command either");
      }
    });
  }
});

test("the file name comes from the address's last path segment", async (t) => {
  const rows = [
    ["a plain name", "https://dl.orlim.test/files/Tool.AppImage", "Tool.AppImage"],
    ["percent-decoded", "https://dl.orlim.test/files/My%20Tool%20(2).AppImage", "My Tool (2).AppImage"],
    ["a query is cut off", "https://dl.orlim.test/files/tool.deb?v=2&x=/y", "tool.deb"],
    ["a fragment is cut off", "https://dl.orlim.test/files/tool.deb#latest", "tool.deb"],
    ["an address ending in / names the key", "https://dl.orlim.test/files/", "tool.exe"],
    ["the bare host names the key", "https://dl.orlim.test", "tool.exe"],
  ];
  for (const [name, url, filename] of rows) {
    await t.test(name, async () => {
      const page = installerPage({ routes: { [new URL(url).href]: served(bytes(10)) } });
      install(page, { url });
      await finished(page);
      assert.equal(page.commands("orlim_plenor_begin")[0].args.filename, filename);
    });
  }
});

test("a failed download ends the job and empties the shell's upload", async (t) => {
  const rows = [
    { name: "status 404", route: () => new Response("gone", { status: 404 }), reason: "download 404" },
    { name: "status 500", route: () => new Response("oops", { status: 500 }), reason: "download 500" },
    { name: "no body", route: () => new Response(null, { status: 204 }), reason: "download 204" },
    { name: "a network error", route: () => Promise.reject(new TypeError("Load failed")), reason: "Load failed" },
    { name: "begin refused", route: served(bytes(10)), answers: { orlim_plenor_begin: () => Promise.reject("bad installer name") }, reason: "bad installer name" },
    { name: "a chunk refused", route: served(bytes(10)), answers: { orlim_plenor_chunk: () => Promise.reject("no upload in progress") }, reason: "no upload in progress" },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const page = installerPage({ routes: { [PKG]: row.route }, answers: row.answers });
      install(page);
      await finished(page);
      assert.deepEqual(stateReplies(page).at(-1), {
        orlimPlenorReply: 1, op: "state", key: "tool", state: "failed", reason: row.reason,
      });
      assert.equal(states(page)[0], "downloading");
      assert.equal(page.commands("orlim_plenor_cancel").length, 1);
      assert.equal(page.commands("orlim_plenor_install").length, 0);
    });
  }
});

test("what total the page and the shell are told", async (t) => {
  const data = bytes(3000);
  const rows = [
    { name: "Content-Length given", headers: { "Content-Length": "3000" }, total: 3000, begin: 3000 },
    { name: "no Content-Length, no size", headers: {}, total: 0, begin: null, final: 3000 },
    { name: "no Content-Length, a catalogue size", headers: {}, size: 3100, total: 3100, begin: 3100 },
    { name: "Content-Length 0 falls back to the size", headers: { "Content-Length": "0" }, size: 3000, total: 3000, begin: 3000 },
    // The length of an encoded body counts the bytes on the wire, not the ones read.
    { name: "Content-Encoding makes the length unusable", headers: { "Content-Encoding": "gzip", "Content-Length": "1200" }, total: 0, begin: null, final: 3000 },
    { name: "Content-Encoding with a size", headers: { "Content-Encoding": "br", "Content-Length": "1200" }, size: 3000, total: 3000, begin: 3000 },
    { name: "identity encoding keeps the length", headers: { "Content-Encoding": "identity", "Content-Length": "3000" }, total: 3000, begin: 3000 },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const page = installerPage({
        routes: {
          [PKG]: served(data, {
            headers: row.headers,
            piece: 1000,
            onPull: () => void (page.clock.now += 600),
          }),
        },
      });
      install(page, { size: row.size });
      await finished(page);
      assert.equal(page.commands("orlim_plenor_begin")[0].args.total, row.begin);
      const progress = page.replies("progress");
      assert.ok(progress.length >= 2);
      for (const p of progress.slice(0, -1)) assert.equal(p.total, row.total);
      assert.equal(progress.at(-1).total, row.final ?? row.total);
      assert.equal(progress.at(-1).received, 3000);
      assert.equal(states(page).at(-1), "installed");
    });
  }
});

test("the catalogue size may differ from the bytes received by 4096 at most", async (t) => {
  const rows = [
    ["4096 fewer in the catalogue", 20_000 - 4096, "installed"],
    ["4096 more in the catalogue", 20_000 + 4096, "installed"],
    ["4097 more in the catalogue", 20_000 + 4097, "failed"],
    ["4097 fewer in the catalogue", 20_000 - 4097, "failed"],
  ];
  for (const [name, size, end] of rows) {
    await t.test(name, async () => {
      const page = installerPage({ routes: { [PKG]: served(bytes(20_000)) } });
      install(page, { size });
      await finished(page);
      const last = stateReplies(page).at(-1);
      assert.equal(last.state, end);
      if (end === "failed") {
        assert.equal(last.reason, "size differs from the catalogue");
        assert.deepEqual(states(page), ["downloading", "verifying", "failed"]);
        assert.equal(page.commands("orlim_plenor_cancel").length, 1);
      }
    });
  }
});

test("5 MiB in 64 KiB pieces reach the shell as three ordered chunks, one at a time", async () => {
  const data = bytes(5 * MiB, 7);
  let inFlight = 0;
  let readsDuringChunk = 0;
  const page = installerPage({
    routes: {
      [PKG]: served(data, { piece: 64 * 1024, onPull: () => void (inFlight && readsDuringChunk++) }),
    },
    answers: {
      orlim_plenor_chunk: async () => {
        inFlight++;
        assert.equal(inFlight, 1, "one chunk command in flight");
        await settle(5);
        inFlight--;
        return null;
      },
    },
  });
  install(page, { size: 5 * MiB });
  await finished(page);
  assert.equal(states(page).at(-1), "installed");
  const sizes = page.commands("orlim_plenor_chunk").map((c) => Buffer.from(c.args.data, "base64").length);
  assert.deepEqual(sizes, [2 * MiB, 2 * MiB, MiB]);
  assert.ok(decoded(page).equals(Buffer.from(data)), "the decoded chunks join to the input");
  assert.equal(readsDuringChunk, 0, "reading pauses while a chunk is handed over");
});

test("progress is reported at most every 500 ms with the rate since the last report", async () => {
  let page;
  const data = bytes(10_000);
  page = installerPage({
    routes: { [PKG]: served(data, { piece: 1000, onPull: () => void (page.clock.now += 200) }) },
  });
  install(page);
  await finished(page);
  const progress = page.replies("progress").map(({ received, total, rate }) => [received, total, rate]);
  // One piece per 200 ms: a report once 500 ms have passed, i.e. every third piece.
  assert.deepEqual(progress, [
    [3000, 0, 3000 * 1000 / 600],
    [6000, 0, 3000 * 1000 / 600],
    [9000, 0, 3000 * 1000 / 600],
    [10_000, 10_000, 0],
  ]);
});

test("cancel in the middle of a stream", async (t) => {
  const rows = [
    { name: "the aborted download ends the read", abort: true, reason: "The operation was aborted." },
    { name: "without an abort controller the next read sees the mark", abort: false, reason: "cancelled" },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      let page;
      const data = bytes(3 * MiB);
      page = installerPage({
        abort: row.abort,
        routes: {
          [PKG]: served(data, {
            onPull: (i) => {
              if (i === 20) send(page, { op: "cancel", key: "tool" });
            },
          }),
        },
      });
      install(page);
      await finished(page);
      assert.deepEqual(stateReplies(page).at(-1), {
        orlimPlenorReply: 1, op: "state", key: "tool", state: "cancelled", reason: row.reason,
      });
      assert.deepEqual(states(page), ["downloading", "cancelled"]);
      assert.equal(page.commands("orlim_plenor_cancel").length, 1);
      assert.equal(page.commands("orlim_plenor_install").length, 0);
      assert.equal(page.commands("orlim_plenor_chunk").length, 0, "the 2 MiB mark was not reached");
    });
  }
});

test("a cancel for a key without a job is ignored, and one during the install does not stop it", async () => {
  let page;
  page = installerPage({
    answers: {
      orlim_plenor_install: () => {
        send(page, { op: "cancel", key: "tool" });
        return { exit: 0, path: "/p" };
      },
    },
  });
  send(page, { op: "cancel", key: "nothing" });
  install(page);
  await finished(page);
  assert.deepEqual(states(page), ["downloading", "verifying", "installing", "installed"]);
  assert.equal(page.commands("orlim_plenor_cancel").length, 0);
});

test("the install command's answer decides the end", async (t) => {
  const rows = [
    { name: "exit 0 with a path", answer: { exit: 0, path: "/home/u/Applications/Tool.AppImage" }, end: { state: "installed", path: "/home/u/Applications/Tool.AppImage" } },
    { name: "exit 0 without a path", answer: { exit: 0 }, end: { state: "installed", path: "" } },
    { name: "exit 100", answer: { exit: 100 }, end: { state: "failed", reason: "installer exit 100" } },
    { name: "exit null", answer: { exit: null }, end: { state: "failed", reason: "installer exit null" } },
    { name: "exit \"0\" is not exactly 0", answer: { exit: "0" }, end: { state: "failed", reason: "installer exit 0" } },
    { name: "no answer", answer: null, end: { state: "failed", reason: "installer exit ?" } },
    { name: "an invalid signature", answer: () => Promise.reject("package signature invalid"), end: { state: "failed", reason: "package signature invalid" }, cancel: 1 },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const answer = typeof row.answer === "function" ? row.answer : () => row.answer;
      const page = installerPage({ answers: { orlim_plenor_install: answer } });
      install(page);
      await finished(page);
      assert.deepEqual(stateReplies(page).at(-1), { orlimPlenorReply: 1, op: "state", key: "tool", ...row.end });
      assert.equal(page.commands("orlim_plenor_cancel").length, row.cancel ?? 0);
    });
  }
});

test("the signature is fetched beside the package", async (t) => {
  const rows = [
    { name: "before the query", url: PKG + "?v=2", sig: "https://dl.orlim.test/files/Tool.AppImage.sig?v=2" },
    { name: "without the fragment", url: PKG + "#x", sig: PKG + ".sig" },
    { name: "beside a relative address", url: "/files/a.deb", sig: "https://app.orlim.test/files/a.deb.sig" },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const pkg = new URL(row.url, PAGE).href;
      const page = installerPage({ routes: { [pkg]: served(bytes(10)), [row.sig]: signature } });
      install(page, { url: row.url });
      await finished(page);
      assert.equal(page.fetches[1].url, row.sig);
      assert.equal(page.fetches[1].init.credentials, "include");
      assert.equal(page.commands("orlim_plenor_install")[0].args.signature, SIG_B64);
    });
  }
});

test("without a signature file the install command gives its own answer", async (t) => {
  const rows = [
    { name: "the .sig is missing", route: () => new Response("not found", { status: 404 }) },
    { name: "the .sig is empty", route: () => new Response(new Uint8Array(0)) },
    { name: "the .sig cannot be fetched", route: () => Promise.reject(new TypeError("Load failed")) },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const page = installerPage({
        routes: { [PKG + ".sig"]: row.route },
        answers: {
          orlim_plenor_install: (args) => ("signature" in args ? { exit: 0 } : Promise.reject("package signature missing")),
        },
      });
      install(page, { kind: "appimage" });
      await finished(page);
      assert.deepEqual(page.commands("orlim_plenor_install")[0].args, { kind: "appimage" });
      assert.deepEqual(stateReplies(page).at(-1), {
        orlimPlenorReply: 1, op: "state", key: "tool", state: "failed", reason: "package signature missing",
      });
      assert.deepEqual(states(page), ["downloading", "verifying", "installing", "failed"]);
      assert.equal(page.commands("orlim_plenor_cancel").length, 1);
    });
  }
});

test("the install kind is passed as text, or null when missing or empty", async (t) => {
  for (const [name, kind, want] of [["given", "deb", "deb"], ["missing", undefined, null], ["empty", "", null]]) {
    await t.test(name, async () => {
      const page = installerPage();
      install(page, { kind });
      await finished(page);
      assert.equal(page.commands("orlim_plenor_install")[0].args.kind, want);
    });
  }
});

test("two overlapping install jobs run one after another into separate uploads", async () => {
  const OTHER = "https://dl.orlim.test/files/other.deb";
  const first = bytes(3 * MiB, 1);
  const second = bytes(100_000, 2);
  const page = installerPage({
    routes: { [PKG]: served(first), [OTHER]: served(second), [OTHER + ".sig"]: signature },
  });
  install(page, { key: "a" });
  install(page, { key: "b", url: OTHER });
  await finished(page, "a");
  await finished(page, "b");
  assert.deepEqual(
    page.calls.map((c) => c.cmd),
    ["orlim_plenor_begin", "orlim_plenor_chunk", "orlim_plenor_chunk", "orlim_plenor_install",
      "orlim_plenor_begin", "orlim_plenor_chunk", "orlim_plenor_install"],
  );
  const chunks = page.commands("orlim_plenor_chunk").map((c) => Buffer.from(c.args.data, "base64"));
  assert.ok(Buffer.concat(chunks.slice(0, 2)).equals(Buffer.from(first)));
  assert.ok(chunks[2].equals(Buffer.from(second)));
  const order = page.replies("state").map((r) => r.key + ":" + r.state);
  assert.deepEqual(order, [
    "a:downloading", "a:verifying", "a:installing", "a:installed",
    "b:downloading", "b:verifying", "b:installing", "b:installed",
  ]);
});

test("cancelling a queued job removes it without touching the running one", async () => {
  const OTHER = "https://dl.orlim.test/files/other.deb";
  const page = installerPage({ routes: { [OTHER]: served(bytes(10)) } });
  install(page, { key: "a" });
  install(page, { key: "b", url: OTHER });
  send(page, { op: "cancel", key: "b" });
  await finished(page, "a");
  await settle();
  assert.deepEqual(stateReplies(page, "b"), [
    { orlimPlenorReply: 1, op: "state", key: "b", state: "cancelled", reason: "cancelled" },
  ]);
  assert.deepEqual(states(page, "a"), ["downloading", "verifying", "installing", "installed"]);
  assert.ok(!page.fetches.some((f) => f.url.startsWith(OTHER)), "the queued job never downloads");
  assert.equal(page.commands("orlim_plenor_cancel").length, 0, "the running upload is not emptied");
});

test("a finishing older job leaves a newer job with the same key cancellable", async () => {
  const NEWER = "https://dl.orlim.test/files/newer.deb";
  const page = installerPage({
    // The newer download never ends on its own; only a cancel can stop it.
    routes: { [NEWER]: served(bytes(10), { onPull: () => new Promise(() => {}) }) },
  });
  install(page, { key: "k" });
  install(page, { key: "k", url: NEWER });
  await until(() => page.fetches.some((f) => f.url === NEWER));
  assert.equal(stateReplies(page, "k").filter((r) => r.state === "installed").length, 1, "the older job ended");
  send(page, { op: "cancel", key: "k" });
  await until(() => stateReplies(page, "k").some((r) => r.state === "cancelled"));
  assert.deepEqual(stateReplies(page, "k").at(-1), {
    orlimPlenorReply: 1, op: "state", key: "k", state: "cancelled", reason: "The operation was aborted.",
  });
});

test("installed and launch requests always get their reply", async (t) => {
  const apps = [{ name: "Tool", path: "/home/u/Applications/Tool.AppImage" }];
  const rows = [
    { name: "installed list", msg: { op: "installed", id: 3 }, answers: { orlim_plenor_installed: () => apps }, reply: { op: "installed", id: 3, apps } },
    { name: "installed answering nothing", msg: { op: "installed", id: "x" }, answers: {}, reply: { op: "installed", id: "x", apps: [] } },
    { name: "installed failing", msg: { op: "installed", id: 4 }, answers: { orlim_plenor_installed: () => Promise.reject("boom") }, reply: { op: "installed", id: 4, apps: [] } },
    { name: "launch started", msg: { op: "launch", id: 5, path: "/p/Tool.AppImage" }, answers: {}, reply: { op: "launched", id: 5 }, path: "/p/Tool.AppImage" },
    { name: "launch refused", msg: { op: "launch", id: 6, path: "/etc/passwd" }, answers: { orlim_plenor_launch: () => Promise.reject("not an installed program") }, reply: { op: "launched", id: 6, error: "not an installed program" }, path: "/etc/passwd" },
    { name: "launch without a path", msg: { op: "launch", id: 7 }, answers: {}, reply: { op: "launched", id: 7 }, path: "" },
    { name: "launch with a number path", msg: { op: "launch", id: 8, path: 12 }, answers: {}, reply: { op: "launched", id: 8 }, path: "12" },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const page = installerPage({ answers: row.answers });
      send(page, row.msg);
      await settle();
      assert.deepEqual(page.replies().slice(1), [{ orlimPlenorReply: 1, ...row.reply }]);
      assert.deepEqual(Object.keys(page.replies().at(-1)), ["orlimPlenorReply", ...Object.keys(row.reply)]);
      if ("path" in row) assert.deepEqual(page.commands("orlim_plenor_launch")[0].args, { path: row.path });
    });
  }
});

test("hello is posted at install and to every hello request", async () => {
  const page = installerPage();
  send(page, { op: "hello" });
  send(page, { op: "hello" });
  const hello = { orlimPlenorReply: 1, op: "hello", ok: true };
  assert.deepEqual(page.replies(), [hello, hello, hello]);
});

test("messages that are not installer requests are ignored", async (t) => {
  const rows = [
    ["orlimPlenor as text", { orlimPlenor: "1", op: "hello" }, undefined],
    ["orlimPlenor 2", { orlimPlenor: 2, op: "hello" }, undefined],
    ["posted from an iframe", { orlimPlenor: 1, op: "hello" }, { postMessage() {} }],
    ["no data", null, undefined],
    ["an unknown op", { orlimPlenor: 1, op: "uninstall", path: "/" }, undefined],
    ["a reply of the bridge itself", { orlimPlenorReply: 1, op: "hello", ok: true }, undefined],
  ];
  for (const [name, data, source] of rows) {
    await t.test(name, async () => {
      const page = installerPage();
      page.message(data, source ? { source } : undefined);
      await settle();
      assert.equal(page.posted.length, 1, "only the install hello");
      assert.deepEqual(page.calls, []);
    });
  }
});

test("where the bridge is active", async (t) => {
  const rows = [
    { name: "the installer page", href: PAGE, active: true },
    { name: "below the installer page", href: PAGE + "/store?x=1", active: true },
    { name: "only the same letters", href: PAGE + "x", active: false },
    { name: "another panel", href: "https://app.orlim.test/app/remote-sensing", active: false },
    { name: "no framework object", href: PAGE, shell: "none", active: false },
    { name: "the internal IPC object alone", href: PAGE, shell: "ipc", active: true },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      const page = makePage({ href: row.href, shell: row.shell });
      page.load("plenor_bridge.js");
      assert.equal(page.listeners.length, row.active ? 1 : 0);
      assert.equal(page.replies("hello").length, row.active ? 1 : 0);
    });
  }
});

test("commands go to the internal IPC object when the global API object is absent", async () => {
  const page = installerPage({ shell: "ipc" });
  install(page);
  await finished(page);
  assert.equal(states(page).at(-1), "installed");
  assert.deepEqual(page.calls.map((c) => c.cmd), ["orlim_plenor_begin", "orlim_plenor_chunk", "orlim_plenor_install"]);
});

test("an IPC object without invoke fails the job with no shell", async () => {
  const page = makePage({ href: PAGE, shell: "none", routes: { [PKG]: served(bytes(10)) } });
  page.window.__ORLIM_SHELL_IPC__ = {};
  page.load("plenor_bridge.js");
  install(page);
  await finished(page);
  assert.deepEqual(stateReplies(page).at(-1), {
    orlimPlenorReply: 1, op: "state", key: "tool", state: "failed", reason: "no shell",
  });
});

test("the script injected twice into one document answers once", async () => {
  const page = installerPage();
  page.load("plenor_bridge.js");
  assert.equal(page.listeners.length, 1);
  install(page);
  await finished(page);
  assert.equal(page.replies("hello").length, 1);
  assert.equal(page.commands("orlim_plenor_begin").length, 1);
});
