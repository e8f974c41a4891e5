"""What a parent hands down: with SIGCHLD ignored, outside programs' exit statuses still
reach the commands; the descriptor limit it gave is the one outside programs get."""

import os
import resource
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


SPEAK_JS = """
(async function () {
  try {
    await window.__ORLIM_SHELL__.core.invoke('tts_speak', {text: 'salaam', lang: 'fa-IR'});
    report('results', {ok: true});
  } catch (e) {
    report('results', {ok: false, error: String(e)});
  }
})();
"""

FAKE_SPD_SAY_LIMIT = """#!/bin/sh
[ "$1" = "-C" ] && exit 0
ulimit -Sn > "$0.part" && mv "$0.part" '%s'
exit 0
"""


def file_limit_handed_down(ctx):
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    if hard != resource.RLIM_INFINITY and hard <= 256:
        raise SystemExit(SKIP)
    seen = os.path.join(ctx.work, "limit")
    ctx.fake("spd-say", FAKE_SPD_SAY_LIMIT % seen)
    ctx.platform.page("/app/remote-sensing", test_page(SPEAK_JS))
    ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"}, soft_file_limit=256)
    got = ctx.platform.wait_report("results", timeout=40)
    check(got.get("ok") is True, "tts_speak %r" % got)
    ctx.platform.wait_for(lambda: os.path.exists(seen), 10, "the spoken program's limit")
    with open(seen) as f:
        limit = f.read().strip()
    check(limit == "256", "the spoken program's soft descriptor limit is %s, not the 256 the shell was given" % limit)


SCENARIOS = {
    "signals_file_limit_handed_down": {"run": file_limit_handed_down, "timeout": 60},
    "signals_sigchld_ignored_by_parent": {"run": sigchld_ignored_by_parent, "timeout": 90},
}
