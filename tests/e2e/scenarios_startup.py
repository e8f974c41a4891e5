"""Start-up: the start address, the page globals, the two windows and their properties."""

import json
import time

from harness import PANEL_URL, START_PATH, PLATFORM_HOST, OTHER_HOST, check, test_page, x_windows, xprop, screenshot

GLOBALS_PAGE = test_page("""
report('globals', {panel: window.__VX_PANEL_URL, lang: window.__VX_BOOT_LANG,
                   gate: window.__VX_SHELL_GATE, href: location.href});
""")


def globals_match_start(ctx):
    ctx.platform.page("/app/remote-sensing", GLOBALS_PAGE)
    shell = ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0", "LANG": "fa_IR.UTF-8"})
    req = ctx.platform.wait_request("/app/remote-sensing", timeout=30)
    check(req.path == START_PATH, "start request was %r" % req.path)
    got = ctx.platform.wait_report("globals", timeout=30)
    check(got["panel"] == PANEL_URL, "__VX_PANEL_URL was %r" % got["panel"])
    check(got["lang"] == "fa", "__VX_BOOT_LANG was %r" % got["lang"])
    check(got["gate"] is False, "__VX_SHELL_GATE was %r" % got["gate"])
    shell.wait_stderr("splash: closed after", timeout=15)
    # The splash page comes from the embedded assets: nothing but the start page was fetched.
    routes = sorted({r.route for r in ctx.platform.requests()})
    check(routes == ["/app/remote-sensing"], "unexpected requests: %r" % routes)


def net_wm_name(env, wid):
    out = xprop(env, wid, "_NET_WM_NAME")
    if "=" not in out:
        return None
    return json.loads(out.split("=", 1)[1].strip())


def find_windows(ctx, title, want, timeout=20):
    env = ctx.desktop.base_env()
    deadline = time.monotonic() + timeout
    while True:
        wins = [w for w in x_windows(env) if w["width"] > 1 and net_wm_name(env, w["id"]) == title]
        if want(wins) or time.monotonic() > deadline:
            return wins
        time.sleep(0.2)


def window_properties(lang, title):
    def scenario(ctx):
        ctx.platform.page("/app/remote-sensing", test_page("report('loaded');"))
        shell = ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0", "LANG": lang})
        env = ctx.desktop.base_env()
        wins = find_windows(ctx, title, lambda ws: any(w["width"] == 640 and w["mapped"] for w in ws))
        splash = [w for w in wins if w["width"] == 640 and w["height"] == 400]
        check(splash, "no 640x400 splash window titled %r among %r" % (title, wins))
        sp = xprop(env, splash[0]["id"])
        check("_NET_WM_STATE_ABOVE" in sp, "splash not above: " + sp)
        check("_NET_WM_STATE_SKIP_TASKBAR" in sp, "splash in the taskbar: " + sp)
        check("_MOTIF_WM_HINTS" in sp, "splash decorated: " + sp)
        screenshot(env, ctx.work + "/splash-%s.png" % lang[:2])
        shell.wait_stderr("splash: closed after", timeout=15)
        time.sleep(1.0)
        wins = find_windows(ctx, title, lambda ws: any(w["mapped"] and w["width"] != 640 for w in ws))
        main = [w for w in wins if w["mapped"]]
        check(len(main) == 1, "expected one shown main window, got %r" % wins)
        # No window manager runs here, so the inner size stays the asked-for one.
        check((main[0]["width"], main[0]["height"]) == (1280, 800), "main window size %r" % main[0])
        mp = xprop(env, main[0]["id"])
        check("_NET_WM_STATE_MAXIMIZED_VERT" in mp and "_NET_WM_STATE_MAXIMIZED_HORZ" in mp,
              "main not maximized: " + mp)
        check("program specified minimum size: 480 by 360" in mp, "minimum size: " + mp)
        icon = xprop(env, main[0]["id"], "_NET_WM_ICON")
        check("Icon (32 x 32)" in icon or icon.replace(" ", "").startswith("_NET_WM_ICON(CARDINAL)=32,32"),
              "no 32x32 icon: " + icon[:200])
        screenshot(env, ctx.work + "/main-%s.png" % lang[:2])
    return scenario


GEO_PAGE = test_page("""
navigator.geolocation.getCurrentPosition(
  function () { report('geo', {code: 0, host: location.host}); },
  function (e) { report('geo', {code: e.code, host: location.host}); },
  {timeout: 5000});
""")


def geolocation(ctx):
    ctx.platform.page("/app/remote-sensing", GEO_PAGE + "<script>setTimeout(function(){location.href='https://%s/geo';}, 7000);</script>" % OTHER_HOST)
    ctx.platform.page("/geo", GEO_PAGE, host=OTHER_HOST)
    ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    own = ctx.platform.wait_report("geo", timeout=30)
    check(own["host"] == PLATFORM_HOST, "first report from %r" % own["host"])
    check(own["code"] != 1, "own host was denied geolocation")
    foreign = ctx.platform.wait_for(
        lambda: next((r for r in ctx.platform.reports if r.get("kind") == "geo" and r["host"] == OTHER_HOST), None),
        30, "geolocation report from the other host")
    check(foreign["code"] == 1, "other host got code %r" % foreign["code"])


def bad_input(ctx):
    # An argument that is not UTF-8, an option-like text with a value, and absurd locale
    # values: the shell starts normally on its own start address with the English title.
    ctx.platform.page("/app/remote-sensing", GLOBALS_PAGE)
    shell = ctx.shell(args=[b"\xff\xfehttps://" + PLATFORM_HOST.encode() + b"/", "--orlim-signout=now"],
                      env={"ORLIM_SHARED_SIGNIN": "0", "LANG": "\x01@@.-_", "LC_ALL": "   ", "LANGUAGE": ":::"})
    got = ctx.platform.wait_report("globals", timeout=30)
    check(got["panel"] == PANEL_URL, "__VX_PANEL_URL was %r" % got["panel"])
    check(got["lang"] == "", "__VX_BOOT_LANG was %r" % got["lang"])
    shell.wait_stderr("splash: closed after", timeout=15)
    check(find_windows(ctx, "Remote Sensing", lambda ws: bool(ws)), "no window with the English title")
    check(shell.proc.poll() is None, "the shell ended")


SCENARIOS = {
    "startup_bad_input": {"run": bad_input, "timeout": 90},
    "startup_globals": {"run": globals_match_start, "timeout": 90},
    "startup_windows_fa": {"run": window_properties("fa_IR.UTF-8", "سنجش از دور"), "timeout": 90},
    "startup_windows_en": {"run": window_properties("en_US.UTF-8", "Remote Sensing"), "timeout": 90},
    "permission_geolocation": {"run": geolocation, "timeout": 90},
}
