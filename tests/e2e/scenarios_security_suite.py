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


MIB = 1 << 20
SPARSE_LENGTH = 120 * MIB
HELD_BOUND = 512 * MIB

# Waits for the harness: it answers the route once the files are ready for the next step.
WAIT_JS = """
async function waitFor(route) {
  for (;;) {
    var r = await fetch(route, {cache: 'no-store'}).catch(function () { return null; });
    if (r && r.ok) return;
    await new Promise(function (done) { setTimeout(done, 200); });
  }
}
"""


def proc_status_kib(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise AssertionError("no %s in /proc/%d/status" % (key, pid))


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def quarantine_holds_bounded_and_restores_only_home(ctx):
    """Twelve sparse files of 120 MiB each: the shell holds at most its bound of them,
    and their copies keep the holes. Then another account's folders, swapped for links to
    the user's, are not written through, while an unchanged folder takes its file back."""
    private_var_tmp(ctx)
    images = [os.path.join(ctx.work, "images", "image-%02d.img" % i) for i in range(12)]
    os.makedirs(os.path.dirname(images[0]))
    for path in images:
        with open(path, "wb") as f:
            f.write(b"head")
            f.seek(SPARSE_LENGTH - 4)
            f.write(b"tail")
    source_blocks = os.stat(images[0]).st_blocks
    theirs, theirs_cron = os.path.join(ctx.work, "theirs"), os.path.join(ctx.work, "theirs-cron")
    write(os.path.join(theirs, "passwd"), "quarantined passwd")
    write(os.path.join(theirs_cron, "job"), "* * * * * root quarantined job")
    mine, mine_cron = os.path.join(ctx.work, "etc"), os.path.join(ctx.work, "etc", "cron.d")
    victim = os.path.join(mine, "passwd")
    write(victim, "root:x:0:0:root:/root:/bin/sh\n")
    os.makedirs(mine_cron)
    kept = os.path.join(ctx.work, "kept", "notes.txt")
    write(kept, "twelve bytes")
    holds = [["av_quarantine", {"path": p}] for p in images] + [
        ["av_quarantine", {"path": os.path.join(theirs, "passwd")}],
        ["av_quarantine", {"path": os.path.join(theirs_cron, "job")}],
        ["av_quarantine", {"path": kept}],
        ["av_quarantine_list"]]
    restores = [["av_quarantine_restore", {"name": n}] for n in ("passwd", "job", "notes.txt", "image-00.img")]
    restores.append(["av_quarantine_list"])
    ctx.platform.page("/app/security-suite", test_page(CALLS_JS + WAIT_JS + """
      report('ready', {}).then(async function () {
        await waitFor('/held');
        await report('holding', {results: await callAll(%s)});
        await waitFor('/restore');
        report('restored', {results: await callAll(%s)});
      });
    """ % (holds, restores)))
    shell = ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    ctx.platform.wait_report("ready", timeout=60)
    before = proc_status_kib(shell.proc.pid, "VmRSS")
    ctx.platform.page("/held", "go")
    got = ctx.platform.wait_report("holding", timeout=120)["results"]
    peak = proc_status_kib(shell.proc.pid, "VmHWM")
    held = [r for r in got[:12] if r["ok"]]
    print("e2e: %d of 12 sparse files held; RSS %d KiB before, peak %d KiB" % (len(held), before, peak))
    check(len(held) == HELD_BOUND // SPARSE_LENGTH, "held: %r" % got[:12])
    check(all(r["ok"] for r in got[:len(held)]), "the first ones are held: %r" % got[:12])
    check(all(r == {"ok": False, "error": "cannot read file"} for r in got[len(held):12]), "past the bound: %r" % got)
    check(all(r["ok"] for r in got[12:15]), "small files: %r" % got[12:15])
    check(sorted(i["size"] for i in got[15]["value"]["items"]) == [12, 18, 30] + [SPARSE_LENGTH] * len(held),
          "list: %r" % got[15])
    check((peak - before) * 1024 < HELD_BOUND + 128 * MIB, "the shell grew by %d KiB" % (peak - before))
    copies = [os.stat(os.path.join(QUARANTINE, os.path.basename(p))) for p in images[:len(held)]]
    print("e2e: blocks on disk: source %d, copies %r" % (source_blocks, [c.st_blocks for c in copies]))
    check(all(c.st_size == SPARSE_LENGTH for c in copies), "copy lengths")
    check(all(c.st_blocks <= source_blocks for c in copies), "the copies take more room than the sources")
    for path in images[len(held):]:
        check(not os.path.exists(os.path.join(QUARANTINE, os.path.basename(path))), "a copy of %s" % path)

    # Another account swaps its folders for links to the user's; the user's own file and
    # one image are gone and come back.
    for folder, target in ((theirs, mine), (theirs_cron, mine_cron)):
        os.rename(folder, folder + ".old")
        os.symlink(target, folder)
    os.remove(kept)
    os.remove(images[0])
    ctx.platform.page("/restore", "go")
    got = ctx.platform.wait_report("restored", timeout=120)["results"]
    check(got[0] == {"ok": False, "error": "cannot restore"}, "swapped passwd folder: %r" % got[0])
    check(got[1] == {"ok": False, "error": "cannot restore"}, "swapped cron folder: %r" % got[1])
    check(read(victim) == b"root:x:0:0:root:/root:/bin/sh\n", "the user's passwd changed")
    check(os.listdir(mine_cron) == [], "written into the user's cron folder: %r" % os.listdir(mine_cron))
    check(got[2] == {"ok": True, "value": {"restored": "notes.txt", "to": kept}}, "unchanged folder: %r" % got[2])
    check(read(kept) == b"twelve bytes", "restored notes")
    check(got[3] == {"ok": True, "value": {"restored": "image-00.img", "to": images[0]}}, "image: %r" % got[3])
    restored = os.stat(images[0])
    check(restored.st_size == SPARSE_LENGTH and restored.st_blocks <= source_blocks,
          "restored image: %d bytes, %d blocks, source %d" % (restored.st_size, restored.st_blocks, source_blocks))
    with open(images[0], "rb") as f:
        head = f.read(4)
        f.seek(SPARSE_LENGTH - 4)
        check(head == b"head" and f.read() == b"tail", "restored image content")
    check(len(got[4]["value"]["items"]) == len(held) - 1, "entries left: %r" % got[4])


SCENARIOS = {
    "security_suite_shipped_build_refuses": {"run": shipped_build_refuses, "keyring": False},
    "security_suite_build_answers_its_page": {"run": suite_build_answers, "keyring": False,
                                              "variant": "security-suite"},
    "security_suite_quarantine_bounded_and_not_redirected": {
        "run": quarantine_holds_bounded_and_restores_only_home, "keyring": False, "variant": "security-suite",
        "timeout": 180},
}
