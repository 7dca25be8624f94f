"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadDocument, deferred, settle } = require("./harness");

const OWN = "https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11";
const available = (answer) => ({
  tts_available: () => Promise.resolve(answer),
  tts_speak: () => Promise.resolve(null),
  tts_stop: () => Promise.resolve(null),
});

function speakCalls(doc) {
  return doc.calls.filter((c) => c.key === "tts_speak").map((c) => c.args);
}

test("installation marks the page and installs one listener, also when injected twice", async () => {
  const doc = loadDocument({ href: OWN, answers: available(true), runs: 2 });
  assert.equal(doc.win.__MOVRI_DESKTOP_BRIDGE_INSTALLED__, true);
  assert.equal(doc.win.__MOVRI_DESKTOP__, true);
  assert.equal(doc.listeners.filter((l) => l.type === "message").length, 1);
  doc.post({ type: "movri.tts.speak", text: "salam" });
  await settle();
  assert.deepEqual(speakCalls(doc), [{ text: "salam", lang: "fa-IR", rate: 1 }]);
});

test("a page already marked installed gets no listener", () => {
  const doc = loadDocument({
    href: OWN,
    answers: available(true),
    prepare: (win) => (win.__MOVRI_DESKTOP_BRIDGE_INSTALLED__ = 1),
  });
  assert.equal(doc.listeners.length, 0);
  assert.equal(doc.win.__MOVRI_DESKTOP__, undefined);
});

// [sender origin, own origin of the page, trusted]
const ORIGINS = [
  ["https://app.movri.io", undefined, true],
  ["https://movri.io", undefined, true],
  ["https://zefo.movri.io", undefined, true],
  ["http://deep.sub.movri.io:8080", undefined, true],
  ["http://localhost:3000", undefined, true],
  ["ftp://localhost", undefined, true],
  ["http://127.0.0.1:9", undefined, true],
  ["https://example.com", undefined, false],
  ["https://evilmovri.io", undefined, false],
  ["https://movri.io.evil.example", undefined, false],
  ["http://127.0.0.2", undefined, false],
  ["http://localhost.example", undefined, false],
  ["not an origin", undefined, false],
  ["", undefined, false],
  ["null", undefined, false],
  ["null", "null", true],
  ["https://pages.example:8443", "https://pages.example:8443", true],
];

test("message origins", async (t) => {
  for (const [from, own, trusted] of ORIGINS) {
    await t.test(`${JSON.stringify(from)} on a page of ${own ?? "the platform"}`, async () => {
      const doc = loadDocument({ href: OWN, origin: own, answers: available(true) });
      doc.post({ type: "movri.tts.speak", text: "hi" }, { origin: from });
      await settle();
      assert.equal(speakCalls(doc).length, trusted ? 1 : 0);
      if (!trusted) assert.deepEqual(doc.calls, [], "an untrusted message must not even probe");
    });
  }
});

const cut = "x".repeat(399) + " " + "y".repeat(100);
// [speak message fields, the tts_speak arguments or null for nothing sent]
const SPEAK = [
  [{ text: "a".repeat(500) }, { text: "a".repeat(400), lang: "fa-IR", rate: 1 }],
  [{ text: cut }, { text: "x".repeat(399), lang: "fa-IR", rate: 1 }],
  [{ text: "  \n salam \t" }, { text: "salam", lang: "fa-IR", rate: 1 }],
  [{ text: "\u{1F600}".repeat(250) }, { text: "\u{1F600}".repeat(200), lang: "fa-IR", rate: 1 }],
  // The cut falls inside a pair: its first half is dropped too.
  [{ text: "a" + "\u{1F600}".repeat(250) }, { text: "a" + "\u{1F600}".repeat(199), lang: "fa-IR", rate: 1 }],
  [{ text: " ".repeat(400) + "word" }, null],
  [{ text: "" }, null],
  [{ text: " \n\t\u00a0" }, null],
  [{ text: 7 }, null],
  [{}, null],
  [{ text: "hi", lang: 7 }, { text: "hi", lang: "fa-IR", rate: 1 }],
  [{ text: "hi", lang: "" }, { text: "hi", lang: "", rate: 1 }],
  [{ text: "hi", lang: "en-US" }, { text: "hi", lang: "en-US", rate: 1 }],
  [{ text: "hi", rate: 2 }, { text: "hi", lang: "fa-IR", rate: 2 }],
  [{ text: "hi", rate: 0.5 }, { text: "hi", lang: "fa-IR", rate: 0.5 }],
  [{ text: "hi", rate: 2.5 }, { text: "hi", lang: "fa-IR", rate: 1 }],
  [{ text: "hi", rate: 0 }, { text: "hi", lang: "fa-IR", rate: 1 }],
  [{ text: "hi", rate: -1 }, { text: "hi", lang: "fa-IR", rate: 1 }],
  [{ text: "hi", rate: "1.5" }, { text: "hi", lang: "fa-IR", rate: 1 }],
  [{ text: "hi", rate: NaN }, { text: "hi", lang: "fa-IR", rate: 1 }],
  [{ text: "hi", rate: Infinity }, { text: "hi", lang: "fa-IR", rate: 1 }],
];

// Long texts named by their start and length in the test names.
function shortTexts(key, value) {
  return typeof value === "string" && value.length > 20 ? `${value.slice(0, 8)}…(${value.length})` : value;
}

test("speak messages", async (t) => {
  for (const [fields, expected] of SPEAK) {
    const label = JSON.stringify(fields, shortTexts);
    await t.test(label, async () => {
      const doc = loadDocument({ href: OWN, answers: available(true) });
      doc.post({ type: "movri.tts.speak", ...fields });
      await settle();
      assert.deepEqual(speakCalls(doc), expected ? [expected] : []);
      if (!expected) assert.deepEqual(doc.calls, [], "a blank text must not probe");
    });
  }
});

// Messages the bridge ignores without asking anything.
const IGNORED = [
  ["a text as data", "movri.tts.speak"],
  ["null data", null],
  ["type in capitals", { type: "MOVRI.TTS.SPEAK", text: "hi" }],
  ["numeric type", { type: 7, text: "hi" }],
  ["other protocol", { type: "app.speak", text: "hi" }],
  ["the bridge's own pong", { type: "movri.tts.pong" }],
  ["an unknown speech type", { type: "movri.tts.pause" }],
];

test("ignored messages", async (t) => {
  for (const [label, data] of IGNORED) {
    await t.test(label, async () => {
      const doc = loadDocument({ href: OWN, answers: available(true) });
      doc.post(data);
      await settle();
      assert.deepEqual(doc.calls, []);
      assert.deepEqual(doc.posted, []);
    });
  }
});

test("stop is sent only once speech is known to be available", async () => {
  const doc = loadDocument({ href: OWN, answers: available(true) });
  doc.post({ type: "movri.tts.stop" });
  await settle();
  assert.deepEqual(doc.calls, [], "a stop makes no probe");

  doc.post({ type: "movri.tts.ping" });
  await settle();
  doc.post({ type: "movri.tts.stop" });
  await settle();
  assert.deepEqual(
    doc.calls.map((c) => [c.key, c.args]),
    [
      ["tts_available", {}],
      ["tts_stop", {}],
    ],
  );
});

test("stop after speech was found unavailable sends nothing", async () => {
  const doc = loadDocument({ href: OWN, answers: available(false) });
  doc.post({ type: "movri.tts.ping" });
  await settle();
  doc.post({ type: "movri.tts.stop" });
  await settle();
  assert.deepEqual(
    doc.calls.map((c) => c.key),
    ["tts_available"],
  );
});

// [how the command API answers tts_available, pong expected]
const PROBES = [
  ["true", { tts_available: () => Promise.resolve(true) }, true],
  ["a truthy object", { tts_available: () => Promise.resolve({}) }, true],
  ["false", { tts_available: () => Promise.resolve(false) }, false],
  ["null", { tts_available: () => Promise.resolve(null) }, false],
  ["a refusal", { tts_available: () => Promise.reject("Command tts_available not allowed by ACL") }, false],
  ["a throwing invoke", { tts_available: () => { throw new Error("bridge gone"); } }, false],
  ["a plain value, no promise", { tts_available: () => true }, false],
  ["no command API", null, false],
];

test("ping: probed once per document, answered only when speech is available", async (t) => {
  for (const [label, answers, pong] of PROBES) {
    await t.test(label, async () => {
      const doc = loadDocument({ href: OWN, answers });
      const sender = doc.otherWindow();
      doc.post({ type: "movri.tts.ping" }, { origin: "https://zefo.movri.io", source: sender });
      await settle();
      doc.post({ type: "movri.tts.ping" }, { origin: "https://zefo.movri.io", source: sender });
      await settle();
      const expected = pong ? [{ data: { type: "movri.tts.pong" }, targetOrigin: "https://zefo.movri.io" }] : [];
      assert.deepEqual(sender.received, pong ? [expected[0], expected[0]] : []);
      assert.ok(doc.calls.filter((c) => c.key === "tts_available").length <= 1, "asked at most once");
    });
  }
});

test("a ping without a source is answered on the page's own window, which ignores the pong", async () => {
  const doc = loadDocument({ href: OWN, answers: available(true) });
  doc.post({ type: "movri.tts.ping" });
  await settle();
  assert.deepEqual(doc.posted, [
    { to: "self", data: { type: "movri.tts.pong" }, targetOrigin: "https://app.movri.io" },
  ]);
  assert.deepEqual(
    doc.calls.map((c) => c.key),
    ["tts_available"],
    "the pong delivered back is not acted on",
  );
});

test("a ping from an opaque origin is answered to any origin", async () => {
  const doc = loadDocument({ href: OWN, origin: "null", answers: available(true) });
  const sender = doc.otherWindow();
  doc.post({ type: "movri.tts.ping" }, { origin: "null", source: sender });
  await settle();
  assert.deepEqual(sender.received, [{ data: { type: "movri.tts.pong" }, targetOrigin: "*" }]);
});

test("a sender that throws on postMessage does not break the bridge", async () => {
  const doc = loadDocument({ href: OWN, answers: available(true) });
  const gone = {
    postMessage() {
      throw new Error("window closed");
    },
  };
  doc.post({ type: "movri.tts.ping" }, { source: gone });
  await settle();
  doc.post({ type: "movri.tts.speak", text: "still here" });
  await settle();
  assert.equal(speakCalls(doc).length, 1);
});

test("while the first probe waits, a second speak is dropped and a ping goes unanswered", async () => {
  const probe = deferred();
  const doc = loadDocument({
    href: OWN,
    answers: { tts_available: () => probe.promise, tts_speak: () => Promise.resolve(null) },
  });
  const sender = doc.otherWindow();
  doc.post({ type: "movri.tts.speak", text: "first" });
  doc.post({ type: "movri.tts.speak", text: "second" });
  doc.post({ type: "movri.tts.ping" }, { source: sender });
  await settle();
  assert.deepEqual(speakCalls(doc), []);
  probe.resolve(true);
  await settle();
  assert.deepEqual(speakCalls(doc), [{ text: "first", lang: "fa-IR", rate: 1 }]);
  assert.deepEqual(sender.received, []);
  assert.equal(doc.calls.filter((c) => c.key === "tts_available").length, 1);
});

test("failing speech commands never surface as unhandled rejections", async () => {
  const unhandled = [];
  const onUnhandled = (reason) => unhandled.push(reason);
  process.on("unhandledRejection", onUnhandled);
  try {
    const doc = loadDocument({
      href: OWN,
      answers: {
        tts_available: () => Promise.resolve(true),
        tts_speak: () => Promise.reject("no tts backend"),
        tts_stop: () => Promise.reject("no tts backend"),
      },
    });
    doc.post({ type: "movri.tts.speak", text: "hi" });
    await settle();
    doc.post({ type: "movri.tts.stop" });
    await settle();
    assert.deepEqual(
      doc.calls.map((c) => c.key),
      ["tts_available", "tts_speak", "tts_stop"],
    );
    await new Promise((r) => setTimeout(r, 20));
    assert.deepEqual(unhandled, []);
  } finally {
    process.off("unhandledRejection", onUnhandled);
  }
});
