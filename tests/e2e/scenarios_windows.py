"""Splash readiness and the window commands, seen from pages and from X."""

import re
import time

from harness import PANEL_URL, PLATFORM_HOST, OTHER_HOST, check, test_page, x_windows
from scenarios_startup import net_wm_name

INVOKE_JS = """
function call(cmd, args) {
  return window.__ORLIM_SHELL__.core.invoke(cmd, args || {}).then(
    function (v) { return {ok: true, value: v === undefined ? null : v}; },
    function (e) { return {ok: false, error: String(e)}; });
}
"""

CLOSED = re.compile(r"splash: closed after (\d+) ms \((page ready|timeout)\)")


def splash_line(shell, timeout=20):
    shell.wait_stderr("splash: closed after", timeout)
    m = CLOSED.search(shell.stderr())
    check(m, "no splash line in: " + shell.stderr())
    return int(m.group(1)), m.group(2)


def ready_normal(ctx):
    ctx.platform.page("/app/remote-sensing", test_page("report('loaded');"))
    shell = ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    ms, why = splash_line(shell)
    check(why == "page ready" and ms < 3000, "got %d ms (%s)" % (ms, why))


MANUAL = "<meta name='orlim-splash' content='manual'>"


def ready_manual_timeout(ctx):
    ctx.platform.page("/app/remote-sensing", test_page("report('loaded');", head=MANUAL))
    shell = ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    ms, why = splash_line(shell, timeout=30)
    check(why == "timeout" and ms >= 8000, "got %d ms (%s)" % (ms, why))


def ready_manual_call(ctx):
    ctx.platform.page("/app/remote-sensing", test_page(INVOKE_JS + """
      setTimeout(function () { call('orlim_app_ready').then(function (r) { report('ready', r); }); }, 2000);
    """, head=MANUAL))
    shell = ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    ms, why = splash_line(shell, timeout=30)
    check(why == "page ready", "got %d ms (%s)" % (ms, why))
    check(ctx.platform.wait_report("ready") == {"kind": "ready", "ok": True, "value": None}, "ready answer")


def open_window(ctx):
    ctx.platform.page("/app/remote-sensing", test_page(INVOKE_JS + """
      (async function () {
        var out = {};
        out.main = await call('orlim_open_window', {url: location.href, label: 'main'});
        out.foreign = await call('orlim_open_window', {url: 'https://%s/x'});
        out.opened = await call('orlim_open_window', {url: 'https://%s/child?x=1', label: 'orlim-battle-7'});
        report('opened', out);
      })();
    """ % (OTHER_HOST, PLATFORM_HOST)))
    ctx.platform.page("/child", test_page(INVOKE_JS + """
      report('child', {panel: window.__VX_PANEL_URL});
      setTimeout(function () {
        call('orlim_window_ctl', {op: 'size', width: 100}).then(function (r) { report('sized', r); });
      }, 1500);
    """))
    # Started on another address of the same host: the child still gets the built-in address.
    ctx.shell(args=["https://%s/app/remote-sensing?other=1" % PLATFORM_HOST], env={"ORLIM_SHARED_SIGNIN": "0"})
    got = ctx.platform.wait_report("opened", timeout=30)
    check(got["main"] == {"ok": True, "value": None}, "main: %r" % got["main"])
    check(got["foreign"] == {"ok": False, "error": "orlim_open_window: foreign host refused"}, "foreign: %r" % got)
    check(got["opened"] == {"ok": True, "value": None}, "opened: %r" % got["opened"])
    child = ctx.platform.wait_report("child", timeout=30)
    check(child["panel"] == PANEL_URL, "child __VX_PANEL_URL %r" % child["panel"])
    check(ctx.platform.wait_report("sized", timeout=30)["ok"], "size op failed")
    env = ctx.desktop.base_env()
    deadline = time.monotonic() + 10
    while True:
        wins = [w for w in x_windows(env) if net_wm_name(env, w["id"]) == "اورلیم" and w["mapped"]]
        if (wins and wins[0]["width"] == 320) or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    check(len(wins) == 1, "expected one window titled with the product word, got %r" % wins)
    check(wins[0]["width"] == 320, "child width %r" % wins[0]["width"])
    # Only the main, the child (and the already closed splash) exist: "main" opened nothing.
    titled = [w for w in x_windows(env) if w["mapped"] and net_wm_name(env, w["id"]) in ("Remote Sensing", "اورلیم")]
    check(len(titled) == 2, "windows: %r" % titled)


def ready_failed_load(ctx):
    # The platform closes the connection: the page never loads, so it is never ready.
    ctx.platform.route("/app/remote-sensing", lambda req: None)
    shell = ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    ms, why = splash_line(shell, timeout=30)
    check(why == "timeout" and ms >= 8000, "got %d ms (%s)" % (ms, why))


SCENARIOS = {
    "splash_failed_load_times_out": {"run": ready_failed_load, "timeout": 60},
    "splash_ready_normal": {"run": ready_normal, "timeout": 60},
    "splash_manual_timeout": {"run": ready_manual_timeout, "timeout": 60},
    "splash_manual_ready_call": {"run": ready_manual_call, "timeout": 60},
    "window_open_and_size": {"run": open_window, "timeout": 90},
}
