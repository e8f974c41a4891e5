"""The security suite from a platform page: refused by the shipped build's capability,
answered by the security-suite build."""

import json
import os
import shutil
import stat
import subprocess

from harness import check, run, test_page
from scenarios_ipc import CALLS_JS

QUARANTINE = "/var/tmp/orlim/moved-aside/security-quarantine"
# Another account on the machine; root gives it folders and links.
OTHER_UID = 4242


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
    # one image are gone and come back. The links are that account's: the shell follows
    # links of its own user and of root.
    for folder, target in ((theirs, mine), (theirs_cron, mine_cron)):
        os.rename(folder, folder + ".old")
        os.symlink(target, folder)
        os.lchown(folder, OTHER_UID, OTHER_UID)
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


def held_then_restored(ctx, holds, between, restores):
    """Runs the calls `holds` from the suite's page, then between() here, then the calls
    `restores`; answers both lists of results."""
    ctx.platform.page("/app/security-suite", test_page(CALLS_JS + WAIT_JS + """
      callAll(%s).then(async function (r) {
        await report('holding', {results: r});
        await waitFor('/restore');
        report('restored', {results: await callAll(%s)});
      });
    """ % (json.dumps(holds), json.dumps(restores))))
    ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    held = ctx.platform.wait_report("holding", timeout=60)["results"]
    between()
    ctx.platform.page("/restore", "go")
    return held, ctx.platform.wait_report("restored", timeout=60)["results"]


def loop_devices_work():
    if not shutil.which("mkfs.ext4"):
        return False
    try:
        run(["losetup", "-f"])
        return True
    except (OSError, subprocess.CalledProcessError):
        return False


class SmallDisk:
    """A small ext4 disk image mounted from a loop device at `at`. mount_again() takes it
    out and puts it back on another loop device, so that it comes back with a new device
    number, as a USB disk does. Where there are no loop devices, a tmpfs stands in: mounted
    again it gets a new device number too, but comes back empty."""

    def __init__(self, ctx, name):
        self.at = os.path.join(ctx.work, name)
        os.makedirs(self.at)
        self.loops = []
        self.image = None
        if loop_devices_work():
            self.image = os.path.join(ctx.work, name + ".img")
            with open(self.image, "wb") as f:
                f.truncate(32 * MIB)
            run(["mkfs.ext4", "-q", "-F", self.image])
        print("e2e: %s is %s" % (self.at, "ext4 on a loop device" if self.image else "a tmpfs (no loop devices)"))
        self._mount()

    def _mount(self):
        if self.image:
            device = run(["losetup", "--find", "--show", self.image]).stdout.strip()
            self.loops.append(device)
            run(["mount", device, self.at])
        else:
            run(["mount", "-t", "tmpfs", "-o", "size=32m", "tmpfs", self.at])

    def mount_again(self):
        run(["umount", self.at])
        # The old device stays attached until the new one is, so the two differ.
        old = list(self.loops)
        self._mount()
        for device in old:
            run(["losetup", "-d", device])
            self.loops.remove(device)

    def close(self):
        subprocess.run(["umount", self.at], capture_output=True)
        for device in self.loops:
            subprocess.run(["losetup", "-d", device], capture_output=True)


def quarantine_restores_where_the_path_leads(ctx):
    """A folder removed and made again, and a disk taken out and put back, are the same
    place to the user: the files quarantined from them are restored there."""
    private_var_tmp(ctx)
    disk = SmallDisk(ctx, "usb")
    try:
        qdir = os.path.join(ctx.work, "q", "qdir")
        inner = os.path.join(qdir, "inner.txt")
        write(inner, "inner bytes")
        on_disk = os.path.join(disk.at, "docs", "report.txt")
        write(on_disk, "on the disk")
        before = {"folder": os.stat(qdir).st_ino, "disk": os.stat(disk.at).st_dev}

        def change():
            os.rename(qdir, qdir + ".old")
            os.makedirs(qdir)
            shutil.rmtree(qdir + ".old")
            os.remove(on_disk)
            disk.mount_again()
            os.makedirs(os.path.dirname(on_disk), exist_ok=True)
            print("e2e: folder inode %d -> %d, disk device %d -> %d" % (
                before["folder"], os.stat(qdir).st_ino, before["disk"], os.stat(disk.at).st_dev))
            check(os.stat(qdir).st_ino != before["folder"], "the folder made again kept its inode number")
            check(os.stat(disk.at).st_dev != before["disk"], "the disk came back with its device number")

        held, got = held_then_restored(
            ctx, [["av_quarantine", {"path": inner}], ["av_quarantine", {"path": on_disk}]], change,
            [["av_quarantine_restore", {"name": "inner.txt"}], ["av_quarantine_restore", {"name": "report.txt"}],
             ["av_quarantine_list"]])
        check(all(r["ok"] for r in held), "quarantine: %r" % held)
        check(got[0] == {"ok": True, "value": {"restored": "inner.txt", "to": inner}}, "folder made again: %r" % got[0])
        check(read(inner) == b"inner bytes", "restored inner.txt")
        check(got[1] == {"ok": True, "value": {"restored": "report.txt", "to": on_disk}},
              "disk mounted again: %r" % got[1])
        check(read(on_disk) == b"on the disk", "restored report.txt")
        check(got[2] == {"ok": True, "value": {"items": []}}, "entries left: %r" % got[2])
    finally:
        disk.close()


def quarantine_inode_reuse_not_redirected(ctx):
    """Another account's ten folders hold the files quarantined. The account removes them,
    the user makes ten folders of their own (some take the freed inode numbers), and the
    account puts a link to one of the user's folders at each old name, the one that took
    its number where there is one. No restore writes through those links."""
    private_var_tmp(ctx)
    disk = SmallDisk(ctx, "shared")
    try:
        names = ["file-%02d" % i for i in range(10)]
        theirs = [os.path.join(disk.at, "theirs-%02d" % i) for i in range(10)]
        mine = [os.path.join(disk.at, "mine-%02d" % i) for i in range(10)]
        for folder, name in zip(theirs, names):
            write(os.path.join(folder, name), "found in " + folder)
            os.chown(os.path.join(folder, name), OTHER_UID, OTHER_UID)
            os.chown(folder, OTHER_UID, OTHER_UID)
        freed = {os.stat(folder).st_ino: i for i, folder in enumerate(theirs)}

        def race():
            for folder in theirs:
                shutil.rmtree(folder)
            for folder in mine:
                os.mkdir(folder)
            for folder in mine:
                for name in names:
                    write(os.path.join(folder, name), "keep me")
            took = {freed[os.stat(m).st_ino]: j for j, m in enumerate(mine) if os.stat(m).st_ino in freed}
            print("e2e: %d of 10 new folders took a freed inode number" % len(took))
            for i, folder in enumerate(theirs):
                os.symlink(mine[took.get(i, i)], folder)
                os.lchown(folder, OTHER_UID, OTHER_UID)

        held, got = held_then_restored(
            ctx, [["av_quarantine", {"path": os.path.join(f, n)}] for f, n in zip(theirs, names)], race,
            [["av_quarantine_restore", {"name": n}] for n in names] + [["av_quarantine_list"]])
        check(all(r["ok"] for r in held), "quarantine: %r" % held)
        check(all(r == {"ok": False, "error": "cannot restore"} for r in got[:10]), "restores: %r" % got[:10])
        for folder in mine:
            check(sorted(os.listdir(folder)) == names, "files in %s: %r" % (folder, os.listdir(folder)))
            for name in names:
                check(read(os.path.join(folder, name)) == b"keep me", "%s/%s changed" % (folder, name))
        check(all(os.path.islink(folder) for folder in theirs), "the links were replaced")
        check(got[10] == {"ok": True, "value": {"items": []}}, "entries left: %r" % got[10])
    finally:
        disk.close()


SCENARIOS = {
    "security_suite_shipped_build_refuses": {"run": shipped_build_refuses, "keyring": False},
    "security_suite_build_answers_its_page": {"run": suite_build_answers, "keyring": False,
                                              "variant": "security-suite"},
    "security_suite_quarantine_bounded_and_not_redirected": {
        "run": quarantine_holds_bounded_and_restores_only_home, "keyring": False, "variant": "security-suite",
        "timeout": 180},
    "security_suite_quarantine_restores_where_the_path_leads": {
        "run": quarantine_restores_where_the_path_leads, "keyring": False, "variant": "security-suite",
        "timeout": 120},
    "security_suite_quarantine_inode_reuse_not_redirected": {
        "run": quarantine_inode_reuse_not_redirected, "keyring": False, "variant": "security-suite",
        "timeout": 120},
}
