"""The installer panel: a signed AppImage served by the platform, installed through the bridge."""

import os

from harness import PLATFORM_HOST, Response, check, sign_package_raw, signing_key, test_page, SKIP

PLENOR_PAGE = """
var replies = [];
window.addEventListener('message', function (e) {
  var d = e.data;
  if (!d || d.orlimPlenorReply !== 1) return;
  replies.push(d);
  if (d.op === 'state' && (d.state === 'installed' || d.state === 'failed' || d.state === 'cancelled')) {
    report('done-' + d.key, {replies: replies.filter(function (r) { return r.key === d.key; })});
    if (d.key === 'map') window.postMessage({orlimPlenor: 1, op: 'installed', id: 1}, '*');
  }
  if (d.op === 'installed') report('listed', {apps: d.apps});
});
window.postMessage({orlimPlenor: 1, op: 'install', key: 'map', url: '/files/Orlim-Map.AppImage', kind: 'appimage'}, '*');
window.postMessage({orlimPlenor: 1, op: 'install', key: 'unsigned', url: 'https://%s/files/Orlim-Other.AppImage'}, '*');
"""


def plenor_install_appimage(ctx):
    if signing_key() is None:
        raise SystemExit(SKIP)
    pkg = os.path.join(ctx.work, "Orlim-Map.AppImage")
    with open(pkg, "wb") as f:
        f.write(b"#!/bin/sh\necho map\n" + os.urandom(3 << 20))
    with open(pkg, "rb") as f:
        data = f.read()
    ctx.platform.route("/files/Orlim-Map.AppImage", Response(200, data, content_type="application/octet-stream"))
    ctx.platform.route("/files/Orlim-Map.AppImage.sig", Response(200, sign_package_raw(pkg),
                                                                 content_type="application/octet-stream"))
    ctx.platform.route("/files/Orlim-Other.AppImage", Response(200, b"#!/bin/sh\n", content_type="application/octet-stream"))
    panel = "https://%s/app/plenor-desktop" % PLATFORM_HOST
    ctx.platform.page("/app/plenor-desktop", test_page(PLENOR_PAGE % PLATFORM_HOST))
    ctx.shell(args=[panel], env={"ORLIM_SHARED_SIGNIN": "0"})
    done = ctx.platform.wait_report("done-map", timeout=60)["replies"]
    states = [r["state"] for r in done if r["op"] == "state"]
    check(states == ["downloading", "verifying", "installing", "installed"], "states %r" % done)
    target = os.path.join(ctx.desktop.home, "Applications", "Orlim-Map.AppImage")
    check(done[-1]["path"] == target, "installed path %r" % done[-1])
    with open(target, "rb") as f:
        check(f.read() == data, "installed bytes differ")
    check(os.stat(target).st_mode & 0o777 == 0o755, "mode %o" % os.stat(target).st_mode)
    other = ctx.platform.wait_report("done-unsigned", timeout=30)["replies"]
    check(other[-1]["state"] == "failed" and other[-1]["reason"] == "package signature missing", "unsigned %r" % other[-1])
    check(not os.path.exists(os.path.join(ctx.desktop.home, "Applications", "Orlim-Other.AppImage")),
          "an unsigned package was installed")
    listed = ctx.platform.wait_report("listed", timeout=30)["apps"]
    check([a.get("location") for a in listed] == [target], "listing %r" % listed)


SCENARIOS = {
    "plenor_install_signed_appimage": {"run": plenor_install_appimage, "timeout": 120},
}
