"""The system monitor through the real binary: its own build answers the snapshot and the
process list; the shipped build has no state for it; programs that print far more than a
real machine has keep the shell's memory bounded and its GTK thread answering."""

import os

from harness import Response, check, test_page
from scenarios_ipc import CALLS_JS

SNAPSHOT_KEYS = ["cpu", "disks", "load", "memory", "networks", "os", "processes", "temps"]


def calls_from(panel, calls, ctx):
    ctx.platform.page("/app/" + panel, test_page(CALLS_JS + """
      callAll(%s).then(function (r) { report('calls', {results: r}); });
    """ % calls))
    ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    return ctx.platform.wait_report("calls", timeout=60)["results"]


def system_monitor_build_answers(ctx):
    got = calls_from("system-monitor", [["sysmon_snapshot"], ["sysmon_processes"], ["sysmon_kill", {"pid": 1}],
                                        ["sysmon_kill", {"pid": 4242, "tree": "true"}], ["sysmon_run", {"cmd": "  "}]],
                     ctx)
    snap, procs, kill_one, bad_tree, blank = got
    check(snap["ok"] and sorted(snap["value"].keys()) == SNAPSHOT_KEYS, "snapshot: %r" % snap)
    check(snap["value"]["cpu"]["logical"] > 0 and snap["value"]["memory"]["total"] > 0, "snapshot values: %r" % snap)
    check(procs["ok"], "processes: %r" % procs)
    me = procs["value"]["self"]
    mine = [p for p in procs["value"]["processes"] if p["pid"] == me]
    check(len(mine) == 1 and len(mine[0]) == 14, "own process in the list: %r" % mine)
    check(kill_one == {"ok": False, "error": "this process cannot be ended"}, "kill 1: %r" % kill_one)
    check(not bad_tree["ok"] and bad_tree["error"].startswith("invalid args `tree` for command `sysmon_kill`"),
          "tree as text: %r" % bad_tree)
    check(blank == {"ok": False, "error": "empty"}, "blank run: %r" % blank)


def status_kib(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def own_memory_is_statm_resident_size(ctx):
    ctx.platform.page("/app/system-monitor", test_page(CALLS_JS + WAIT_GO_JS + """
      (async function () {
        // Later calls reuse what the first ones took, so the process holds still meanwhile.
        await callAll([['sysmon_processes'], ['sysmon_processes'], ['sysmon_processes']]);
        report('warm', {});
        await waitGo();
        var last = (await callAll([['sysmon_processes']]))[0].value;
        var mine = last.processes.filter(function (p) { return p.pid === last.self; });
        report('mem', {mem: mine.length === 1 ? mine[0].mem : null, self: last.self});
      })();
    """))
    ctx.platform.route("/go", Response(404, "wait", content_type="text/plain"))
    shell = ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    ctx.platform.wait_report("warm", timeout=60)

    # The engine gives pages back and takes them again from moment to moment, so statm is
    # read all the while the call is out; the body read it at one of those moments.
    page = os.sysconf("SC_PAGE_SIZE")
    samples = []
    with open("/proc/%d/statm" % shell.proc.pid, "rb", buffering=0) as f:
        ctx.platform.route("/go", Response(200, "go", content_type="text/plain"))
        while not any(r.get("kind") == "mem" for r in ctx.platform.reports) and len(samples) < 2000000:
            f.seek(0)
            samples.append(int(f.read().split()[1]) * page)
    got = ctx.platform.wait_report("mem", timeout=60)
    nearest = min(samples, key=lambda v: abs(v - got["mem"])) if got["mem"] is not None else None
    print("e2e: own mem %r; statm resident %d..%d over %d reads, nearest %r" % (
        got["mem"], min(samples), max(samples), len(samples), nearest))
    check(got["self"] == shell.proc.pid, "self: %r" % got)
    check(nearest is not None and abs(got["mem"] - nearest) <= 64 * 1024,
          "mem %r against statm's %r" % (got["mem"], nearest))


def peak_after_go(ctx, shell, kind, timeout):
    """Once the page is ready: the resident size, then the go-ahead, then the page's report
    and the peak size since the go-ahead."""
    ctx.platform.wait_report("ready", timeout=60)
    pid = shell.proc.pid
    base = status_kib(pid, "VmRSS")
    with open("/proc/%d/clear_refs" % pid, "w") as f:
        f.write("5")  # resets VmHWM to the present size
    ctx.platform.route("/go", Response(200, "go", content_type="text/plain"))
    got = ctx.platform.wait_report(kind, timeout=timeout)
    return got, base, status_kib(pid, "VmHWM")


# A chain of cheap calls answered on the GTK thread, counted in `beats`.
HEARTBEAT_JS = """
var beats = 0, beating = true;
async function heartbeat() {
  while (beating) {
    await window.__ORLIM_SHELL__.core.invoke('plugin:app|name', {});
    beats++;
    await new Promise(function (ok) { setTimeout(ok, 5); });  // paced: its own garbage stays small
  }
}
"""

WAIT_GO_JS = """
async function waitGo() {
  for (;;) {
    var r = await fetch('/go', {cache: 'no-store'});
    if (r.status === 200) return;
    await new Promise(function (ok) { setTimeout(ok, 100); });
  }
}
"""


# A page that waits for the go-ahead (so the baseline is taken first), then keeps the
# heartbeat going while it calls the listings.
FLOOD_JS = CALLS_JS + WAIT_GO_JS + HEARTBEAT_JS + """
async function timed(cmd) {
  var before = beats;
  var got = (await callAll([[cmd]]))[0];
  return {got: got, beats: beats - before};
}
(async function () {
  var S = window.__ORLIM_SHELL__;
  await S.core.invoke('sysmon_snapshot', {});
  report('ready', {});
  await waitGo();
  heartbeat();
  var first = await S.core.invoke('sysmon_gpus', {});
  var sample = first;
  while (!('t' in sample)) {
    await new Promise(function (ok) { setTimeout(ok, 200); });
    sample = await S.core.invoke('sysmon_gpus', {});
  }
  var same = 0;
  for (var i = 0; i < 200; i++) {
    var again = await S.core.invoke('sysmon_gpus', {});
    if (again.t === sample.t && again.gpus.length === sample.gpus.length) same++;
  }
  var services = await timed('sysmon_services');
  var windows = await timed('sysmon_app_windows');
  var after = await callAll([['sysmon_snapshot'], ['sysmon_processes']]);
  beating = false;
  report('flood', {first: first, gpus: sample.gpus.length, procs: Object.keys(sample.procs).length,
                   same: same, services: {ok: services.got.ok, n: services.got.ok ? services.got.value.services.length : 0,
                                          beats: services.beats},
                   windows: {ok: windows.got.ok, n: windows.got.ok ? windows.got.value.pids.length : 0,
                             beats: windows.beats},
                   after: after.map(function (r) { return r.ok; }), beats: beats});
})().catch(function (e) { report('flood', {error: String(e)}); });
"""


def flooding_programs_stay_bounded(ctx):
    # 2 MiB each: nine-byte adapter lines, eight-byte unit lines, window lines of distinct ids.
    two_mib = 2 << 20
    outputs = {
        "nvidia": ",,,,,,,,\n" * (two_mib // 9),
        "units": "a b c d\n" * (two_mib // 8),
        "windows": "".join("0x1 0 %d h w\n" % pid for pid in range(1, two_mib // 14)),
    }
    for name, text in outputs.items():
        with open(os.path.join(ctx.work, name + ".out"), "w") as f:
            f.write(text)
    # A second of work before printing, so that the GTK thread is seen answering meanwhile.
    ctx.fake("nvidia-smi", "#!/bin/sh\nsleep 1\nexec cat '%s'\n" % os.path.join(ctx.work, "nvidia.out"))
    ctx.fake("systemctl", "#!/bin/sh\nsleep 1\nexec cat '%s'\n" % os.path.join(ctx.work, "units.out"))
    ctx.fake("wmctrl", "#!/bin/sh\nsleep 1\nexec cat '%s'\n" % os.path.join(ctx.work, "windows.out"))
    ctx.platform.page("/app/system-monitor", test_page(FLOOD_JS))
    ctx.platform.route("/go", Response(404, "wait", content_type="text/plain"))
    shell = ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    got, base, peak = peak_after_go(ctx, shell, "flood", 120)
    print("e2e: flood %r; RSS %d KiB before, peak %d KiB" % (got, base, peak))
    check("error" not in got, "flood failed: %r" % got)
    check(got["first"] == {"gpus": [], "procs": {}}, "first sample: %r" % got["first"])
    check(got["gpus"] == 64 and got["procs"] == 0, "adapters kept: %r" % got)
    check(got["same"] == 200, "every later call answers the same sample: %r" % got)
    check(got["services"] == {"ok": True, "n": 65536, "beats": got["services"]["beats"]}, "services: %r" % got)
    check(got["windows"]["ok"] and got["windows"]["n"] == 65536, "windows: %r" % got)
    # The listings ran off the GTK thread: it kept answering while each was out.
    check(got["services"]["beats"] > 0 and got["windows"]["beats"] > 0, "heartbeat during the listings: %r" % got)
    check(got["after"] == [True, True], "later calls answered: %r" % got)
    check(peak - base < 64 * 1024, "memory grew by %d KiB" % (peak - base))


def shipped_build_has_no_state(ctx):
    got = calls_from("remote-sensing", [["sysmon_snapshot"], ["sysmon_services"]], ctx)
    check(got[0] == {"ok": False, "error": "state not managed for field `state` on command `sysmon_snapshot`. "
                                           "You must call `.manage()` before using this command"},
          "snapshot: %r" % got[0])
    check(got[1] == {"ok": False, "error": "system monitor commands are only available in the System Monitor app"},
          "services: %r" % got[1])


SCENARIOS = {
    "sysmon_own_build_answers": {"run": system_monitor_build_answers, "keyring": False, "variant": "system-monitor"},
    "sysmon_shipped_build_has_no_state": {"run": shipped_build_has_no_state, "keyring": False},
    "sysmon_own_memory_is_statm_resident_size": {"run": own_memory_is_statm_resident_size, "keyring": False,
                                                 "variant": "system-monitor"},
    "sysmon_flooding_programs_stay_bounded": {"run": flooding_programs_stay_bounded, "keyring": False,
                                              "variant": "system-monitor", "timeout": 180},
}
