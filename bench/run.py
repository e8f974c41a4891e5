#!/usr/bin/env python3
"""The shell against the bare engine, in the end-to-end sandbox (needs root).

Both programs load the same page from the fake platform; runs alternate shell, bare,
shell, bare, ... and every figure is the median over the runs, printed as ours, the floor
and the ratio ours / floor. Benchmarks, not tests: nothing here passes or fails on a
figure.

    bench/run.py --shell PATH --bare PATH --probe PATH [--runs N]
"""

import argparse
import glob
import importlib.util
import os
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import harness  # noqa: E402
from harness import PANEL_URL, ScenarioFailed, check, test_page  # noqa: E402

IDLE_SECONDS = 10
MIB = 1024 * 1024
UPLOAD_BYTES = 64 * MIB
CHUNK_BYTES = 2 * MIB
CALLS = 1000

# The page: the same work in both programs. In the shell it calls through the shell's
# page API; in the bare program it writes the same message text itself and posts it to
# the bare handler.
BENCH_JS = """
var S = window.__ORLIM_SHELL__;
var handlers = !S && window.webkit && webkit.messageHandlers;
var KEY = '0123456789abcdef0123456789abcdef';
function bareInvokeOn(handler) {
  return function (cmd, args) {
    var text = args === undefined ? '{}' : JSON.stringify(args);
    return handler.postMessage('{"k":"' + KEY + '","o":' + JSON.stringify(location.origin) + ',"c":' +
        JSON.stringify(String(cmd)) + ',"p":' + text + '}').then(function (reply) {
      var r = JSON.parse(reply);
      if (r !== null && typeof r === 'object' && 'e' in r) throw r.e;
      return r.v;
    });
  };
}
var invoke = S ? S.core.invoke : bareInvokeOn(handlers.orlimBare);

function visible() {
  return new Promise(function (resolve) {
    if (document.visibilityState === 'visible') return resolve();
    document.addEventListener('visibilitychange', function on() {
      if (document.visibilityState === 'visible') { document.removeEventListener('visibilitychange', on); resolve(); }
    });
  });
}
function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
async function timed(n, fn) {
  var t0 = performance.now();
  for (var i = 0; i < n; i++) await fn(i);
  return performance.now() - t0;
}
function randomText(n) {
  var abc = 'abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789', s = [];
  for (var i = 0; i < n; i++) s.push(abc[(Math.random() * abc.length) | 0]);
  return s.join('');
}
function randomChunk(bytes) {
  var raw = new Uint8Array(bytes), s = '';
  for (var off = 0; off < bytes; off += 65536) crypto.getRandomValues(raw.subarray(off, off + 65536));
  for (var i = 0; i < bytes; i += 0x8000) s += String.fromCharCode.apply(null, raw.subarray(i, i + 0x8000));
  return btoa(s);
}
async function upload(call, chunk) {
  var t0 = performance.now(), received = null;
  await call('orlim_update_begin', {filename: 'bench.AppImage', total: %(upload)d});
  for (var c = 0; c < %(chunks)d; c++) received = await call('orlim_update_chunk', {data: chunk});
  return {ms: performance.now() - t0, received: received};
}

(async function () {
  try {
    // Where this document's navigation started, on the wall clock the runner also reads.
    var navigation = performance.timeOrigin;
    if (S) await invoke('orlim_app_ready');
    // The idle reference: the bare page that, like every page in the shell, sends one
    // message at load and waits for its answer.
    else if (/[?&]ready=1(&|$)/.test(location.search)) await invoke('plugin:app|name');
    await visible();
    report('ready', {shell: !!S, navigation: navigation});
    await sleep(%(idle_ms)d);
    // Made after the idle figures: their garbage would be collected inside the idle window.
    var big = randomText(65536), chunk = randomChunk(%(chunk)d);
    var out = {shell: !!S};
    for (var w = 0; w < 300; w++) await invoke('plugin:app|name');
    out.small_ms = await timed(%(calls)d, function () { return invoke('plugin:app|name'); });
    for (var w = 0; w < 50; w++) await invoke('plugin:event|emit', {event: 'bench-big', payload: big});
    out.big_ms = await timed(%(calls)d, function () {
      return invoke('plugin:event|emit', {event: 'bench-big', payload: big});
    });
    var sent = await upload(invoke, chunk);
    out.upload_ms = sent.ms;
    out.received = sent.received;
    out.name = S ? await invoke('plugin:app|name') : null;
    if (!S) {
      // The floor with the physical work, after the peak memory of the transport's run
      // has been read.
      await report('transport-done', {});
      await sleep(1500);
      var written = await upload(bareInvokeOn(handlers.orlimBareWrite), chunk);
      out.upload_write_ms = written.ms;
      out.received = written.received;
    }
    report('results', out);
  } catch (e) {
    report('error', {error: String(e)});
  }
})();
""" % {"chunk": CHUNK_BYTES, "idle_ms": (IDLE_SECONDS + 1) * 1000, "calls": CALLS, "upload": UPLOAD_BYTES,
       "chunks": UPLOAD_BYTES // CHUNK_BYTES}

CHUNKS = UPLOAD_BYTES // CHUNK_BYTES

# The shell's first window is its splash; the bare program has only its main window.
FIRST_WINDOW = {"shell": "640x400", "bare": "1280x800", "bare-ready": "1280x800"}


class Goal:
    """How a row is judged: the ratio shell / bare at most or at least a value, or the
    shell's own figure at most a value."""

    def __init__(self, kind, value):
        self.kind, self.value = kind, value

    def text(self):
        return {"max": "<= %.2f", "min": ">= %.2f", "abs": "shell <= %g"}[self.kind] % self.value


# key in the shell's figures, key in the bare's, label, unit, goal (None: reported only)
FIGURES = [
    ("small_ms", "small_ms", "%s awaited plugin:app|name" % format(CALLS, ","), "ms", Goal("max", 1.10)),
    ("big_ms", "big_ms", "%s calls with a 64 KiB string" % format(CALLS, ","), "ms", Goal("max", 1.10)),
    ("paint_ms", "paint_ms", "exec -> first window painted", "ms", Goal("max", 1.05)),
    ("nav_ms", "nav_ms", "exec -> page navigation start", "ms", Goal("max", 1.10)),
    ("upload_mbs", "upload_mbs", "upload of 64 MiB as 2 MiB base64 chunks, transport floor", "MB/s",
     Goal("min", 0.85)),
    ("upload_mbs", "upload_write_mbs", "  the same against the floor with decode and write", "MB/s", None),
    ("chunk_ms", "chunk_ms", "  per chunk, transport floor", "ms", None),
    ("chunk_ms", "chunk_write_ms", "  per chunk, floor with decode and write", "ms", None),
    ("rss_mib", "rss_mib", "peak RSS of the UI process", "MiB", Goal("max", 1.08)),
    ("rss_load_mib", "rss_load_mib", "  of which before the calls and the upload", "MiB", None),
    ("idle_web_ms", "idle_web_ms", "idle %d s: web process CPU" % IDLE_SECONDS, "ms", Goal("abs", 2.0)),
    ("idle_web_ms", "ready:idle_web_ms", "  the same against the bare page with one message at load", "ms", None),
    ("idle_ui_cs", "idle_ui_cs", "idle %d s: UI process context switches" % IDLE_SECONDS, "count", None),
    ("idle_ui_ms", "idle_ui_ms", "idle %d s: UI process CPU" % IDLE_SECONDS, "ms", None),
]

# Start-up marks (ORLIM_STARTUP_MARKS), in the order start-up passes them, with what
# each step covers. Both programs write "main", "gtk-init", "web-context", "main-window"
# and the load marks of their main window.
MARKS = [
    ("main", "exec -> main: loading, relocation, static initializers"),
    ("context", "application context: identity, family permission tables"),
    ("command-index", "the families' command tables and their index"),
    ("gtk-init", "GTK and the display"),
    ("web-context", "web context and website data manager"),
    ("asset-scheme", "asset scheme"),
    ("icon", "default window icon"),
    ("core-plugins", "core plugins"),
    ("setup", "event loop started, setup hook called"),
    ("states", "managed states"),
    ("signin-start", "shared sign-in start (device lock, keyring and Secret Service)"),
    ("splash-window", "splash window and its web view (its page asked for after the hook)"),
    ("main-window", "main window, its web view and its page asked for (web process started, engine set-up)"),
    ("setup-done", "watcher threads started, hook returned"),
    ("load-asked-splash", "splash page asked for (its web process started)"),
    ("first-draw-splash", "first frame drawn of the splash window"),
    ("load-started-splash", "splash page load started (its web process is up)"),
    ("load-finished-splash", "splash page loaded"),
    ("first-draw-main", "first frame drawn of the main window"),
    ("load-started-main", "main page load started"),
    ("load-committed-main", "main page committed"),
]


def children(pid):
    out = []
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            out.append(int(stat.split("/")[2]))
    return out


def threads(pid):
    """{tid: (cpu ns, context switches)} of every thread the process has now."""
    out = {}
    for task in glob.glob("/proc/%d/task/[0-9]*" % pid):
        try:
            with open(task + "/schedstat") as f:
                cpu = int(f.read().split()[0])
            switches = 0
            with open(task + "/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
            out[int(task.rsplit("/", 1)[1])] = (cpu, switches)
        except (OSError, ValueError, IndexError):
            pass
    return out


def busy(before, after):
    """CPU ms and context switches between two `threads` readings. A thread that ended in
    between is not counted; one that started is counted from zero."""
    ms = switches = 0
    for tid, (cpu, cs) in after.items():
        cpu0, cs0 = before.get(tid, (0, 0))
        ms += (cpu - cpu0) / 1e6
        switches += cs - cs0
    return ms, switches


def peak_rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def web_processes(pid):
    found = []
    for child in children(pid):
        try:
            with open("/proc/%d/comm" % child) as f:
                if f.read().startswith("WebKitWebProces"):
                    found.append(child)
        except OSError:
            pass
    return found


def read_marks(path, started):
    """{mark: ms after exec} from a program's standard error."""
    marks = {}
    try:
        with open(path, errors="replace") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3 and parts[0] == "startup-mark" and parts[1] not in marks:
                    marks[parts[1]] = (float(parts[2]) - started) * 1000.0
    except OSError:
        pass
    return marks


def one_run(ctx, program, kind, probe, signin):
    ctx.platform.reports.clear()
    watcher = subprocess.Popen([probe, "60"], stdout=subprocess.PIPE, text=True, env=ctx.desktop.base_env())
    check(watcher.stdout.readline().strip() == "ready", "the paint probe did not start")
    env = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1", "ORLIM_STARTUP_MARKS": "1"}
    if not signin:
        env["ORLIM_SHARED_SIGNIN"] = "0"
    err_path = os.path.join(ctx.work, "bench-%s.err" % kind)
    if kind == "shell":
        started_wall, started = time.time(), time.monotonic()
        proc = ctx.shell(env=env)
        popen = proc.proc
        err_path = proc.err_path
    else:
        e = ctx.desktop.base_env()
        e.update(env)
        e.setdefault("LANG", "en_US.UTF-8")
        started_wall, started = time.time(), time.monotonic()
        url = PANEL_URL + ("?ready=1" if kind == "bare-ready" else "")
        popen = subprocess.Popen([program, url], env=e, stdout=subprocess.DEVNULL, stderr=open(err_path, "w"),
                                 start_new_session=True)
    try:
        line = watcher.stdout.readline().split()
        watcher.wait(5)
        check(line and line[0] == "painted", "%s: no window was painted" % kind)
        check(line[2] == FIRST_WINDOW[kind], "%s: the first painted window is %s, not %s" % (kind, line[2],
                                                                                             FIRST_WINDOW[kind]))
        fig = {"paint_ms": (float(line[1]) - started) * 1000.0}

        ready = ctx.platform.wait_for(
            lambda: next((r for r in ctx.platform.reports if r.get("kind") in ("ready", "error")), None), 60,
            kind + " page ready")
        check(ready["kind"] == "ready", "%s: %r" % (kind, ready))
        fig["nav_ms"] = ready["navigation"] - started_wall * 1000.0
        time.sleep(0.5)
        ui = popen.pid
        webs = web_processes(ui)
        before = {p: threads(p) for p in [ui] + webs}
        time.sleep(IDLE_SECONDS)
        after = {p: threads(p) for p in [ui] + webs}
        fig["rss_load_mib"] = peak_rss_mib(ui)
        fig["idle_ui_ms"], fig["idle_ui_cs"] = busy(before[ui], after[ui])
        fig["idle_web_ms"] = sum(busy(before[p], after[p])[0] for p in webs)
        if kind == "bare-ready":
            return fig, {}

        if kind == "bare":
            ctx.platform.wait_for(
                lambda: next((r for r in ctx.platform.reports if r.get("kind") in ("transport-done", "error")), None),
                300, kind + " transport upload")
            fig["rss_mib"] = peak_rss_mib(ui)
        res = ctx.platform.wait_for(
            lambda: next((r for r in ctx.platform.reports if r.get("kind") in ("results", "error")), None), 300,
            kind + " results")
        check(res["kind"] == "results", "%s: %r" % (kind, res))
        check(res["received"] == UPLOAD_BYTES, "%s upload ended at %r bytes" % (kind, res["received"]))
        if kind == "shell":
            check(res["name"] == "Orlim-remote-sensing", "shell name %r" % res["name"])
            fig["rss_mib"] = peak_rss_mib(ui)
        fig["small_ms"] = res["small_ms"]
        fig["big_ms"] = res["big_ms"]
        fig["upload_mbs"] = UPLOAD_BYTES / 1e6 / (res["upload_ms"] / 1000.0)
        fig["chunk_ms"] = res["upload_ms"] / CHUNKS
        if kind == "bare":
            fig["upload_write_mbs"] = UPLOAD_BYTES / 1e6 / (res["upload_write_ms"] / 1000.0)
            fig["chunk_write_ms"] = res["upload_write_ms"] / CHUNKS
        return fig, read_marks(err_path, started)
    finally:
        if watcher.poll() is None:
            watcher.kill()
        if kind == "shell":
            proc.stop()
        else:
            # The whole group: the engine's own processes go with the program.
            try:
                os.killpg(popen.pid, signal.SIGTERM)
                popen.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(popen.pid, signal.SIGKILL)
                popen.wait()
            except ProcessLookupError:
                pass


def loader_statistics(args):
    """The dynamic loader's own count of its start-up work, from one start of each program
    that ends before it opens a window: cycles and relocations."""
    rows = {}
    for kind, cmd in (("shell", [args.shell, "--orlim-signin-state"]), ("bare", [args.bare])):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": "/nonexistent", "LD_DEBUG": "statistics"}
        r = subprocess.run(cmd, env=env, capture_output=True, text=True)
        found = {}
        for line in r.stderr.splitlines():
            if "total startup time in dynamic loader:" in line:
                found["cycles"] = int(line.split(":")[-1].split()[0])
            elif "final number of relocations:" in line or (
                    "number of relocations:" in line and "cache" not in line and "final" not in line):
                found["relocations"] = int(line.split(":")[-1])
        rows[kind] = found
    return rows


def family_benchmarks():
    """bench/families/*.py: each may define run(ctx, shell_binary) -> list of
    (label, unit, ours, floor), run inside the same sandbox after the figures above."""
    found = []
    for path in sorted(glob.glob(os.path.join(HERE, "families", "*.py"))):
        spec = importlib.util.spec_from_file_location("bench_family_" + os.path.basename(path)[:-3], path)
        mod = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(mod)
        found.append(mod)
    return found


def ratio_text(ours, floor):
    return "%7.2f" % (ours / floor) if floor else "%7s" % "-"


def print_table(rows, runs, signin):
    print()
    print("medians of %d interleaved runs each; ratio = shell / bare; the shared sign-in %s" %
          (runs, "on, as shipped" if signin else "off"))
    print("%-56s %-6s %10s %10s %7s  %s" % ("figure", "unit", "shell", "bare", "ratio", "goal"))
    for label, unit, ours, floor, goal in rows:
        print("%-56s %-6s %10.2f %10.2f %s  %s" % (label, unit, ours, floor, ratio_text(ours, floor), goal))
    sys.stdout.flush()


def print_startup(marks, loader):
    print()
    print("start-up, ms after exec (medians), in the shell's order; step = since the mark above it")
    print("%-22s %9s %7s %9s %7s  %s" % ("mark", "shell", "step", "bare", "step", "what"))
    rows = []
    for order, (name, what) in enumerate(MARKS):
        at = {}
        for kind in ("shell", "bare"):
            seen = [m[name] for m in marks[kind] if name in m]
            at[kind] = statistics.median(seen) if seen else None
        if at["shell"] is not None or at["bare"] is not None:
            rows.append((at["shell"] if at["shell"] is not None else at["bare"], order, name, what, at))
    previous = {"shell": 0.0, "bare": 0.0}
    for _, _, name, what, at in sorted(rows):
        cells = []
        for kind in ("shell", "bare"):
            if at[kind] is None:
                cells += ["-", "-"]
            else:
                cells += ["%.1f" % at[kind], "%.1f" % (at[kind] - previous[kind])]
                previous[kind] = at[kind]
        print("%-22s %9s %7s %9s %7s  %s" % tuple([name] + cells + [what]))
    for kind in ("shell", "bare"):
        found = loader.get(kind, {})
        print("dynamic loader, %-5s: %s cycles, %s relocations" % (kind, format(found.get("cycles", 0), ","),
                                                                   format(found.get("relocations", 0), ",")))
    sys.stdout.flush()


def bench(args):
    def scenario(ctx):
        ctx.platform.page("/app/remote-sensing", test_page(BENCH_JS))
        results = {"shell": [], "bare": [], "bare-ready": []}
        marks = {"shell": [], "bare": []}
        for i in range(args.runs):
            order = [("shell", args.shell), ("bare", args.bare), ("bare-ready", args.bare)]
            if i % 2:
                order.reverse()  # so that neither always runs on a machine the other just warmed
            for kind, program in order:
                fig, got = one_run(ctx, program, kind, args.probe, args.signin == "on")
                results[kind].append(fig)
                if kind in marks:
                    marks[kind].append(got)
                print("run %d %-5s %s" % (i + 1, kind, " ".join("%s=%.2f" % kv for kv in sorted(fig.items()))))
                sys.stdout.flush()
        rows = []
        for ours_key, floor_key, label, unit, goal in FIGURES:
            ours = statistics.median(f[ours_key] for f in results["shell"])
            floor_kind, _, floor_key = floor_key.rpartition(":")
            floor = statistics.median(f[floor_key] for f in results["bare-" + floor_kind if floor_kind else "bare"])
            rows.append((label, unit, ours, floor, goal.text() if goal else "-"))
        for mod in family_benchmarks():
            for label, unit, ours, floor in mod.run(ctx, args.shell):
                rows.append((label, unit, ours, floor, "-"))
        print_table(rows, args.runs, args.signin == "on")
        print_startup(marks, loader_statistics(args))

    return harness.run_scenario(os.path.abspath(args.shell), scenario)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--shell", required=True)
    ap.add_argument("--bare", required=True)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--signin", choices=("on", "off"), default="on",
                    help="the shared sign-in: on as shipped (the default), or off")
    a = ap.parse_args()
    a.bare = os.path.abspath(a.bare)
    a.probe = os.path.abspath(a.probe)
    if a.runs < 5:
        ap.error("at least 5 runs")
    return bench(a)


if __name__ == "__main__":
    sys.exit(main())
