"""Pages calling the shell: access by origin and window, the sender check, events."""

from harness import PLATFORM_HOST, OTHER_HOST, check, test_page

# Calls a list of commands and reports each outcome as {ok, value} or {ok: false, error}.
CALLS_JS = """
async function callAll(calls) {
  var out = [];
  for (var i = 0; i < calls.length; i++) {
    try {
      var v = await window.__ORLIM_SHELL__.core.invoke(calls[i][0], calls[i][1] || {});
      out.push({ok: true, value: v === undefined ? null : v});
    } catch (e) {
      out.push({ok: false, error: typeof e === 'string' ? e : 'non-string rejection: ' + String(e)});
    }
  }
  return out;
}
"""

CALLS = [["plugin:app|name"], ["plugin:app|version"], ["tts_available"], ["mivo_devtools"], ["av_scan"],
         ["plugin:tray|new"], ["orlim_window_ctl", {"op": "bogus"}]]


def own_page_calls(ctx):
    ctx.platform.page("/app/remote-sensing", test_page(CALLS_JS + """
      callAll(%s).then(function (r) { report('calls', {results: r}); });
    """ % CALLS))
    ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    got = ctx.platform.wait_report("calls", timeout=30)["results"]
    check(got[0] == {"ok": True, "value": "Orlim-remote-sensing"}, "name: %r" % got[0])
    check(got[1] == {"ok": True, "value": "1.0.1"}, "version: %r" % got[1])
    check(got[2]["ok"] and isinstance(got[2]["value"], bool), "tts_available: %r" % got[2])
    check(got[3] == {"ok": False, "error": "Command mivo_devtools not found"}, "mivo: %r" % got[3])
    check(got[4] == {"ok": False, "error": "Command av_scan not allowed by ACL"}, "av_scan: %r" % got[4])
    check(got[5] == {"ok": False, "error": "plugin tray not found"}, "tray: %r" % got[5])
    check(got[6] == {"ok": False, "error": "orlim_window_ctl: unknown op"}, "window_ctl: %r" % got[6])


def http_page_refused(ctx):
    # The same host over plain HTTP is not the platform's page.
    ctx.platform.page("/app/remote-sensing", test_page(CALLS_JS + """
      if (location.protocol === 'https:') { location.href = 'http://%s/plain'; }
    """ % PLATFORM_HOST))
    ctx.platform.page("/plain", test_page(CALLS_JS + """
      callAll([['plugin:app|name'], ['tts_available']]).then(function (r) { report('plain', {results: r}); });
    """))
    ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    got = ctx.platform.wait_report("plain", timeout=30)["results"]
    check(got == [{"ok": False, "error": "Command plugin:app|name not allowed by ACL"},
                  {"ok": False, "error": "Command tts_available not allowed by ACL"}], "http page: %r" % got)


def refused_callers(ctx):
    # Foreign callers: a cross-origin iframe posting to the handler directly, a page of
    # another host, and a call made while a navigation away is under way.
    ctx.platform.page("/frame", test_page("""
      var h = window.webkit && window.webkit.messageHandlers;
      var names = h ? Object.keys(h) : [];
      report('frame', {hasApi: !!window.__ORLIM_SHELL__, names: names});
      try {
        for (var k in h) { h[k].postMessage({cmd: 'tts_available', payload: {}}).then(
          function (v) { report('frame-posted', {answered: true, value: v}); },
          function (e) { report('frame-posted', {answered: false, error: String(e)}); }); }
      } catch (e) { report('frame-posted', {answered: false, error: String(e)}); }
    """), host=OTHER_HOST)
    ctx.platform.page("/app/remote-sensing", test_page(CALLS_JS + """
      var f = document.createElement('iframe');
      f.src = 'https://%s/frame';
      document.body.appendChild(f);
      setTimeout(function () {
        report('before-leave', {});
        location.href = 'https://%s/other';
        // Started navigation: calls made now must not be answered as this page's.
        callAll([['plugin:app|name']]).then(function (r) { report('leaving', {results: r}); });
      }, 3000);
    """ % (OTHER_HOST, OTHER_HOST)))
    ctx.platform.page("/other", test_page(CALLS_JS + """
      callAll([['plugin:app|name'], ['tts_available']]).then(function (r) { report('other', {results: r}); });
    """), host=OTHER_HOST)
    ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    frame = ctx.platform.wait_report("frame", timeout=30)
    check(frame["hasApi"] is False, "the iframe got the page-side API")
    other = ctx.platform.wait_report("other", timeout=30)["results"]
    check(all(not r["ok"] and "not allowed by ACL" in r["error"] for r in other), "other host: %r" % other)
    leaving = [r for r in ctx.platform.reports if r.get("kind") == "leaving"]
    check(not leaving or not leaving[0]["results"][0]["ok"], "answered during navigation: %r" % leaving)
    posted = [r for r in ctx.platform.reports if r.get("kind") == "frame-posted"]
    check(not any(p.get("answered") and p.get("value") in (True, False) for p in posted),
          "a direct post from the iframe was answered: %r" % posted)


def event_between_windows(ctx):
    ctx.platform.page("/app/remote-sensing", test_page("""
      window.__ORLIM_SHELL__.core.invoke('orlim_open_window',
          {url: 'https://%s/listener', label: 'orlim-battle-1'});
      setInterval(function () {
        window.__ORLIM_SHELL__.core.invoke('plugin:event|emit', {event: 'e2e-ping', payload: {n: 7}});
      }, 500);
    """ % PLATFORM_HOST))
    ctx.platform.page("/listener", test_page("""
      window.__ORLIM_SHELL__.event.listen('e2e-ping', function (e) {
        report('ping', {payload: e.payload});
      });
    """))
    ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    got = ctx.platform.wait_report("ping", timeout=30)
    check(got["payload"] == {"n": 7}, "payload %r" % got)


SCENARIOS = {
    "ipc_own_page": {"run": own_page_calls, "timeout": 90},
    "ipc_refused_callers": {"run": refused_callers, "timeout": 90},
    "ipc_http_page_refused": {"run": http_page_refused, "timeout": 90},
    "ipc_event_between_windows": {"run": event_between_windows, "timeout": 90},
}
