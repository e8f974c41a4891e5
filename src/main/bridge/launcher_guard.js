/* LauncherGuard: a panel window whose page lands on the platform launcher's entry page
   (or on a page that entry page led to) is sent back to its own start address. Location
   assignments cannot be caught by page code, so this runs at every document load. */
(function LauncherGuard() {
  try {
    var w = window;
    if (w.__VX_SCOPE_GUARD__) return;
    w.__VX_SCOPE_GUARD__ = true;

    var URLCtor = w.URL;
    var KEEP_PARAMS = ["auth", "next", "redirect", "share", "orlim_sso", "signin", "login", "ticket"];
    var BOUNCE_KEY = "orlim.scope.bounce";
    var BOUNCE_WINDOW_MS = 15000;
    var MAX_STORED_BOUNCES = 3;
    var MAX_CARRIED_BOUNCES = 2;

    var isLauncherEntry = function (path) {
      return path === "" || path === "/" || path === "/index.html" || path === "/index.htm" || path === "/home";
    };
    var parse = function (text) {
      try {
        return new URLCtor(text);
      } catch (e) {
        return null;
      }
    };
    var sameOrigin = function (a, b) {
      return a.protocol === b.protocol && a.host === b.host;
    };

    var scopeTarget = function (start, here, referrer) {
      try {
        var s = parse(String(start));
        var h = parse(String(here));
        if (!s || !h || !sameOrigin(s, h)) return "";
        var m = /^\/app\/[^\/]+/.exec(s.pathname);
        if (!m) return "";
        var prefix = m[0];
        if (prefix === "/app/browser") return "";
        if (h.pathname === prefix || h.pathname.indexOf(prefix + "/") === 0) return "";
        for (var i = 0; i < KEEP_PARAMS.length; i++) {
          if (h.searchParams.has(KEEP_PARAMS[i])) return "";
        }
        if (isLauncherEntry(h.pathname)) return s.href;
        var ref = String(referrer);
        if (ref !== "") {
          var r = parse(ref);
          if (r && sameOrigin(r, s) && isLauncherEntry(r.pathname)) return s.href;
        }
      } catch (e) {}
      return "";
    };
    w.__vxScopeTarget = scopeTarget;

    // target with its "vxb" parameter set to count; the rest of the query stays byte for byte.
    var withCarriedCount = function (target, count) {
      var u = new URLCtor(target);
      var query = u.search ? u.search.slice(1).split("&") : [];
      var kept = [];
      var placed = false;
      for (var i = 0; i < query.length; i++) {
        var name = query[i].split("=")[0];
        if (name !== "vxb") kept.push(query[i]);
        else if (!placed) { kept.push("vxb=" + count); placed = true; }
      }
      if (!placed) kept.push("vxb=" + count);
      u.search = "?" + kept.join("&");
      return u.href;
    };

    if (w.top !== w) return;
    var start = w.__VX_PANEL_URL;
    if (typeof start !== "string" || start === "") return;
    var here = String(w.location.href);
    var referrer = "";
    try {
      referrer = typeof w.document.referrer === "string" ? w.document.referrer : "";
    } catch (e) {}
    var target = scopeTarget(start, here, referrer);
    if (!target) return;

    var go = null;
    try {
      var storage = w.sessionStorage;
      var now = Date.now();
      var count = 0;
      var stored = storage.getItem(BOUNCE_KEY);
      if (stored !== null) {
        var o = JSON.parse(stored);
        if (o !== null && typeof o === "object" && typeof o.t === "number" && now - o.t < BOUNCE_WINDOW_MS &&
            typeof o.n === "number") {
          count = o.n | 0;
        }
      }
      if (count >= MAX_STORED_BOUNCES) return;
      storage.setItem(BOUNCE_KEY, JSON.stringify({ n: count + 1, t: now }));
      go = target;
    } catch (e) {
      var m = /[?&]vxb=(\d*)/.exec(here);
      var seen = m ? parseInt(m[1] || "0", 10) : 0;
      if (seen >= MAX_CARRIED_BOUNCES) return;
      go = withCarriedCount(target, seen + 1);
    }
    w.location.replace(go);
  } catch (e) {}
})();
