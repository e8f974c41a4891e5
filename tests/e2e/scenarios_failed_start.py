"""A start while the platform is down: the main window names the host and the reason,
its page is never admitted to a command, and "Try again" loads the start address once the
platform is back."""

import os
import shutil
import subprocess
import time

from harness import START_PATH, check, test_page, screenshot

from scenarios_startup import find_windows

CALLS_PAGE = test_page("""
(async function () {
  var out = {};
  for (var cmd of ['plugin:app|name', 'tts_available']) {
    try { out[cmd] = {ok: await window.__ORLIM_SHELL__.core.invoke(cmd, {})}; }
    catch (e) { out[cmd] = {err: String(e)}; }
  }
  report('calls', {results: out, href: location.href});
})();
""")


def distinct_colours(path, geometry):
    r = subprocess.run(["convert", path, "-crop", geometry, "+repage", "-format", "%k", "info:"],
                       capture_output=True, text=True)
    return int(r.stdout.strip() or 0)


def failed_start(lang, title):
    def scenario(ctx):
        ctx.platform.go_down()
        ctx.platform.page("/app/remote-sensing", CALLS_PAGE)
        shell = ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0", "LANG": lang})
        # The page's own ready call was refused, so the splash ends on its timer.
        err = shell.wait_stderr("splash: closed after", timeout=20)
        check("(timeout)" in err, "the failed page counted as ready: %r" % err)
        wins = find_windows(ctx, title, lambda ws: any(w["mapped"] and w["width"] != 640 for w in ws))
        main = [w for w in wins if w["mapped"] and w["width"] != 640]
        check(len(main) == 1, "expected one shown main window, got %r" % wins)
        env = ctx.desktop.base_env()
        shot = os.path.join(ctx.work, "failed-start-%s.png" % lang[:2])
        time.sleep(1.0)
        screenshot(env, shot)
        keep = os.environ.get("ORLIM_E2E_SHOTS")
        if keep:
            os.makedirs(keep, exist_ok=True)
            shutil.copy(shot, keep)
        # A blank white view has one colour; the page has text, a host box and a button.
        colours = distinct_colours(shot, "%dx%d+0+0" % (main[0]["width"], main[0]["height"]))
        check(colours > 20, "the main window looks blank (%d colours)" % colours)
        check(not ctx.platform.requests("/app/remote-sensing"), "the platform answered while down")

        ctx.platform.come_back()
        wid = main[0]["id"]
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=env, capture_output=True, timeout=10)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], env=env, capture_output=True, timeout=10)
        got = ctx.platform.wait_report("calls", timeout=30)
        check(got["results"]["plugin:app|name"] == {"ok": "Orlim-remote-sensing"}, "after retry: %r" % got)
        check(got["results"]["tts_available"].get("ok") in (True, False), "after retry: %r" % got)
        check(got["href"].endswith(START_PATH), "retry loaded %r" % got["href"])
    return scenario


SCENARIOS = {
    "startup_platform_down_en": {"run": failed_start("en_US.UTF-8", "Remote Sensing"), "timeout": 90},
    "startup_platform_down_fa": {"run": failed_start("fa_IR.UTF-8", "سنجش از دور"), "timeout": 90},
}
