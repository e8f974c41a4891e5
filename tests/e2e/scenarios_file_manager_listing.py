"""A folder of 300,000 entries through the real binary: the whole listing answers, the
shell's peak memory stays within a few times the reply, and the GTK thread keeps
answering while the listing is built."""

import os

from harness import Response, check, test_page
from scenarios_ipc import CALLS_JS
from scenarios_sysmon import HEARTBEAT_JS, WAIT_GO_JS, peak_after_go

ENTRIES = 300000

LIST_JS = CALLS_JS + WAIT_GO_JS + HEARTBEAT_JS + """
(async function () {
  var S = window.__ORLIM_SHELL__;
  await S.core.invoke('fm_list', {path: '/'});
  report('ready', {});
  await waitGo();
  heartbeat();
  var got = (await callAll([['fm_list', {path: %s}]]))[0];
  var during = beats;
  beating = false;
  if (!got.ok) return report('listed', {error: got.error});
  var e = got.value.entries;
  report('listed', {n: e.length, size: JSON.stringify(got.value).length, first: e[0], last: e[e.length - 1],
                    beats: during});
})().catch(function (e) { report('listed', {error: String(e)}); });
"""


def large_folder_listing(ctx):
    folder = os.path.join(ctx.work, "big")
    os.makedirs(folder)
    for i in range(ENTRIES):
        os.close(os.open(os.path.join(folder, "file-%06d.txt" % i), os.O_WRONLY | os.O_CREAT, 0o644))
    ctx.platform.page("/app/file-manager", test_page(LIST_JS % ('"' + folder + '"')))
    ctx.platform.route("/go", Response(404, "wait", content_type="text/plain"))
    shell = ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    got, base, peak = peak_after_go(ctx, shell, "listed", 240)
    growth = (peak - base) * 1024
    print("e2e: listed %r; RSS %d KiB before, peak %d KiB: %.2f x the reply" % (
        {k: got.get(k) for k in ("n", "size", "beats", "error")}, base, peak, growth / max(1, got.get("size", 1))))
    check("error" not in got, "listing failed: %r" % got)
    check(got["n"] == ENTRIES, "every entry: %r" % got["n"])
    check(got["first"]["name"] == "file-000000.txt" and got["last"]["name"] == "file-%06d.txt" % (ENTRIES - 1),
          "sorted: %r .. %r" % (got["first"], got["last"]))
    check(got["beats"] > 0, "the GTK thread answered while the listing was built: %r" % got["beats"])
    # The body holds the entries and their text (about twice the reply); the engine then
    # copies the text on its way to the page. A tree of values per entry took twelve times.
    check(growth < 7 * got["size"], "memory grew by %d bytes for a %d-byte reply" % (growth, got["size"]))


SCENARIOS = {
    "file_manager_large_folder": {"run": large_folder_listing, "keyring": False, "variant": "file-manager",
                                  "timeout": 300},
}
