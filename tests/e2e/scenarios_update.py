"""Self-update: a signed package uploaded in chunks through the IPC, started, then exit 0."""

import os
import time

from harness import Response, check, sign_package, signing_key, test_page, SKIP

UPLOAD_JS = """
function b64(bytes) {
  var s = '';
  for (var i = 0; i < bytes.length; i++) s += String.fromCharCode(bytes[i]);
  return btoa(s);
}
(async function () {
  var invoke = window.__ORLIM_SHELL__.core.invoke;
  try {
    var pkg = new Uint8Array(await (await fetch('/pkg/orlim-update.AppImage')).arrayBuffer());
    var sig = (await (await fetch('/pkg/orlim-update.AppImage.sig64')).text()).trim();
    var events = [];
    await window.__ORLIM_SHELL__.event.listen('orlim://update-progress', function (e) {
      events.push(Object.assign({keys: Object.keys(e.payload).join(',')}, e.payload)); });
    var path = await invoke('orlim_update_begin', {filename: 'orlim-update.AppImage', total: pkg.length});
    var counts = [];
    for (var off = 0; off < pkg.length; off += 100) {
      counts.push(await invoke('orlim_update_chunk', {data: b64(pkg.subarray(off, off + 100))}));
    }
    await new Promise(function (r) { setTimeout(r, 300); });
    await report('uploaded', {path: path, counts: counts, events: events, size: pkg.length});
    var unsigned = await invoke('orlim_update_install', {}).then(String, String);
    await report('unsigned', {answer: unsigned});
    var started = await invoke('orlim_update_install', {signature: sig});
    report('installed', {answer: started, at: Date.now()});
  } catch (e) {
    report('error', {error: String(e)});
  }
})();
"""


def update_upload_and_exit(ctx):
    if signing_key() is None:
        raise SystemExit(SKIP)
    marker = os.path.join(ctx.desktop.home, "update-ran")
    pkg = os.path.join(ctx.work, "orlim-update.AppImage")
    with open(pkg, "w") as f:
        f.write("#!/bin/sh\n# test package\necho ran > '%s'\n" % marker + "#" * 300 + "\n")
    with open(pkg, "rb") as f:
        data = f.read()
    ctx.platform.route("/pkg/orlim-update.AppImage", Response(200, data, content_type="application/octet-stream"))
    ctx.platform.route("/pkg/orlim-update.AppImage.sig64", Response(200, sign_package(pkg), content_type="text/plain"))
    ctx.platform.page("/app/remote-sensing", test_page(UPLOAD_JS))
    shell = ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    up = ctx.platform.wait_for(
        lambda: next((r for r in ctx.platform.reports if r.get("kind") in ("uploaded", "error")), None), 40, "upload")
    check(up["kind"] == "uploaded", "upload failed: %r" % up)
    n = up["size"]
    check(up["counts"] == [min(i + 100, n) for i in range(0, n, 100)], "received counts %r" % up["counts"])
    check([e["received"] for e in up["events"]] == up["counts"], "events %r" % up["events"])
    check(all(e["total"] == n for e in up["events"]), "event totals %r" % up["events"])
    check(up["events"][-1]["percent"] == 100, "last percent %r" % up["events"][-1])
    check(all(e["keys"] == "received,total,percent" for e in up["events"]), "key order %r" % up["events"][0])
    check(up["path"].endswith("/orlim-update/orlim-update.AppImage"), "path %r" % up["path"])
    unsigned = ctx.platform.wait_report("unsigned")
    check(unsigned["answer"] == "package signature missing", "unsigned answer %r" % unsigned)
    installed = ctx.platform.wait_report("installed", timeout=20)
    t0 = time.monotonic()
    check(installed["answer"].endswith("orlim-update.AppImage"), "install answer %r" % installed)
    code = shell.wait_exit(timeout=10)
    elapsed = time.monotonic() - t0
    check(code == 0, "exit status %r" % code)
    check(0.3 <= elapsed <= 4.0, "exited %.2f s after the install answer" % elapsed)
    deadline = time.monotonic() + 5
    while not os.path.exists(marker) and time.monotonic() < deadline:
        time.sleep(0.1)
    check(os.path.exists(marker), "the package did not run")


SCENARIOS = {
    "update_upload_and_exit": {"run": update_upload_and_exit, "timeout": 90},
}
