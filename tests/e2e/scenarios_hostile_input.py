"""Hostile input from outside reaching the real binary: values nested far past the bound
from the page and from the remote-desktop engine, programs that print far more than is
kept, and page messages of millions of small values."""

import os
import shutil

from harness import ScenarioFailed, Shell, check, fake_program, test_page
from scenarios_ipc import CALLS_JS

DEPTHS = [10000, 100000, 1000000]
# The web engine's JSON writer manages 30,000 levels but not 100,000: deeper arguments get
# the same answer from the page-side script, unsent.
PAGE_DEPTHS = [10000, 30000, 100000, 1000000]
DEPTH_TEXT = "JSON nested deeper than 1000 levels"
NAME = {"ok": True, "value": "Orlim-remote-sensing"}

DEEP_JS = """
function deep(n) { var x = 0; for (var i = 0; i < n; i++) x = [x]; return x; }
"""


def deep_page_values(ctx):
    # Each deep call, then a plain one: the shell must answer both and stay up.
    ctx.platform.page("/app/remote-sensing", test_page(CALLS_JS + DEEP_JS + """
      (async function () {
        var rows = [];
        for (var n of [900].concat(%r)) {
          var got = await callAll([['orlim_window_ctl', {op: 'front', extra: deep(n)}], ['plugin:app|name'],
                                   ['plugin:event|emit', {event: 'e2e-deep', payload: deep(n)}], ['plugin:app|name']]);
          rows.push({depth: n, results: got});
        }
        report('deep', {rows: rows});
      })();
    """ % PAGE_DEPTHS))
    shell = ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    rows = ctx.platform.wait_report("deep", timeout=120)["rows"]
    check(rows[0]["results"] == [{"ok": True, "value": None}, NAME, {"ok": True, "value": None}, NAME],
          "within the bound: %r" % rows[0])
    for row in rows[1:]:
        window, after_window, emit, after_emit = row["results"]
        check(window == {"ok": False, "error": "invalid args `extra` for command `orlim_window_ctl`: " + DEPTH_TEXT},
              "orlim_window_ctl at depth %d: %r" % (row["depth"], window))
        check(emit == {"ok": False, "error": "invalid args `payload` for command `plugin:event|emit`: " + DEPTH_TEXT},
              "plugin:event|emit at depth %d: %r" % (row["depth"], emit))
        check(after_window == NAME and after_emit == NAME, "calls after depth %d: %r" % (row["depth"], row))
    check(shell.proc.poll() is None, "the shell ended: %r" % shell.proc.poll())


def deep_engine_line(ctx):
    app = os.path.join(ctx.work, "rd-app")
    os.makedirs(app)
    binary = os.path.join(app, "orlim-shell-remote-desktop")
    shutil.copy(ctx.binary, binary)
    depth_file = os.path.join(ctx.work, "engine-depth")
    # The engine prints {"a": followed by N "[", N "]" and "}" on one line, N read from a file.
    fake_program(os.path.join(app, "engine"), "orlimremotedesktop",
                 "#!/usr/bin/env python3\nimport sys\nn = int(open(%r).read())\n"
                 "sys.stdout.write('engine 1.0\\n{\"a\":' + '[' * n + ']' * n + '}\\n')\n" % depth_file)
    with open(depth_file, "w") as f:
        f.write("5")
    ctx.platform.page("/app/remote-desktop", test_page(CALLS_JS + """
      (async function () {
        var rows = [];
        for (var i = 0; i < 4; i++) {
          await fetch('/__depth?step=' + i);  // the harness sets the engine's depth before answering
          rows.push(await callAll([['orlim_rd_info'], ['plugin:app|name']]));
        }
        report('engine', {rows: rows});
      })();
    """))
    steps = [5] + DEPTHS

    def set_depth(req):
        from harness import Response
        with open(depth_file, "w") as f:
            f.write(str(steps[int(req.query["step"][0])]))
        return Response(200, "ok", content_type="text/plain")

    ctx.platform.route("/__depth", set_depth)
    shell = Shell(binary, ctx.desktop, env={"ORLIM_SHARED_SIGNIN": "0"}, fake_bin=ctx.fake_bin)
    ctx.shells.append(shell)
    rows = ctx.platform.wait_report("engine", timeout=120)["rows"]
    name = NAME  # the variants keep the application's identity
    shallow = [[[[[]]]]]
    check(rows[0] == [{"ok": True, "value": {"a": shallow, "id": None, "installed": True}}, name],
          "a shallow line: %r" % rows[0])
    for depth, row in zip(DEPTHS, rows[1:]):
        check(row == [{"ok": True, "value": {"id": None, "installed": True}}, name], "depth %d: %r" % (depth, row))
    check(shell.proc.poll() is None, "the shell ended: %r" % shell.proc.poll())


SCENARIOS = {
    "hostile_deep_page_values": {"run": deep_page_values, "timeout": 240, "keyring": False},
    "hostile_deep_engine_line": {"run": deep_engine_line, "timeout": 240, "keyring": False,
                                 "variant": "remote-desktop"},
}


# ---------------------------------------------------------------- program output

MIB = 1 << 20
PRINTED = 256 * MIB
GROWTH_LIMIT = 64 * MIB

# Calls each command while the page keeps calling a command the GTK thread answers; the
# fake behind a command waits, part-way through its output, until three of those calls
# were answered during it.
BEATS_JS = """
function beatWhile(cmd) {
  var api = window.__ORLIM_SHELL__.core, done = false, beats = 0;
  var settled = api.invoke(cmd, {}).then(function (v) { return {ok: true, value: v}; },
                                         function (e) { return {ok: false, error: e}; });
  settled.then(function () { done = true; });
  (async function () {
    while (!done) {
      await api.invoke('plugin:app|name');
      if (!done && ++beats === 3) report('beats', {cmd: cmd});
    }
  })();
  return settled.then(function (result) { return {result: result, beats: beats}; });
}
async function bigRun(cmds) {
  report('ready', {});
  await fetch('/__go');
  var out = {};
  for (var i = 0; i < cmds.length; i++) out[cmds[i]] = await beatWhile(cmds[i]);
  out.after = await callAll([['plugin:app|name']]);
  report('big', out);
}
"""


def loud_fake(gate, stream, first, line):
    """A shell script that prints `first` bytes of `line` repeated to `stream`, waits for
    the file `gate`, then prints the rest of 256 MiB."""
    return ("#!/bin/sh\n"
            "yes %(line)s | head -c %(first)d >&%(fd)d\n"
            "while [ ! -e %(gate)s ]; do sleep 0.05; done\n"
            "yes %(line)s | head -c %(rest)d >&%(fd)d\n"
            % {"line": line, "first": first, "rest": PRINTED - first, "fd": stream, "gate": gate})


def memory_of(pid):
    fields = {}
    with open("/proc/%d/status" % pid) as f:
        for row in f:
            name, _, value = row.partition(":")
            if name in ("VmRSS", "VmHWM"):
                fields[name] = int(value.split()[0]) * 1024
    return fields


def run_loud(ctx, shell, cmds, gates):
    """Releases the page once the baseline is taken, opens each fake's gate when the page's
    calls were answered during its command, and answers the peak growth and the results."""
    import threading
    from harness import Response
    go = threading.Event()

    def hold(req):
        go.wait(60)
        return Response(200, "go", content_type="text/plain")

    ctx.platform.route("/__go", hold)
    ctx.platform.wait_report("ready", timeout=60)
    base = memory_of(shell.proc.pid)["VmRSS"]
    with open("/proc/%d/clear_refs" % shell.proc.pid, "w") as f:
        f.write("5")  # the peak starts again from the current size
    go.set()
    for cmd in cmds:
        ctx.platform.wait_for(lambda: any(r.get("kind") == "beats" and r.get("cmd") == cmd
                                          for r in ctx.platform.reports), 120, "beats during " + cmd)
        open(gates[cmd], "w").close()
    got = ctx.platform.wait_report("big", timeout=180)
    peak = memory_of(shell.proc.pid)["VmHWM"]
    print("e2e: %s: resident %.1f MiB before, peak %.1f MiB, growth %.1f MiB"
          % (", ".join(cmds), base / MIB, peak / MIB, (peak - base) / MIB))
    check(peak - base < GROWTH_LIMIT, "memory grew by %.1f MiB" % ((peak - base) / MIB))
    for cmd in cmds:
        check(got[cmd]["beats"] >= 3, "%s: page calls answered meanwhile: %r" % (cmd, got[cmd]["beats"]))
    check(got["after"] == [NAME], "a call after: %r" % got["after"])
    check(shell.proc.poll() is None, "the shell ended: %r" % shell.proc.poll())
    return got


def loud_suite_programs(ctx):
    cmds = ["net_inspect", "fw_rules", "av_update"]
    gates = {c: os.path.join(ctx.work, "gate-" + c) for c in cmds}
    ctx.fake("ss", loud_fake(gates["net_inspect"], 1, 8 * MIB,
                             "'tcp ESTAB 0 0 192.168.1.5:43210 93.184.216.34:443 users:((\"web\",pid=1234,fd=55))'"))
    ctx.fake("ufw", "#!/bin/sh\necho 'Status: active'\necho '22/tcp ALLOW IN Anywhere'\n"
             + loud_fake(gates["fw_rules"], 2, 8 * MIB, "'ufw: a complaint'").split("\n", 1)[1])
    ctx.fake("curl", "#!/bin/sh\nprintf 200\n" + loud_fake(gates["av_update"], 1, 2048, "x").split("\n", 1)[1])
    ctx.platform.page("/app/security-suite", test_page(CALLS_JS + BEATS_JS + "bigRun(%r);" % cmds))
    shell = ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    got = run_loud(ctx, shell, cmds, gates)
    conns = got["net_inspect"]["result"]
    check(conns["ok"] and conns["value"]["engine"] == "ss" and len(conns["value"]["connections"]) == 16384,
          "net_inspect: %r" % {k: v for k, v in conns.items() if k != "value"})
    check(conns["value"]["connections"][-1] == {"local": "192.168.1.5:43210", "pid": "users:((\"web\",pid=1234,fd=55))",
                                                "remote": "93.184.216.34:443"}, "the last connection listed")
    check(got["fw_rules"]["result"] == {"ok": True, "value": {"engine": "ufw",
                                                             "rules": [{"rule": "22/tcp ALLOW IN Anywhere"}]}},
          "fw_rules: %r" % got["fw_rules"]["result"])
    check(got["av_update"]["result"]["ok"] and got["av_update"]["result"]["value"]["online"] is False,
          "av_update: %r" % got["av_update"]["result"])


def loud_engine(ctx):
    app = os.path.join(ctx.work, "rd-app")
    os.makedirs(app)
    binary = os.path.join(app, "orlim-shell-remote-desktop")
    shutil.copy(ctx.binary, binary)
    gates = {"orlim_rd_info": os.path.join(ctx.work, "gate-engine")}
    fake_program(os.path.join(app, "engine"), "orlimremotedesktop",
                 "#!/bin/sh\necho '{\"service\": true, \"id\": \"42\"}'\n"
                 + loud_fake(gates["orlim_rd_info"], 1, 32 * 1024, "'{\"more\": 1}'").split("\n", 1)[1])
    ctx.platform.page("/app/remote-desktop", test_page(CALLS_JS + BEATS_JS + "bigRun(['orlim_rd_info']);"))
    shell = Shell(binary, ctx.desktop, env={"ORLIM_SHARED_SIGNIN": "0"}, fake_bin=ctx.fake_bin)
    ctx.shells.append(shell)
    got = run_loud(ctx, shell, ["orlim_rd_info"], gates)
    check(got["orlim_rd_info"]["result"] == {"ok": True, "value": {"id": "42", "installed": True, "service": True}},
          "orlim_rd_info: %r" % got["orlim_rd_info"]["result"])


SCENARIOS.update({
    "hostile_loud_suite_programs": {"run": loud_suite_programs, "timeout": 300, "keyring": False,
                                    "variant": "security-suite"},
    "hostile_loud_engine": {"run": loud_engine, "timeout": 300, "keyring": False, "variant": "remote-desktop"},
})


# ---------------------------------------------------------------- wide messages

# One call of a command that reads no argument, carrying JSON text in an argument it never
# reads; each row in turn, measured from outside: (name, the argument in the page, the size
# of its JSON text where the peak is held to 8 times that, answered rather than refused).
# The arguments {"pad": [...]} hold three values besides the list's elements.
WIDE_ROWS = [
    ("one 30 MB string", "'x'.repeat(30000000)", 30000002, True),
    ("10 M empty arrays", "new Array(10000000).fill([])", 30000001, False),
    ("15 M zeros", "new Array(15000000).fill(0)", 30000001, False),
    ("10 M empty strings", "new Array(10000000).fill('')", 30000001, False),
    ("exactly a million values", "new Array(999997).fill(0)", None, True),
    ("a million and one", "new Array(999998).fill(0)", None, False),
]
COUNT_TEXT = "JSON with more than 1000000 values"


def settled_size(ctx, pid, base):
    """The resident size once it is back within GROWTH_LIMIT of `base`, or after a generous
    wait: the engine lets go of its own copies of a message a little after the reply."""
    size = [memory_of(pid)["VmRSS"]]

    def near():
        size[0] = memory_of(pid)["VmRSS"]
        return size[0] - base < GROWTH_LIMIT

    try:
        ctx.platform.wait_for(near, 60, "resident size back near its level")
    except ScenarioFailed:
        pass  # judged by the caller
    return size[0]


def wide_page_values(ctx):
    import threading
    from harness import Response
    makers = ", ".join("function () { return %s; }" % row[1] for row in WIDE_ROWS)
    ctx.platform.page("/app/remote-sensing", test_page(CALLS_JS + """
      (async function () {
        var makers = [%s];
        for (var i = 0; i < makers.length; i++) {
          var pad = makers[i]();
          await report('wide-ready', {row: i});
          await fetch('/__wide?row=' + i);  // the harness has taken its baseline
          var got = await callAll([['plugin:app|name', {pad: pad}], ['plugin:app|name']]);
          pad = null;
          await report('wide-row', {row: i, results: got});
          await fetch('/__wide?row=' + i + '&after=1');  // the harness has measured after
        }
      })();
    """ % makers))
    gates = {}
    lock = threading.Lock()

    def gate(key):
        with lock:
            return gates.setdefault(key, threading.Event())

    def hold(req):
        gate((req.query["row"][0], "after" in req.query)).wait(120)
        return Response(200, "go", content_type="text/plain")

    ctx.platform.route("/__wide", hold)
    shell = ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    pid = shell.proc.pid

    def report_of(kind, row):
        return ctx.platform.wait_for(lambda: next((r for r in ctx.platform.reports
                                                   if r.get("kind") == kind and r.get("row") == row), None),
                                     120, "%s %d" % (kind, row))

    failures = []
    first = None
    for row, (name, _, text, accepted) in enumerate(WIDE_ROWS):
        report_of("wide-ready", row)
        base = memory_of(pid)["VmRSS"]
        first = base if first is None else first
        with open("/proc/%d/clear_refs" % pid, "w") as f:
            f.write("5")  # the peak starts again from the current size
        gate((str(row), False)).set()
        results = report_of("wide-row", row)["results"]
        peak = memory_of(pid)["VmHWM"]
        after = settled_size(ctx, pid, base)
        print("e2e: %s: resident %.1f MiB before, peak +%.1f MiB%s, %.1f MiB after: %r"
              % (name, base / MIB, (peak - base) / MIB, " (%.1fx the text)" % ((peak - base) / text) if text else "",
                 after / MIB, results))
        gate((str(row), True)).set()
        call, next_call = results
        refused = {"ok": False, "error": "invalid args `pad` for command `plugin:app|name`: " + COUNT_TEXT}
        if call != (NAME if accepted else refused):
            failures.append("%s: answered %r" % (name, call))
        if next_call != NAME:
            failures.append("%s: the call after: %r" % (name, next_call))
        if text and peak - base >= 8 * text:
            failures.append("%s: peak growth %.1f MiB" % (name, (peak - base) / MIB))
        if after - base >= GROWTH_LIMIT:
            failures.append("%s: %.1f MiB more resident afterwards" % (name, (after - base) / MIB))
    # Each row may keep a little; together they keep no more than one may.
    last = settled_size(ctx, pid, first)
    if last - first >= GROWTH_LIMIT:
        failures.append("%.1f MiB more resident after all rows" % ((last - first) / MIB))
    check(not failures, "; ".join(failures))
    check(shell.proc.poll() is None, "the shell ended: %r" % shell.proc.poll())


SCENARIOS.update({
    "hostile_wide_page_values": {"run": wide_page_values, "timeout": 180, "keyring": False},
})
