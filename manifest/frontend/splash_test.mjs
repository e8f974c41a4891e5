// Runs the splash page's inline script against a fake document and navigator.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const html = readFileSync(new URL("./splash.html", import.meta.url), "utf8");
const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
const PERSIAN_TITLE = "سنجش از دور";
const PERSIAN_SMALL = "زیست\u200cبوم اورلیم";

function runPage({ vxLang, navigatorLanguage }) {
  const elements = {
    n: { textContent: PERSIAN_TITLE },
    e: { textContent: PERSIAN_SMALL },
  };
  const document = {
    documentElement: { lang: "fa", dir: "rtl" },
    title: PERSIAN_TITLE,
    getElementById: (id) => elements[id] ?? null,
  };
  const context = { document, navigator: { language: navigatorLanguage } };
  context.window = context;
  if (vxLang !== undefined) context.__VX_LANG = vxLang;
  vm.createContext(context);
  vm.runInContext(scripts[0], context);
  return {
    lang: document.documentElement.lang,
    dir: document.documentElement.dir,
    title: document.title,
    heading: elements.n.textContent,
    small: elements.e.textContent,
  };
}

const PERSIAN = { lang: "fa", dir: "rtl", title: PERSIAN_TITLE, heading: PERSIAN_TITLE, small: PERSIAN_SMALL };
const english = (lang, dir) => ({ lang, dir, title: "Remote Sensing", heading: "Remote Sensing", small: "Orlim" });

const rows = [
  ["fa stays Persian", { vxLang: "fa", navigatorLanguage: "en-US" }, PERSIAN],
  ["en switches to English, left to right", { vxLang: "en", navigatorLanguage: "fa-IR" }, english("en", "ltr")],
  ["ar is English text, right to left", { vxLang: "ar", navigatorLanguage: "en-US" }, english("ar", "rtl")],
  ["de keeps its own language code", { vxLang: "de", navigatorLanguage: "en-US" }, english("de", "ltr")],
  ["empty: the web view's per is not Persian", { vxLang: "", navigatorLanguage: "per" }, english("pe", "ltr")],
  ["empty: the web view's fa-IR stays Persian", { vxLang: "", navigatorLanguage: "fa-IR" }, PERSIAN],
  ["empty: the web view's en-US decides", { vxLang: "", navigatorLanguage: "en-US" }, english("en", "ltr")],
  ["empty and no web-view language stays Persian", { vxLang: "", navigatorLanguage: "" }, PERSIAN],
  ["unset and no web-view language stays Persian", { vxLang: undefined, navigatorLanguage: undefined }, PERSIAN],
  ["upper case FA-IR is Persian", { vxLang: "FA-IR", navigatorLanguage: "en" }, PERSIAN],
  ["pes is not Persian", { vxLang: "pes", navigatorLanguage: "fa" }, english("pe", "ltr")],
];

test("one inline script", () => {
  assert.equal(scripts.length, 1);
});

for (const [name, input, want] of rows) {
  test(name, () => {
    assert.deepEqual(runPage(input), want);
  });
}

test("the page's own texts", () => {
  assert.match(html, /<html lang="fa" dir="rtl">/);
  assert.ok(html.includes(`<title>${PERSIAN_TITLE}</title>`));
  assert.ok(html.includes(`<h1 id="n">${PERSIAN_TITLE}</h1>`));
  assert.ok(html.includes(`<small id="e">${PERSIAN_SMALL}</small>`));
});

test("loads only the icon and the font, by relative address", () => {
  const refs = [...html.matchAll(/(?:src|href)="([^"]*)"|url\(\s*"?([^")]*)"?\s*\)/g)].map((m) => m[1] ?? m[2]);
  assert.deepEqual(refs.sort(), ["icon.png", "vazirmatn.woff2"]);
});
