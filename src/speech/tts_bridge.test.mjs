// The speech bridge against a fake page: node --test speech/tts_bridge.test.mjs
import { test } from "node:test";
import assert from "node:assert/strict";
import { makePage, makeFrame, settle } from "../main/bridge/tests/fake_page.mjs";

const PAGE = "https://app.orlim.test/app/remote-sensing";

function speechPage(options = {}) {
  const available = options.available ?? true;
  const page = makePage({
    href: PAGE,
    ...options,
    answers: {
      tts_available: typeof available === "function" ? available : () => available,
      ...(options.answers ?? {}),
    },
  });
  page.load("tts_bridge.js");
  return page;
}

test("install sets both globals and one message listener", () => {
  const page = speechPage();
  assert.equal(page.window.__ORLIM_DESKTOP_BRIDGE_INSTALLED__, true);
  assert.equal(page.window.__ORLIM_DESKTOP__, true);
  assert.deepEqual(page.listeners.map((l) => l.type), ["message"]);
});

test("speak messages are clamped and sent as text, lang and rate", async (t) => {
  const rows = [
    { name: "450 characters keep the first 400, trimmed", msg: { text: "  " + "x".repeat(396) + "YZ" + "!".repeat(50) }, text: "x".repeat(396) + "YZ" },
    { name: "white space at the cut is trimmed after cutting", msg: { text: "x".repeat(398) + "  tail" }, text: "x".repeat(398) },
    { name: "the cut counts UTF-16 code units", msg: { text: "x".repeat(399) + "\u{1F600}" }, text: "x".repeat(399) + "\uD83D" },
    { name: "surrounding white space is trimmed", msg: { text: "\n salam \t" }, text: "salam" },
    { name: "no lang sends fa-IR", msg: { text: "a" }, lang: "fa-IR" },
    { name: "empty lang is sent as is", msg: { text: "a", lang: "" }, lang: "" },
    { name: "a non-string lang sends fa-IR", msg: { text: "a", lang: 7 }, lang: "fa-IR" },
    { name: "rate 2 is kept", msg: { text: "a", rate: 2 }, rate: 2 },
    { name: "rate 0.5 is kept", msg: { text: "a", rate: 0.5 }, rate: 0.5 },
    { name: "rate 2.5 becomes 1.0", msg: { text: "a", rate: 2.5 }, rate: 1.0 },
    { name: "rate 0 becomes 1.0", msg: { text: "a", rate: 0 }, rate: 1.0 },
    { name: "rate -1 becomes 1.0", msg: { text: "a", rate: -1 }, rate: 1.0 },
    { name: "rate \"1.5\" becomes 1.0", msg: { text: "a", rate: "1.5" }, rate: 1.0 },
    { name: "rate NaN becomes 1.0", msg: { text: "a", rate: NaN }, rate: 1.0 },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const page = speechPage();
      page.message({ type: "orlim.tts.speak", ...row.msg });
      await settle();
      const sent = page.commands("tts_speak");
      assert.equal(sent.length, 1);
      const args = sent[0].args;
      assert.deepEqual(Object.keys(args), ["text", "lang", "rate"]);
      if ("text" in row) assert.equal(args.text, row.text);
      if ("lang" in row) assert.equal(args.lang, row.lang);
      if ("rate" in row) assert.equal(args.rate, row.rate);
    });
  }
});

test("a speak message without usable text does nothing, not even a probe", async (t) => {
  for (const [name, text] of [["white space only", " \n\t "], ["empty", ""], ["a number", 42], ["missing", undefined]]) {
    await t.test(name, async () => {
      const page = speechPage();
      page.message({ type: "orlim.tts.speak", text });
      await settle();
      assert.deepEqual(page.calls, []);
    });
  }
});

test("stop is sent only once native speech is known to exist", async () => {
  const page = speechPage();
  page.message({ type: "orlim.tts.stop" });
  await settle();
  assert.deepEqual(page.calls, [], "a stop before any probe invokes nothing");
  page.message({ type: "orlim.tts.ping" });
  await settle();
  page.message({ type: "orlim.tts.stop" });
  await settle();
  assert.deepEqual(page.calls.map((c) => c.cmd), ["tts_available", "tts_stop"]);
});

test("whose messages are heard", async (t) => {
  const rows = [
    { name: "own origin", origin: "https://app.orlim.test", heard: true },
    { name: "another host of the platform domain", origin: "https://gelmo.orlim.test", heard: true },
    { name: "the platform domain itself, other scheme and port", origin: "http://orlim.test:8080", heard: true },
    { name: "a deeper subdomain", origin: "https://a.b.orlim.test", heard: true },
    { name: "localhost with a port", origin: "http://localhost:3000", heard: true },
    { name: "127.0.0.1", origin: "http://127.0.0.1", heard: true },
    { name: "an outside host", origin: "https://example.com", heard: false },
    { name: "a look-alike ending in the domain's letters", origin: "https://evilorlim.test", heard: false },
    { name: "the domain as a prefix of another host", origin: "https://orlim.test.evil.example", heard: false },
    { name: "another loopback address", origin: "http://127.0.0.2", heard: false },
    { name: "an opaque origin", origin: "null", heard: false },
    { name: "not an address", origin: "", heard: false },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const page = speechPage();
      const frame = makeFrame();
      page.message({ type: "orlim.tts.ping" }, { origin: row.origin, source: frame });
      await settle();
      if (row.heard) {
        assert.deepEqual(frame.got, [{ data: { type: "orlim.tts.pong" }, targetOrigin: row.origin }]);
      } else {
        assert.deepEqual(frame.got, []);
        assert.deepEqual(page.calls, [], "an unheard message starts no probe");
      }
    });
  }
});

test("a pong goes to the page's own window when the event has no source", async () => {
  const page = speechPage();
  page.message({ type: "orlim.tts.ping" }, { origin: "https://app.orlim.test", source: null });
  await settle();
  assert.deepEqual(page.posted, [{ data: { type: "orlim.tts.pong" }, targetOrigin: "https://app.orlim.test" }]);
});

test("a ping from an opaque origin in an opaque page is answered to any origin", async () => {
  const page = speechPage({ href: "about:blank", origin: "null" });
  const frame = makeFrame();
  page.message({ type: "orlim.tts.ping" }, { origin: "null", source: frame });
  await settle();
  assert.deepEqual(frame.got, [{ data: { type: "orlim.tts.pong" }, targetOrigin: "*" }]);
});

test("no native speech: no pong, ever, and one probe at most", async (t) => {
  const rows = [
    { name: "the framework refuses tts_available", available: () => Promise.reject("tts_available not allowed on window 'other'"), probes: 1 },
    { name: "tts_available answers false", available: false, probes: 1 },
    { name: "tts_available answers null", available: () => null, probes: 1 },
    { name: "no global API object", shell: "ipc", probes: 0 },
    { name: "core.invoke throws", shell: { core: { invoke() { throw new Error("gone"); } } }, probes: 0 },
    { name: "core.invoke returns no promise", shell: { core: { invoke: () => true } }, probes: 0 },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const page = speechPage(row);
      const frame = makeFrame();
      for (let i = 0; i < 3; i++) {
        page.message({ type: "orlim.tts.ping" }, { source: frame });
        await settle();
      }
      page.message({ type: "orlim.tts.speak", text: "salam" });
      await settle();
      assert.deepEqual(frame.got, []);
      assert.equal(page.commands("tts_available").length, row.probes);
      assert.equal(page.commands("tts_speak").length, 0);
    });
  }
});

test("a second ping after a successful probe is answered from the cache", async () => {
  const page = speechPage();
  const frame = makeFrame();
  page.message({ type: "orlim.tts.ping" }, { source: frame });
  await settle();
  page.message({ type: "orlim.tts.ping" }, { source: frame });
  await settle();
  assert.equal(frame.got.length, 2);
  assert.equal(page.commands("tts_available").length, 1);
});

test("probe race: messages handled while the first probe waits act as if there were no speech", async () => {
  let answer;
  const page = speechPage({ available: () => new Promise((r) => (answer = r)) });
  const frame = makeFrame();
  page.message({ type: "orlim.tts.ping" }, { source: frame });
  page.message({ type: "orlim.tts.ping" }, { source: frame });
  page.message({ type: "orlim.tts.speak", text: "early" });
  await settle();
  answer(true);
  await settle();
  assert.equal(frame.got.length, 1, "only the first ping is answered");
  assert.equal(page.commands("tts_available").length, 1);
  assert.equal(page.commands("tts_speak").length, 0, "the early speak is dropped");
  page.message({ type: "orlim.tts.speak", text: "late" });
  await settle();
  assert.deepEqual(page.commands("tts_speak").map((c) => c.args.text), ["late"]);
});

test("the script injected twice into one document answers once", async () => {
  const page = speechPage();
  page.load("tts_bridge.js");
  assert.equal(page.listeners.length, 1);
  const frame = makeFrame();
  page.message({ type: "orlim.tts.ping" }, { source: frame });
  await settle();
  assert.equal(frame.got.length, 1);
});

test("messages outside the protocol are ignored", async (t) => {
  const rows = [
    ["the bridge's own pong", { type: "orlim.tts.pong" }],
    ["an unknown type with the prefix", { type: "orlim.tts.volume" }],
    ["the prefix in another case", { type: "Orlim.tts.ping" }],
    ["a prefix without its dot", { type: "orlim.ttsping" }],
    ["a non-string type", { type: 5 }],
    ["null data", null],
    ["string data", "orlim.tts.ping"],
  ];
  for (const [name, data] of rows) {
    await t.test(name, async () => {
      const page = speechPage();
      const frame = makeFrame();
      assert.doesNotThrow(() => page.message(data, { source: frame }));
      await settle();
      assert.deepEqual(frame.got, []);
      assert.deepEqual(page.calls, []);
    });
  }
});

test("after the probe, speak then stop reach the shell in that order, failures staying inside", async () => {
  const page = speechPage({
    answers: {
      tts_speak: () => Promise.reject("speech-dispatcher missing"),
      tts_stop: () => {
        throw new Error("boom");
      },
    },
  });
  const frame = makeFrame();
  page.message({ type: "orlim.tts.ping" }, { source: frame });
  await settle();
  assert.doesNotThrow(() => {
    page.message({ type: "orlim.tts.speak", text: "a" });
    page.message({ type: "orlim.tts.stop" });
  });
  await settle();
  assert.deepEqual(page.calls.map((c) => c.cmd), ["tts_available", "tts_speak", "tts_stop"]);
});
