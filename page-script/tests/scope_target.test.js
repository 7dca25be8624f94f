"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { PANEL, loadDocument, makeTab, FakeStorage } = require("./harness");

const APP = "https://app.movri.io";

// [start, here, referrer, target]; "" means leave the window alone.
const CASES = [
  // launcher entry pages of the start address's origin
  [PANEL, APP + "/", "", PANEL],
  [PANEL, APP, "", PANEL],
  [PANEL, APP + "/index.html", "", PANEL],
  [PANEL, APP + "/index.htm", "", PANEL],
  [PANEL, APP + "/home", "", PANEL],
  [PANEL, APP + "/#section", "", PANEL],
  // exact, case-sensitive paths
  [PANEL, APP + "/Home", "", ""],
  [PANEL, APP + "/INDEX.HTML", "", ""],
  [PANEL, APP + "/home/", "", ""],
  [PANEL, APP + "/index.php", "", ""],
  // sign-in and hand-off addresses are kept, whatever the value
  [PANEL, APP + "/?auth=1&next=%2Fapp%2Fx", "", ""],
  [PANEL, APP + "/?ticket=", "", ""],
  [PANEL, APP + "/?login", "", ""],
  [PANEL, APP + "/?x=1&movri_sso=abc", "", ""],
  [PANEL, APP + "/home?share=7", "", ""],
  [PANEL, APP + "/?redirect=1", "", ""],
  [PANEL, APP + "/?signin=1", "", ""],
  [PANEL, APP + "/?mvb=1", "", PANEL],
  [PANEL, APP + "/?authx=1", "", PANEL],
  // the shell's own panel
  [PANEL, APP + "/app/field-inventory", "", ""],
  [PANEL, APP + "/app/field-inventory/settings", APP + "/", ""],
  [PANEL, APP + "/app/field-inventory-beta", "", ""],
  [PANEL, APP + "/app/field-inventory-beta", APP + "/", PANEL],
  // the referrer rule
  [PANEL, APP + "/app/other/", APP + "/", PANEL],
  [PANEL, APP + "/app/other/", APP + "/home?x=1", PANEL],
  [PANEL, APP + "/app/other/", "https://elsewhere.example/", ""],
  [PANEL, APP + "/app/other/", "http://app.movri.io/", ""],
  [PANEL, APP + "/app/other/", APP + "/app/list", ""],
  [PANEL, APP + "/app/other/", "not an address", ""],
  [PANEL, APP + "/app/other/?next=1", APP + "/", ""],
  // other paths of the host
  [PANEL, APP + "/api/status", "", ""],
  [PANEL, APP + "/auth", "", ""],
  // other origins
  [PANEL, "https://zefo.movri.io/", "", ""],
  [PANEL, "http://app.movri.io/", "", ""],
  [PANEL, "https://app.movri.io:8443/", "", ""],
  [PANEL, "https://app.movri.io:443/", "", PANEL],
  // the start address decides what is guarded
  ["https://app.movri.io/app/browser", APP + "/", "", ""],
  ["https://app.movri.io/app/browser/tabs?x=1", APP + "/home", "", ""],
  ["https://app.movri.io/app/browserx", APP + "/", "", "https://app.movri.io/app/browserx"],
  [APP + "/", APP + "/", "", ""],
  [APP + "/app/", APP + "/", "", ""],
  [APP + "/app//x", APP + "/", "", ""],
  [APP + "/apps/x", APP + "/", "", ""],
  // the start address comes back as the URL parser writes it
  ["HTTPS://APP.Movri.IO:443/app/field-inventory#top", APP + "/", "", APP + "/app/field-inventory#top"],
  [APP + "/app/a b?q=ü", APP + "/", "", APP + "/app/a%20b?q=%C3%BC"],
  // unparsable or opaque addresses
  ["::", APP + "/", "", ""],
  ["", APP + "/", "", ""],
  [PANEL, "/", "", ""],
  [PANEL, "", "", ""],
  ["foo:/app/x", "foo:/", "", ""],
];

test("scopeTarget", async (t) => {
  const { win } = loadDocument({ href: "https://elsewhere.example/" });
  for (const [start, here, referrer, target] of CASES) {
    await t.test(`${start} | ${here} | ${referrer}`, () => {
      assert.equal(win.__mvScopeTarget(start, here, referrer), target);
    });
  }
});

test("scopeTarget is pure: no navigation, no storage", () => {
  const tab = makeTab({ storage: new FakeStorage() });
  const doc = loadDocument({ href: APP + "/app/field-inventory", panelUrl: PANEL, tab });
  assert.equal(doc.win.__mvScopeTarget("::", APP + "/", ""), "");
  assert.equal(doc.win.__mvScopeTarget(PANEL, APP + "/", ""), PANEL);
  assert.deepEqual(doc.replaced, []);
  assert.equal(tab.storage.items.size, 0);
});

test("scopeTarget takes non-text arguments as unparsable", () => {
  const { win } = loadDocument({ href: "https://elsewhere.example/" });
  assert.equal(win.__mvScopeTarget(undefined, APP + "/", ""), "");
  assert.equal(win.__mvScopeTarget(PANEL, null, ""), "");
  assert.equal(win.__mvScopeTarget(PANEL, APP + "/app/x", undefined), "");
});
