// The launcher scope guard against a fake page: node --test src/main/bridge/tests/
import { test } from "node:test";
import assert from "node:assert/strict";
import { makePage, makeStorage } from "./fake_page.mjs";

const HOST = "https://app.orlim.test";
const START = HOST + "/app/remote-sensing?lang=fa";
const KEY = "orlim.scope.bounce";

function guardPage(options = {}) {
  const page = makePage({ panelUrl: START, ...options });
  page.load("launcher_guard.js");
  return page;
}

test("scopeTarget decides where a window goes back to", () => {
  const page = guardPage({ href: START });
  const scopeTarget = page.window.__vxScopeTarget;
  const rows = [
    ["the host's root", START, HOST + "/", "", START],
    ["the root without a slash", START, HOST, "", START],
    ["/index.html", START, HOST + "/index.html", "", START],
    ["/index.htm", START, HOST + "/index.htm", "", START],
    ["/home", START, HOST + "/home", "", START],
    ["/Index.html is no entry path", START, HOST + "/Index.html", "", ""],
    ["/home/ is no entry path", START, HOST + "/home/", "", ""],
    ["the root with a query", START, HOST + "/?tab=2", "", START],
    ["inside the own panel", START, HOST + "/app/remote-sensing/settings", "", ""],
    ["the own panel itself", START, HOST + "/app/remote-sensing", "", ""],
    ["a look-alike panel", START, HOST + "/app/remote-sensingx", "", ""],
    ["a look-alike panel led to by the launcher", START, HOST + "/app/remote-sensingx", HOST + "/", START],
    ["auth and next keep a sign-in address", START, HOST + "/?auth=1&next=/x", "", ""],
    ["an empty share keeps a hand-off", START, HOST + "/?share=", "", ""],
    ["every other sign-in parameter", START, HOST + "/?ticket", "", ""],
    ["orlim_sso", START, HOST + "/home?orlim_sso=abc", "", ""],
    ["a sign-in parameter in the fragment does not count", START, HOST + "/#auth=1", "", START],
    ["another panel led to by the launcher", START, HOST + "/app/other", HOST + "/", START],
    ["another panel led to by /home with a query", START, HOST + "/app/other", HOST + "/home?x=1", START],
    ["another panel with a referrer on another host", START, HOST + "/app/other", "https://gelmo.orlim.test/", ""],
    ["another panel led to by another panel", START, HOST + "/app/other", HOST + "/app/other2", ""],
    ["another panel with a referrer that is not an address", START, HOST + "/app/other", "/", ""],
    ["an API path without referrer", START, HOST + "/api/status", "", ""],
    ["the root of another host", START, "https://gelmo.orlim.test/", "", ""],
    ["the root on another port", START, HOST + ":8443/", "", ""],
    ["the root over plain http", START, "http://app.orlim.test/", "", ""],
    ["a start that is the browser panel", HOST + "/app/browser", HOST + "/", "", ""],
    ["a start inside the browser panel", HOST + "/app/browser/tab", HOST + "/", HOST + "/", ""],
    ["a start at the root", HOST + "/", HOST + "/", "", ""],
    ["a start of /app/ alone", HOST + "/app/", HOST + "/", "", ""],
    ["a start that does not parse", "app/remote-sensing", HOST + "/", "", ""],
    ["a here that does not parse", START, "/", "", ""],
    ["the start comes back normalised", "HTTPS://APP.orlim.test:443/app/remote-sensing", HOST + "/", "", HOST + "/app/remote-sensing"],
  ];
  for (const [name, start, here, referrer, want] of rows) {
    assert.equal(scopeTarget(start, here, referrer), want, name);
  }
  assert.deepEqual(page.navigations, [], "asking navigates nowhere");
});

test("a bounce from the launcher goes back to the start address with the stored counter", async (t) => {
  const now = 1_700_000_000_000;
  const rows = [
    { name: "root, nothing stored", here: HOST + "/", stored: null, go: START, n: 1 },
    { name: "/index.htm", here: HOST + "/index.htm", stored: null, go: START, n: 1 },
    { name: "/home", here: HOST + "/home", stored: null, go: START, n: 1 },
    { name: "second bounce within the window", here: HOST + "/", stored: `{"n":1,"t":${now - 5000}}`, go: START, n: 2 },
    { name: "third bounce", here: HOST + "/", stored: `{"n":2,"t":${now - 14999}}`, go: START, n: 3 },
    { name: "a fourth bounce within 15000 ms stays", here: HOST + "/", stored: `{"n":3,"t":${now - 1000}}`, go: null },
    { name: "a stored count is cut to an integer", here: HOST + "/", stored: `{"n":3.9,"t":${now}}`, go: null },
    { name: "15000 ms after the last bounce the count restarts", here: HOST + "/", stored: `{"n":3,"t":${now - 15000}}`, go: START, n: 1 },
    { name: "an empty object counts 0", here: HOST + "/", stored: "{}", go: START, n: 1 },
    { name: "a string n counts 0", here: HOST + "/", stored: `{"n":"2","t":${now}}`, go: START, n: 1 },
    { name: "a string t counts 0", here: HOST + "/", stored: `{"n":2,"t":"${now}"}`, go: START, n: 1 },
    { name: "stored JSON null counts 0", here: HOST + "/", stored: "null", go: START, n: 1 },
    { name: "another panel led to by the launcher", here: HOST + "/app/other", referrer: HOST + "/", stored: null, go: START, n: 1 },
    { name: "inside the own panel nothing happens", here: HOST + "/app/remote-sensing/x", stored: null, go: null },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      const storage = makeStorage(row.stored === null ? {} : { [KEY]: row.stored });
      const page = makePage({ panelUrl: START, href: row.here, referrer: row.referrer, storage });
      page.clock.now = now;
      page.load("launcher_guard.js");
      assert.deepEqual(page.navigations, row.go ? [row.go] : []);
      if (row.go) {
        assert.equal(storage.map.get(KEY), `{"n":${row.n},"t":${now}}`);
      } else {
        assert.equal(storage.map.get(KEY), row.stored === null ? undefined : row.stored, "nothing written");
      }
    });
  }
});

test("without usable session storage the count rides in the address", async (t) => {
  const rows = [
    { name: "storage unavailable, first bounce", storage: "throws", here: HOST + "/", go: START + "&vxb=1" },
    { name: "storage unavailable, from vxb=1", storage: "throws", here: HOST + "/?vxb=1", go: START + "&vxb=2" },
    { name: "storage unavailable, at vxb=2", storage: "throws", here: HOST + "/?vxb=2", go: null },
    { name: "an empty vxb reads as 0", storage: "throws", here: HOST + "/?x=1&vxb=", go: START + "&vxb=1" },
    { name: "vxb must follow ? or &", storage: "throws", here: HOST + "/?avxb=5", go: START + "&vxb=1" },
    { name: "storage that throws on use", storage: makeStorage({}, { broken: true }), here: HOST + "/", go: START + "&vxb=1" },
    { name: "a refused write", storage: makeStorage({}, { refuseWrites: true }), here: HOST + "/?vxb=1", go: START + "&vxb=2" },
    { name: "a stored counter that is not JSON", storage: makeStorage({ [KEY]: "{n:1" }), here: HOST + "/", go: START + "&vxb=1" },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      const page = makePage({ panelUrl: START, href: row.here, storage: row.storage });
      page.load("launcher_guard.js");
      assert.deepEqual(page.navigations, row.go ? [row.go] : []);
    });
  }
});

test("the address-carried count replaces an earlier vxb and keeps the rest of the start address", () => {
  const start = HOST + "/app/remote-sensing?vxb=7&q=a%2Fb+c&vxb=8#top";
  const page = makePage({ panelUrl: start, href: HOST + "/?vxb=1", storage: "throws" });
  page.load("launcher_guard.js");
  assert.deepEqual(page.navigations, [HOST + "/app/remote-sensing?vxb=2&q=a%2Fb+c#top"]);
});

test("the guard stays off where it has nothing to guard", async (t) => {
  const rows = [
    { name: "an iframe showing the launcher", framed: true, panelUrl: START },
    { name: "no start address", panelUrl: undefined },
    { name: "an empty start address", panelUrl: "" },
    { name: "a start address that is not a string", panelUrl: { href: START } },
    { name: "a start address that is not a panel", panelUrl: HOST + "/" },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      const storage = makeStorage();
      const page = makePage({ href: HOST + "/", storage, ...row });
      page.load("launcher_guard.js");
      assert.deepEqual(page.navigations, []);
      assert.equal(storage.map.size, 0);
      assert.equal(page.window.__VX_SCOPE_GUARD__, true);
      assert.equal(typeof page.window.__vxScopeTarget, "function");
    });
  }
});

test("a referrer that cannot be read counts as none", () => {
  const page = makePage({
    panelUrl: START,
    href: HOST + "/app/other",
    referrer: () => {
      throw new Error("denied");
    },
  });
  assert.doesNotThrow(() => page.load("launcher_guard.js"));
  assert.deepEqual(page.navigations, []);
});

test("the script injected twice into one document bounces once", () => {
  const storage = makeStorage();
  const page = makePage({ panelUrl: START, href: HOST + "/", storage });
  page.load("launcher_guard.js");
  page.load("launcher_guard.js");
  assert.deepEqual(page.navigations, [START]);
  assert.equal(JSON.parse(storage.map.get(KEY)).n, 1);
});

test("a failing navigation never reaches the page", () => {
  const page = makePage({ panelUrl: START, href: HOST + "/" });
  page.window.location.replace = () => {
    throw new Error("navigation blocked");
  };
  assert.doesNotThrow(() => page.load("launcher_guard.js"));
});
