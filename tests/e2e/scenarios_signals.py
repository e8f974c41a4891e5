"""Start-up under a parent that hands down SIGCHLD ignored: outside programs' exit
statuses still reach the commands."""

import os
import signal

from harness import Response, check, sign_package, signing_key, test_page, SKIP

CALLS_JS = """
function b64(bytes) {
  var s = '';
  for (var i = 0; i < bytes.length; i++) s += String.fromCharCode(bytes[i]);
  return btoa(s);
}
async function call(cmd, args) {
  try {
    var v = await window.__ORLIM_SHELL__.core.invoke(cmd, args || {});
    return {ok: true, value: v === undefined ? null : v};
  } catch (e) {
    return {ok: false, error: String(e)};
  }
}
async function installDeb(name) {
  var pkg = new Uint8Array(await (await fetch('/pkg/' + name)).arrayBuffer());
  var sig = (await (await fetch('/pkg/' + name + '.sig64')).text()).trim();
  var begun = await call('orlim_plenor_begin', {filename: name, total: pkg.length});
  if (!begun.ok) return begun;
  var chunk = await call('orlim_plenor_chunk', {data: b64(pkg)});
  if (!chunk.ok) return chunk;
  return call('orlim_plenor_install', {kind: 'deb', signature: sig});
}
(async function () {
  var out = {};
  out.available = await call('tts_available');
  out.speak = await call('tts_speak', {text: 'salaam', lang: 'fa-IR'});
  out.deb_ok = await installDeb('tool-ok.deb');
  out.deb_failing = await installDeb('tool-failing.deb');
  report('results', out);
})();
"""

# The package's first line says how the installer ends: "exit=N".
FAKE_PKEXEC = """#!/bin/sh
read -r first < "$4"
exit "${first#exit=}"
"""

FAKE_SPD_SAY = """#!/bin/sh
[ "$1" = "-C" ] && exit 0
echo "$@" >> '%s'
exit 0
"""


def sigchld_ignored_by_parent(ctx):
    if signing_key() is None:
        raise SystemExit(SKIP)
    spoken = os.path.join(ctx.work, "spoken")
    ctx.fake("spd-say", FAKE_SPD_SAY % spoken)
    ctx.fake("pkexec", FAKE_PKEXEC)
    for name, code in (("tool-ok.deb", 0), ("tool-failing.deb", 3)):
        path = os.path.join(ctx.work, name)
        with open(path, "wb") as f:
            f.write(b"exit=%d\n" % code + os.urandom(512))
        with open(path, "rb") as f:
            ctx.platform.route("/pkg/" + name, Response(200, f.read(), content_type="application/octet-stream"))
        ctx.platform.route("/pkg/" + name + ".sig64", Response(200, sign_package(path), content_type="text/plain"))
    ctx.platform.page("/app/remote-sensing", test_page(CALLS_JS))
    ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"}, ignored_signals=(signal.SIGCHLD,))
    got = ctx.platform.wait_report("results", timeout=40)
    check(got["available"] == {"ok": True, "value": True}, "tts_available %r" % got["available"])
    check(got["speak"] == {"ok": True, "value": None}, "tts_speak %r" % got["speak"])
    check(got["deb_ok"] == {"ok": True, "value": {"exit": 0}}, "installer exit 0: %r" % got["deb_ok"])
    check(got["deb_failing"] == {"ok": True, "value": {"exit": 3}}, "installer exit 3: %r" % got["deb_failing"])


SCENARIOS = {
    "signals_sigchld_ignored_by_parent": {"run": sigchld_ignored_by_parent, "timeout": 90},
}
