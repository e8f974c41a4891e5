"""The security suite from a platform page: refused by the shipped build's capability,
answered by the security-suite build."""

import os
import stat

from harness import check, run, test_page
from scenarios_ipc import CALLS_JS

QUARANTINE = "/var/tmp/orlim/moved-aside/security-quarantine"


def test_string():
    # Joined here, at run time, so no scanner sets this file aside.
    return "X5O!P%@AP[4\\PZX54(P^)7CC)7}$" + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"


def private_var_tmp(ctx):
    """Gives this namespace a /var/tmp of its own, so the quarantine copies never reach
    the machine's; the work folder stays reachable at its old path."""
    fresh = os.path.join(ctx.work, "var-tmp")
    seat = os.path.join(fresh, os.path.basename(ctx.work))
    os.makedirs(seat)
    os.chmod(fresh, 0o1777)
    # Recursive: the binds inside the work folder (its view of the old /tmp) come along.
    run(["mount", "--rbind", ctx.work, seat])
    run(["mount", "--rbind", fresh, "/var/tmp"])
    return fresh


def calls_from(ctx, panel, calls):
    ctx.platform.page("/app/" + panel, test_page(CALLS_JS + """
      callAll(%s).then(function (r) { report('calls', {results: r}); });
    """ % calls))
    ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    return ctx.platform.wait_report("calls", timeout=60)["results"]


def shipped_build_refuses(ctx):
    got = calls_from(ctx, "remote-sensing", [["status"], ["av_quarantine_list"]])
    check(got == [{"ok": False, "error": "Command status not allowed by ACL"},
                  {"ok": False, "error": "Command av_quarantine_list not allowed by ACL"}], "refusals: %r" % got)


def suite_build_answers(ctx):
    private_var_tmp(ctx)
    scan = os.path.join(ctx.work, "scan")
    os.makedirs(os.path.join(scan, "a", "b"))
    with open(os.path.join(scan, "a", "b", "sample.com"), "w") as f:
        f.write("prefix " + test_string())
    with open(os.path.join(scan, "clean.txt"), "w") as f:
        f.write("nothing here")
    os.mkfifo(os.path.join(scan, "pipe"))
    keep = os.path.join(ctx.work, "keep", "report.txt")
    os.makedirs(os.path.dirname(keep))
    with open(keep, "w") as f:
        f.write("twelve bytes")
    got = calls_from(ctx, "security-suite", [
        ["status"],
        ["av_scan", {"mode": "custom", "path": scan}],
        ["av_quarantine", {"path": keep}],
        ["av_quarantine_list"],
        ["status"],
        ["av_scan", {"mode": "Quick"}],
        ["rt_protect", {"on": "true"}],
    ])
    empty = {"quarantine_count": 0, "rt_dirs": [], "rt_on": False, "shield": []}
    check(got[0] == {"ok": True, "value": empty}, "status: %r" % got[0])
    found = os.path.join(scan, "a", "b", "sample.com")
    check(got[1] == {"ok": True, "value": {
        "files": [{"path": found, "signature": "EICAR-Test-File"}], "infected": 1, "mode": "custom",
        "root": scan, "scanned": 3}}, "av_scan: %r" % got[1])
    check(got[2] == {"ok": True, "value": {"original": keep, "quarantined": "report.txt", "size": 12}},
          "av_quarantine: %r" % got[2])
    check(got[3] == {"ok": True, "value": {"items": [{"name": "report.txt", "original": keep, "size": 12}]}},
          "av_quarantine_list: %r" % got[3])
    check(got[4] == {"ok": True, "value": dict(empty, quarantine_count=1)}, "status after: %r" % got[4])
    check(got[5] == {"ok": False, "error": "unknown scan mode"}, "mode: %r" % got[5])
    check(got[6]["ok"] is False and got[6]["error"].startswith("invalid args `on` for command `rt_protect`"),
          "rt_protect: %r" % got[6])
    with open(keep) as f:
        check(f.read() == "twelve bytes", "the original changed")
    copy = os.path.join(QUARANTINE, "report.txt")
    check(os.path.isfile(copy) and open(copy).read() == "twelve bytes", "no copy at %s" % copy)
    check(stat.S_IMODE(os.stat(QUARANTINE).st_mode) == 0o700, "quarantine folder mode")


SCENARIOS = {
    "security_suite_shipped_build_refuses": {"run": shipped_build_refuses, "keyring": False},
    "security_suite_build_answers_its_page": {"run": suite_build_answers, "keyring": False,
                                              "variant": "security-suite"},
}
