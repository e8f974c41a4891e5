// The parts joined as the build joins them, run in one page: node --test src/main/bridge/tests/
import { test } from "node:test";
import assert from "node:assert/strict";
import vm from "node:vm";
import { makePage, partSource, until } from "./fake_page.mjs";

const PARTS = ["header.js", "tts_bridge.js", "launcher_guard.js", "plenor_bridge.js", "splash_ready.js"];
const START = "https://app.orlim.test/app/remote-sensing";
const joined = () => PARTS.map(partSource).join("");

test("the joined script runs every part, and a part that fails stops no other", async (t) => {
  const rows = [
    { name: "the installer page", href: "https://app.orlim.test/app/plenor-desktop", hello: 1, listeners: 2, go: [] },
    { name: "the launcher's root", href: "https://app.orlim.test/", hello: 0, listeners: 1, go: [START] },
    {
      name: "a page whose listeners cannot be added",
      href: "https://app.orlim.test/app/plenor-desktop",
      breakListeners: true,
      hello: 0,
      listeners: 0,
      go: [],
    },
    {
      name: "a page whose storage and address parser are gone",
      href: "https://app.orlim.test/",
      noUrl: true,
      storage: "throws",
      hello: 0,
      listeners: 1,
      go: [],
    },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const page = makePage({ href: row.href, panelUrl: START, shell: "both", storage: row.storage });
      if (row.breakListeners) {
        page.window.addEventListener = () => {
          throw new Error("no events here");
        };
      }
      if (row.noUrl) delete page.window.URL;
      assert.doesNotThrow(() => vm.runInContext(joined(), page.window));
      assert.equal(page.replies("hello").length, row.hello);
      assert.equal(page.listeners.length, row.listeners);
      assert.deepEqual(page.navigations, row.go);
      await until(() => page.commands("orlim_app_ready").length === 1);
    });
  }
});
