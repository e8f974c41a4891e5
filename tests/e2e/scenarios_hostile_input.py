"""Hostile input from outside reaching the real binary: values nested far past the bound
from the page and from the remote-desktop engine."""

import os
import shutil

from harness import Shell, check, fake_program, test_page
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
