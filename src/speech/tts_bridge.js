/* TtsBridge: answers the panels' "orlim.tts.*" window messages with the shell's native
   speech. A page that never gets "orlim.tts.pong" keeps its own in-browser speech. */
(function TtsBridge() {
  try {
    var w = window;
    if (w.__ORLIM_DESKTOP_BRIDGE_INSTALLED__) return;
    w.__ORLIM_DESKTOP_BRIDGE_INSTALLED__ = true;
    w.__ORLIM_DESKTOP__ = true;

    var DOMAIN = "@ORLIM_PLATFORM_DOMAIN@";
    var MAX_TEXT = 400;
    var URLCtor = w.URL;
    var P = Promise;
    var ownOrigin = null;
    try { ownOrigin = w.location.origin; } catch (e) {}

    var probed = false;
    var available = false;

    // Null means "no native speech": no API object, or the lookup or the call threw.
    var invoke = function (command, args) {
      try {
        var api = w.__ORLIM_SHELL__;
        if (api && api.core && typeof api.core.invoke === "function") {
          return api.core.invoke(command, args);
        }
      } catch (e) {}
      return null;
    };
    var quiet = function (p) {
      try {
        if (p && typeof p.then === "function") p.then(undefined, function () {});
      } catch (e) {}
    };

    var isTrustedOrigin = function (origin) {
      if (origin === ownOrigin) return true;
      var host;
      try {
        host = new URLCtor(origin).hostname;
      } catch (e) {
        return false;
      }
      if (host === DOMAIN) return true;
      var tail = "." + DOMAIN;
      if (host.length > tail.length && host.slice(-tail.length) === tail) return true;
      return host === "localhost" || host === "127.0.0.1";
    };

    // One probe per document; callers during the first one see "no native speech". A known
    // answer is given at once, so a speak followed by a stop reaches the shell in that order.
    var probeNativeTts = function (then) {
      if (probed) return then(available);
      probed = true;
      var p = invoke("tts_available", {});
      if (!p || typeof p.then !== "function") {
        available = false;
        return then(false);
      }
      P.resolve(p).then(
        function (answer) { available = !!answer; },
        function () { available = false; }
      ).then(function () { then(available); }).then(undefined, function () {});
    };

    var speak = function (data) {
      var text = typeof data.text === "string" ? data.text.slice(0, MAX_TEXT).trim() : "";
      if (!text) return;
      var lang = typeof data.lang === "string" ? data.lang : "fa-IR";
      var rate = typeof data.rate === "number" && data.rate > 0 && data.rate <= 2 ? data.rate : 1.0;
      probeNativeTts(function (ok) {
        if (ok) quiet(invoke("tts_speak", { text: text, lang: lang, rate: rate }));
      });
    };

    var ping = function (ev) {
      var origin = ev.origin;
      var target = ev.source || w;
      probeNativeTts(function (ok) {
        if (!ok) return;
        try {
          target.postMessage({ type: "orlim.tts.pong" }, origin === "null" ? "*" : origin);
        } catch (e) {}
      });
    };

    w.addEventListener("message", function (ev) {
      try {
        var data = ev.data;
        if (data === null || data === undefined) return;
        var type = data.type;
        if (typeof type !== "string" || type.slice(0, 10) !== "orlim.tts.") return;
        if (!isTrustedOrigin(ev.origin)) return;
        if (type === "orlim.tts.speak") speak(data);
        else if (type === "orlim.tts.stop") { if (available) quiet(invoke("tts_stop", {})); }
        else if (type === "orlim.tts.ping") ping(ev);
      } catch (e) {}
    });
  } catch (e) {}
})();
