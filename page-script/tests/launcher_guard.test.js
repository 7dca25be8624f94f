"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { PANEL, FakeStorage, BrokenStorage, makeTab, loadDocument } = require("./harness");

const ROOT = "https://app.movri.io/";
const KEY = "movri.scope.bounce";

// A landing of the tab on `href` after `later` ms; answers where the guard sent it ("" for nowhere).
function land(tab, href, later = 0, extra = {}) {
  tab.now += later;
  const doc = loadDocument({ href, panelUrl: PANEL, tab, answers: null, ...extra });
  assert.ok(doc.replaced.length <= 1, "one navigation at most");
  return doc.replaced[0] ?? "";
}

function stored(tab) {
  const text = tab.storage.items.get(KEY);
  return text === undefined ? undefined : JSON.parse(text);
}

test("limiter: three quick returns in a row, then the window stays; the count restarts after 15 s", () => {
  const tab = makeTab();
  const start = tab.now;
  assert.equal(land(tab, ROOT), PANEL);
  assert.deepEqual(stored(tab), { n: 1, t: start });
  assert.equal(land(tab, ROOT, 14999), PANEL);
  assert.equal(land(tab, ROOT + "home", 14999), PANEL);
  assert.deepEqual(stored(tab), { n: 3, t: start + 2 * 14999 });
  assert.equal(land(tab, ROOT, 14000), "", "a fourth quick landing stays on the launcher");
  assert.deepEqual(stored(tab), { n: 3, t: start + 2 * 14999 }, "a refused return is not counted");
  assert.equal(land(tab, ROOT, 999), "", "the time that counts is the last return's");
  tab.now = start + 2 * 14999 + 15000;
  assert.equal(land(tab, ROOT), PANEL, "15 s after the last return it counts as a first");
  assert.deepEqual(stored(tab), { n: 1, t: tab.now });
});

test("limiter entries as stored", async (t) => {
  const now = 1700000000000;
  // [stored text, stored after the landing (undefined: the guard stayed), via fallback]
  const CASES = [
    ["", { n: 1, t: now }],
    [JSON.stringify({ n: 2, t: now - 1 }), { n: 3, t: now }],
    [JSON.stringify({ n: 2.9, t: now }), { n: 3, t: now }],
    [JSON.stringify({ n: -4, t: now }), { n: -3, t: now }],
    [JSON.stringify({ n: "2", t: now }), { n: 1, t: now }],
    [JSON.stringify({ n: 2, t: String(now) }), { n: 1, t: now }],
    [JSON.stringify({ n: 5, t: now - 15000 }), { n: 1, t: now }],
    [JSON.stringify({ n: 2 }), { n: 1, t: now }],
    ["5", { n: 1, t: now }],
    ["null", { n: 1, t: now }],
    ["[]", { n: 1, t: now }],
    [JSON.stringify({ n: 3, t: now }), undefined],
    [JSON.stringify({ n: 3.5, t: now - 14999 }), undefined],
  ];
  for (const [text, after] of CASES) {
    await t.test(text || "(empty)", () => {
      const tab = makeTab({ storage: new FakeStorage({ [KEY]: text }), now });
      const target = land(tab, ROOT);
      assert.equal(target, after ? PANEL : "");
      assert.deepEqual(stored(tab), after ?? JSON.parse(text));
    });
  }
});

test("a corrupt limiter entry takes the fallback", () => {
  const tab = makeTab({ storage: new FakeStorage({ [KEY]: "{not json" }) });
  assert.equal(land(tab, ROOT), PANEL + "&mvb=1");
  assert.equal(tab.storage.items.get(KEY), "{not json", "left as it was");
});

test("fallback: the mvb count in the launcher's address", async (t) => {
  // [here, target]
  const CASES = [
    [ROOT, PANEL + "&mvb=1"],
    [ROOT + "?mvb=1", PANEL + "&mvb=2"],
    [ROOT + "?x=1&mvb=1", PANEL + "&mvb=2"],
    [ROOT + "?mvb=2", ""],
    [ROOT + "?mvb=17", ""],
    [ROOT + "?mvb=", PANEL + "&mvb=1"],
    [ROOT + "?mvb=x", PANEL + "&mvb=1"],
    [ROOT + "?amvb=5", PANEL + "&mvb=1"],
    [ROOT + "#&mvb=2", ""],
  ];
  for (const [here, target] of CASES) {
    await t.test(here, () => {
      assert.equal(land(makeTab({ storage: new BrokenStorage() }), here), target);
    });
  }
});

test("fallback replaces an mvb of the start address and keeps its other keys", () => {
  const tab = makeTab({ storage: new BrokenStorage() });
  const doc = loadDocument({
    href: ROOT,
    panelUrl: "https://app.movri.io/app/field-inventory?mvb=9&q=a+b%20c",
    tab,
    answers: null,
  });
  assert.deepEqual(doc.replaced, ["https://app.movri.io/app/field-inventory?mvb=1&q=a+b+c"]);
});

test("fallback: a launcher that keeps mvb is returned from twice", () => {
  const tab = makeTab({ storage: new BrokenStorage() });
  const first = land(tab, ROOT);
  assert.equal(first, PANEL + "&mvb=1");
  const second = land(tab, ROOT + "?mvb=" + new URL(first).searchParams.get("mvb"), 100);
  assert.equal(second, PANEL + "&mvb=2");
  assert.equal(land(tab, ROOT + "?mvb=2", 100), "");
});

test("fallback: a launcher that drops mvb is bounded by the count in window.name", () => {
  const tab = makeTab({ storage: new BrokenStorage(), name: "panel-main" });
  assert.equal(land(tab, ROOT), PANEL + "&mvb=1");
  assert.equal(land(tab, ROOT, 14999), PANEL + "&mvb=1");
  assert.equal(land(tab, ROOT, 14999), PANEL + "&mvb=1");
  assert.equal(land(tab, ROOT, 14999), "", "a fourth quick landing stays");
  assert.ok(tab.name.startsWith("panel-main"), "the page's own window name is kept");
  tab.now += 1;
  assert.equal(land(tab, ROOT, 15000), PANEL + "&mvb=1", "after 15 s it counts as a first");
});

test("the window.name count is removed once it is old", () => {
  const tab = makeTab({ storage: new BrokenStorage(), name: "panel-main" });
  land(tab, ROOT);
  assert.notEqual(tab.name, "panel-main");
  land(tab, PANEL, 1000);
  assert.notEqual(tab.name, "panel-main", "kept while it may still count");
  land(tab, PANEL, 15000);
  assert.equal(tab.name, "panel-main");
});

test("with working session storage window.name is left alone", () => {
  const tab = makeTab({ name: "panel-main" });
  for (let i = 0; i < 5; i++) land(tab, ROOT, 10);
  assert.equal(tab.name, "panel-main");
});

test("the guard leaves the page alone", async (t) => {
  const CASES = [
    ["in a frame", { href: ROOT, frame: true }],
    ["without a start address", { href: ROOT, panelUrl: undefined }],
    ["with an empty start address", { href: ROOT, panelUrl: "" }],
    ["with a start address that is not a text", { href: ROOT, panelUrl: { toString: () => PANEL } }],
    ["on a sign-in address", { href: ROOT + "?auth=1&next=%2F" }],
    ["on its own panel", { href: PANEL }],
    ["on another host", { href: "https://zefo.movri.io/" }],
  ];
  for (const [label, options] of CASES) {
    await t.test(label, () => {
      const tab = makeTab();
      const doc = loadDocument({ panelUrl: PANEL, tab, answers: null, ...options });
      assert.deepEqual(doc.replaced, []);
      assert.equal(tab.storage.items.size, 0, "nothing counted");
    });
  }
});

test("the referrer rule returns a page the launcher opened; an unreadable referrer is none", () => {
  assert.equal(land(makeTab(), "https://app.movri.io/app/other/", 0, { referrer: ROOT }), PANEL);
  assert.equal(land(makeTab(), ROOT, 0, { referrerThrows: true }), PANEL);
  assert.equal(land(makeTab(), "https://app.movri.io/app/other/", 0, { referrerThrows: true }), "");
});

test("injected twice, the guard runs once", () => {
  const tab = makeTab();
  const doc = loadDocument({ href: ROOT, panelUrl: PANEL, tab, answers: null, runs: 2 });
  assert.deepEqual(doc.replaced, [PANEL]);
  assert.deepEqual(stored(tab), { n: 1, t: tab.now });
  assert.equal(doc.win.__MV_SCOPE_GUARD__, true);
});

test("a failing navigation does not escape into the page", () => {
  const tab = makeTab();
  assert.doesNotThrow(() =>
    loadDocument({
      href: ROOT,
      panelUrl: PANEL,
      tab,
      answers: null,
      prepare: (win) => {
        win.location.replace = () => {
          throw new Error("navigation blocked");
        };
      },
    }),
  );
});
