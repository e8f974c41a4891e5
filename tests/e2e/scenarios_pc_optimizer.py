"""The PC optimizer's commands from a platform page."""

import os

from harness import check, test_page
from scenarios_ipc import CALLS_JS


def shipped_build_refuses(ctx):
    # The shipped capability grants none of the optimizer's commands.
    ctx.platform.page("/app/remote-sensing", test_page(CALLS_JS + """
      callAll([['opt_clean'], ['opt_scan_junk']]).then(function (r) { report('calls', {results: r}); });
    """))
    ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    got = ctx.platform.wait_report("calls", timeout=30)["results"]
    check(got == [{"ok": False, "error": "Command opt_clean not allowed by ACL"},
                  {"ok": False, "error": "Command opt_scan_junk not allowed by ACL"}], "calls: %r" % got)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(data)


def variant_scans_junk(ctx):
    junk = os.path.join(ctx.work, "junk")
    write(os.path.join(junk, "tmp", "old.tmp"), "12345")
    write(os.path.join(junk, "tmp", "sub", "deep.tmp"), "deep")
    write(os.path.join(junk, "logs", "x.log"), "log")
    write(os.path.join(junk, "thumbs", "t.png"), "thumb!")
    write(os.path.join(junk, "browser", "b.bin"), "b")
    cache = os.path.join(ctx.desktop.home, ".cache", "e2e-cache")
    os.makedirs(cache, exist_ok=True)
    ctx.platform.page("/app/pc-optimizer", test_page(CALLS_JS + """
      callAll([['opt_scan_junk']]).then(function (r) { report('calls', {results: r}); });
    """))
    ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0", "TMPDIR": os.path.join(junk, "tmp"),
                   "LOGS_DIR": os.path.join(junk, "logs"), "THUMBNAILS_DIR": os.path.join(junk, "thumbs"),
                   "BROWSER_CACHE_DIR": os.path.join(junk, "browser")})
    got = ctx.platform.wait_report("calls", timeout=30)["results"]
    check(got[0]["ok"], "scan: %r" % got[0])
    entries = got[0]["value"]["junk"]
    # The home's cache folder also holds what the shell's own web engine keeps there.
    others = [e for e in entries if e["type"] != "cache"]
    check(others == [{"name": os.path.join(junk, "tmp", "old.tmp"), "size": 5, "type": "temp"},
                     {"name": os.path.join(junk, "logs", "x.log"), "size": 3, "type": "log"},
                     {"name": os.path.join(junk, "thumbs", "t.png"), "size": 6, "type": "thumbnail"},
                     {"name": os.path.join(junk, "browser", "b.bin"), "size": 1, "type": "browser_cache"}],
          "junk: %r" % entries)
    check({"name": cache, "size": os.stat(cache).st_size, "type": "cache"} in entries, "cache: %r" % entries)
    types = [e["type"] for e in entries]
    check(types == sorted(types, key=["temp", "cache", "log", "thumbnail", "browser_cache"].index),
          "source order: %r" % types)


SCENARIOS = {
    "opt_shipped_build_refuses": {"run": shipped_build_refuses, "timeout": 90},
    "opt_variant_scans_junk": {"run": variant_scans_junk, "timeout": 90, "keyring": False, "variant": "pc-optimizer"},
}
