// Desktop bridge: answers the panel's speech messages with the shell's native speech commands.
(function () {
  "use strict";

  // The platform domain build setting, written in when the script is built into the shell.
  var PLATFORM_DOMAIN = "@MOVRI_PLATFORM_DOMAIN@";
  // Longest speech text, in UTF-16 code units (the page's string length).
  var MAX_TEXT = 400;
  var PREFIX = "movri.tts.";

  var win = window;
  if (win.__MOVRI_DESKTOP_BRIDGE_INSTALLED__) return;
  win.__MOVRI_DESKTOP_BRIDGE_INSTALLED__ = true;
  win.__MOVRI_DESKTOP__ = true;

  var nativeTtsProbed = false;
  var nativeTtsAvailable = false;

  function isTrustedOrigin(origin) {
    try {
      if (origin === win.location.origin) return true;
      var host = new URL(origin).hostname;
      return (
        host === PLATFORM_DOMAIN ||
        host.endsWith("." + PLATFORM_DOMAIN) ||
        host === "localhost" ||
        host === "127.0.0.1"
      );
    } catch (e) {
      return false;
    }
  }

  function isThenable(value) {
    return !!value && typeof value.then === "function";
  }

  // The command's promise, or null when the shell's command API is not there.
  function invoke(cmd, args) {
    try {
      var shell = win.__MV_SHELL__;
      if (!shell || !shell.core || typeof shell.core.invoke !== "function") return null;
      return shell.core.invoke(cmd, args);
    } catch (e) {
      return null;
    }
  }

  // Fire and forget: a refusal must not surface in the page as an unhandled rejection.
  function invokeQuietly(cmd, args) {
    var answer = invoke(cmd, args);
    if (isThenable(answer)) {
      try {
        answer.then(null, function () {});
      } catch (e) {
        // nothing to report to
      }
    }
  }

  // Asked once per document; later callers see the answer, or false while it is pending.
  function probeNativeTts() {
    if (nativeTtsProbed) return Promise.resolve(nativeTtsAvailable);
    nativeTtsProbed = true;
    var answer = invoke("tts_available", {});
    if (!isThenable(answer)) {
      nativeTtsAvailable = false;
      return Promise.resolve(false);
    }
    function fulfilled(value) {
      nativeTtsAvailable = !!value;
      return nativeTtsAvailable;
    }
    function rejected() {
      nativeTtsAvailable = false;
      return false;
    }
    try {
      return Promise.resolve(answer.then(fulfilled, rejected)).then(null, rejected);
    } catch (e) {
      return Promise.resolve(rejected());
    }
  }

  // The first MAX_TEXT code units, less a high surrogate whose pair the cut split: half a letter
  // makes the whole call unreadable to the shell, and nothing would be spoken.
  function cutText(text) {
    var cut = text.slice(0, MAX_TEXT);
    var last = cut.charCodeAt(cut.length - 1);
    var next = text.charCodeAt(cut.length);
    if (last >= 0xd800 && last <= 0xdbff && next >= 0xdc00 && next <= 0xdfff) cut = cut.slice(0, -1);
    return cut;
  }

  function speak(data) {
    var text = typeof data.text === "string" ? cutText(data.text).trim() : "";
    if (!text) return;
    var lang = typeof data.lang === "string" ? data.lang : "fa-IR";
    var rate = data.rate;
    if (!(typeof rate === "number" && rate > 0 && rate <= 2)) rate = 1.0;
    probeNativeTts().then(function (available) {
      if (available) invokeQuietly("tts_speak", { text: text, lang: lang, rate: rate });
    });
  }

  function answerPing(event) {
    var source = event.source || win;
    var targetOrigin = event.origin === "null" ? "*" : event.origin;
    probeNativeTts().then(function (available) {
      if (!available) return;
      try {
        source.postMessage({ type: "movri.tts.pong" }, targetOrigin);
      } catch (e) {
        // the sender went away or its origin changed
      }
    });
  }

  win.addEventListener("message", function (event) {
    try {
      var data = event && event.data;
      if (!data || typeof data.type !== "string" || data.type.indexOf(PREFIX) !== 0) return;
      if (!isTrustedOrigin(event.origin)) return;
      switch (data.type) {
        case "movri.tts.speak":
          speak(data);
          break;
        case "movri.tts.stop":
          if (nativeTtsAvailable) invokeQuietly("tts_stop", {});
          break;
        case "movri.tts.ping":
          answerPing(event);
          break;
        default:
          break;
      }
    } catch (e) {
      // never break the page
    }
  });
})();
