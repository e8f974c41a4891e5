"""The PC optimizer's commands from a platform page."""

import os
import threading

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


def clean_not_redirected(ctx):
    # The owner of the log folder swaps it for a link to the user's documents as soon as
    # the clean has moved its first item out.
    junk = os.path.join(ctx.work, "junk")
    logs = os.path.join(junk, "logs")
    docs = os.path.join(ctx.desktop.home, "Documents")
    recycle = os.path.join(junk, "recycle")
    for d in ("tmp", "thumbs", "browser", "recycle"):
        os.makedirs(os.path.join(junk, d), exist_ok=True)
    for i in range(10000):
        write(os.path.join(logs, "log-%05d.log" % i), "l")
    for i in range(3000):
        write(os.path.join(docs, "doc-%04d.txt" % i), "d")
    before = os.stat(logs).st_mtime_ns
    swapped = threading.Event()
    done = threading.Event()

    def swap():
        while not done.is_set():
            if os.stat(logs).st_mtime_ns != before:
                os.rename(logs, logs + ".opened")
                os.symlink(docs, logs)
                swapped.set()
                return

    swapper = threading.Thread(target=swap, daemon=True)
    swapper.start()
    ctx.platform.page("/app/pc-optimizer", test_page(CALLS_JS + """
      callAll([['opt_clean']]).then(function (r) { report('calls', {results: r}); });
    """))
    try:
        ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0", "TMPDIR": os.path.join(junk, "tmp"), "LOGS_DIR": logs,
                       "THUMBNAILS_DIR": os.path.join(junk, "thumbs"),
                       "BROWSER_CACHE_DIR": os.path.join(junk, "browser"), "RECYCLE_BIN": recycle})
        got = ctx.platform.wait_report("calls", timeout=60)["results"]
    finally:
        done.set()
        swapper.join()
    check(swapped.is_set(), "the log folder was never swapped")
    check(got[0]["ok"], "clean: %r" % got[0])
    check(sorted(os.listdir(docs)) == ["doc-%04d.txt" % i for i in range(3000)], "the documents moved")
    check(not [n for n in os.listdir(recycle) if n.startswith("doc-")], "documents in the recycle folder")
    names = [e["name"] for e in got[0]["value"]["cleaned"] if e["name"].startswith(logs + "/")]
    check(names and all(n[len(logs) + 1:].startswith("log-") for n in names), "cleaned: %r" % names[:5])
    # The clean went on in the folder it had opened, whatever its name led to by then.
    check(os.listdir(logs + ".opened") == [] and len(names) == 10000, "logs left: %d moved %d"
          % (len(os.listdir(logs + ".opened")), len(names)))


SCENARIOS = {
    "opt_shipped_build_refuses": {"run": shipped_build_refuses, "timeout": 90},
    "opt_variant_scans_junk": {"run": variant_scans_junk, "timeout": 90, "keyring": False, "variant": "pc-optimizer"},
    "opt_clean_not_redirected": {"run": clean_not_redirected, "timeout": 120, "keyring": False,
                                 "variant": "pc-optimizer"},
}
