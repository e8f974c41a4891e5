"""The system monitor through the real binary: its own build answers the snapshot and the
process list; the shipped build has no state for it."""

from harness import check, test_page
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
}
