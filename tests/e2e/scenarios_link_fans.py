"""Links that fan out without a loop: another account's tree where every level links
twice to the next. The security suite's scan enters a folder reached through links only
the first time, so it stays small and quick and still finds every sample."""

import os

from harness import check, test_page
from scenarios_ipc import CALLS_JS
from scenarios_security_suite import WAIT_JS, proc_status_kib, test_string

LEVELS, SAMPLES = 23, 64
OTHER_UID = 4242
MIB = 1024


def link_fan_scan(ctx):
    shared = os.path.join(ctx.work, "shared-tmp")
    names = ["L%02d" % i for i in range(LEVELS)]
    for i, name in enumerate(names):
        level = os.path.join(shared, name)
        os.makedirs(level)
        if i + 1 < LEVELS:
            for link in ("a", "b"):
                os.symlink("../" + names[i + 1], os.path.join(level, link))
                os.lchown(os.path.join(level, link), OTHER_UID, OTHER_UID)
        os.chown(level, OTHER_UID, OTHER_UID)
    last = os.path.join(shared, names[-1])
    for n in range(SAMPLES):
        with open(os.path.join(last, "sample-%02d.com" % n), "w") as f:
            f.write(test_string())
    ctx.platform.page("/app/security-suite", test_page(CALLS_JS + WAIT_JS + """
      report('ready', {}).then(async function () {
        await waitFor('/go');
        report('calls', {results: await callAll(%s)});
      });
    """ % [["av_scan", {"mode": "custom", "path": shared}]]))
    shell = ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    ctx.platform.wait_report("ready", timeout=60)
    before = proc_status_kib(shell.proc.pid, "VmRSS")
    ctx.platform.page("/go", "go")
    got = ctx.platform.wait_report("calls", timeout=120)["results"]
    peak = proc_status_kib(shell.proc.pid, "VmHWM")
    print("e2e: RSS %d KiB before, peak %d KiB" % (before, peak))
    check(got[0]["ok"], "scan: %r" % str(got[0])[:300])
    scan = got[0]["value"]
    paths = [f["path"] for f in scan["files"]]
    direct = sorted(p for p in paths if os.path.dirname(p) == last)
    # Each sample once where it lies, and once through the first chain of links that
    # reaches its folder: a file reached both ways counts twice.
    check(direct == sorted(os.path.join(last, "sample-%02d.com" % n) for n in range(SAMPLES)),
          "found where they lie: %d" % len(direct))
    check(len(paths) == 2 * SAMPLES and scan["infected"] == 2 * SAMPLES, "findings: %d" % len(paths))
    check(len(set(os.path.basename(p) for p in paths if p not in direct)) == SAMPLES, "found through links")
    check(scan["scanned"] == 2 * SAMPLES, "scanned: %r" % scan["scanned"])
    check(peak - before < 64 * MIB, "the shell grew by %d KiB" % (peak - before))


SCENARIOS = {
    "security_suite_link_fan_scan": {"run": link_fan_scan, "keyring": False, "variant": "security-suite",
                                     "timeout": 180},
}
