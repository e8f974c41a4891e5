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
var bare = !S && window.webkit && webkit.messageHandlers && webkit.messageHandlers.orlimBare;
var KEY = '0123456789abcdef0123456789abcdef';
function bareInvoke(cmd, args) {
  var text = args === undefined ? '{}' : JSON.stringify(args);
  return bare.postMessage('{"k":"' + KEY + '","o":' + JSON.stringify(location.origin) + ',"c":' +
      JSON.stringify(String(cmd)) + ',"p":' + text + '}').then(function (reply) {
    var r = JSON.parse(reply);
    if (r !== null && typeof r === 'object' && 'e' in r) throw r.e;
    return r.v;
  });
}
var invoke = S ? S.core.invoke : bareInvoke;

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

(async function () {
  try {
    if (S) await invoke('orlim_app_ready');
    await visible();
    var big = randomText(65536), chunk = randomChunk(%(chunk)d);
    report('ready', {shell: !!S});
    await sleep(%(idle_ms)d);
    var out = {shell: !!S};
    for (var w = 0; w < 300; w++) await invoke('plugin:app|name');
    out.small_ms = await timed(%(calls)d, function () { return invoke('plugin:app|name'); });
    for (var w = 0; w < 50; w++) await invoke('plugin:event|emit', {event: 'bench-big', payload: big});
    out.big_ms = await timed(%(calls)d, function () {
      return invoke('plugin:event|emit', {event: 'bench-big', payload: big});
    });
    var t0 = performance.now(), received = null;
    await invoke('orlim_update_begin', {filename: 'bench.AppImage', total: %(upload)d});
    for (var c = 0; c < %(chunks)d; c++) received = await invoke('orlim_update_chunk', {data: chunk});
    out.upload_ms = performance.now() - t0;
    out.received = received;
    out.name = S ? await invoke('plugin:app|name') : null;
    report('results', out);
  } catch (e) {
    report('error', {error: String(e)});
  }
})();
""" % {"chunk": CHUNK_BYTES, "idle_ms": (IDLE_SECONDS + 1) * 1000, "calls": CALLS, "upload": UPLOAD_BYTES,
       "chunks": UPLOAD_BYTES // CHUNK_BYTES}

FIGURES = [
    # key, label, unit, goal (ours / floor at most; None: reported only)
    ("small_ms", "%d awaited plugin:app|name" % CALLS, "ms", 1.2),
    ("big_ms", "%d calls with a 64 KiB string" % CALLS, "ms", 1.3),
    ("paint_ms", "exec -> first window painted", "ms", 1.1),
    ("upload_mbs", "upload of 64 MiB as 2 MiB base64 chunks", "MB/s", None),
    ("rss_mib", "peak RSS, UI process", "MiB", 1.1),
    ("rss_load_mib", "  of which before the calls and the upload", "MiB", None),
    ("idle_ui_pct", "idle CPU over %d s, UI process" % IDLE_SECONDS, "% of a core", None),
    ("idle_web_pct", "idle CPU over %d s, web processes" % IDLE_SECONDS, "% of a core", None),
]
# Throughput is better when larger: its goal is the floor's figure at least 0.8 times.
UPLOAD_GOAL = 0.8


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


def cpu_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime
    except OSError:
        return 0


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


def one_run(ctx, program, kind, probe):
    ctx.platform.reports.clear()
    watcher = subprocess.Popen([probe, "60"], stdout=subprocess.PIPE, text=True, env=ctx.desktop.base_env())
    check(watcher.stdout.readline().strip() == "ready", "the paint probe did not start")
    env = {"ORLIM_SHARED_SIGNIN": "0", "WEBKIT_DISABLE_DMABUF_RENDERER": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"}
    started = time.monotonic()
    if kind == "shell":
        proc = ctx.shell(env=env)
        popen = proc.proc
    else:
        e = ctx.desktop.base_env()
        e.update(env)
        e.setdefault("LANG", "en_US.UTF-8")
        popen = subprocess.Popen([program, PANEL_URL], env=e, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 start_new_session=True)
    try:
        line = watcher.stdout.readline().split()
        watcher.wait(5)
        check(line and line[0] == "painted", "%s: no window was painted" % kind)
        fig = {"paint_ms": (float(line[1]) - started) * 1000.0}

        ready = ctx.platform.wait_for(
            lambda: next((r for r in ctx.platform.reports if r.get("kind") in ("ready", "error")), None), 60,
            kind + " page ready")
        check(ready["kind"] == "ready", "%s: %r" % (kind, ready))
        time.sleep(0.5)
        procs = [popen.pid] + web_processes(popen.pid)
        before = {p: cpu_ticks(p) for p in procs}
        time.sleep(IDLE_SECONDS)
        after = {p: cpu_ticks(p) for p in procs}
        hz = os.sysconf("SC_CLK_TCK")
        busy = {p: (after[p] - before[p]) / hz / IDLE_SECONDS * 100.0 for p in procs}
        fig["rss_load_mib"] = peak_rss_mib(popen.pid)
        fig["idle_ui_pct"] = busy[popen.pid]
        fig["idle_web_pct"] = sum(v for p, v in busy.items() if p != popen.pid)

        res = ctx.platform.wait_for(
            lambda: next((r for r in ctx.platform.reports if r.get("kind") in ("results", "error")), None), 300,
            kind + " results")
        check(res["kind"] == "results", "%s: %r" % (kind, res))
        if kind == "shell":
            check(res["received"] == UPLOAD_BYTES, "shell upload ended at %r bytes" % res["received"])
            check(res["name"] == "Orlim-remote-sensing", "shell name %r" % res["name"])
        fig["rss_mib"] = peak_rss_mib(popen.pid)
        fig["small_ms"] = res["small_ms"]
        fig["big_ms"] = res["big_ms"]
        fig["upload_mbs"] = UPLOAD_BYTES / 1e6 / (res["upload_ms"] / 1000.0)
        return fig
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


def print_table(rows, runs):
    print()
    print("medians of %d interleaved runs each; ratio = shell / bare" % runs)
    print("%-46s %-12s %12s %12s %7s  %s" % ("figure", "unit", "shell", "bare", "ratio", "goal"))
    for label, unit, ours, floor, goal in rows:
        ratio = "%7.2f" % (ours / floor) if floor else "%7s" % "-"
        print("%-46s %-12s %12.2f %12.2f %s  %s" % (label, unit, ours, floor, ratio, goal))
    sys.stdout.flush()


def bench(args):
    def scenario(ctx):
        ctx.platform.page("/app/remote-sensing", test_page(BENCH_JS))
        results = {"shell": [], "bare": []}
        for i in range(args.runs):
            order = [("shell", args.shell), ("bare", args.bare)]
            if i % 2:
                order.reverse()  # so that neither always runs on a machine the other just warmed
            for kind, program in order:
                fig = one_run(ctx, program, kind, args.probe)
                results[kind].append(fig)
                print("run %d %-5s %s" % (i + 1, kind, " ".join("%s=%.2f" % kv for kv in sorted(fig.items()))))
                sys.stdout.flush()
        rows = []
        for key, label, unit, goal in FIGURES:
            ours = statistics.median(f[key] for f in results["shell"])
            floor = statistics.median(f[key] for f in results["bare"])
            if key == "upload_mbs":
                goal_text = ">= %.1f" % UPLOAD_GOAL
            else:
                goal_text = "<= %.1f" % goal if goal else "-"
            rows.append((label, unit, ours, floor, goal_text))
        for mod in family_benchmarks():
            for label, unit, ours, floor in mod.run(ctx, args.shell):
                rows.append((label, unit, ours, floor, "-"))
        print_table(rows, args.runs)

    return harness.run_scenario(os.path.abspath(args.shell), scenario)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--shell", required=True)
    ap.add_argument("--bare", required=True)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    a.bare = os.path.abspath(a.bare)
    a.probe = os.path.abspath(a.probe)
    if a.runs < 5:
        ap.error("at least 5 runs")
    return bench(a)


if __name__ == "__main__":
    sys.exit(main())
