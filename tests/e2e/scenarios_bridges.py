"""The bridge script in real pages: speech messages and the launcher scope guard."""

import os
import time

from harness import PANEL_URL, START_PATH, check, test_page

FAKE_SPD_SAY = """#!/bin/sh
# Records each call's arguments, NUL-separated, one call per line.
for a in "$@"; do printf '%%s\\0' "$a"; done >> '%s'
echo >> '%s'
exit 0
"""


def tts_ping_and_speak(ctx):
    record = os.path.join(ctx.work, "spd-say.calls")
    ctx.fake("spd-say", FAKE_SPD_SAY % (record, record))
    ctx.platform.page("/app/remote-sensing", test_page("""
      window.addEventListener('message', function (e) {
        if (e.data && e.data.type === 'orlim.tts.pong') {
          report('pong', {});
          window.postMessage({type: 'orlim.tts.speak', text: '  سلام دنیا  ', lang: 'fa-IR', rate: 1.5}, '*');
        }
      });
      window.postMessage({type: 'orlim.tts.ping'}, '*');
    """))
    ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    ctx.platform.wait_report("pong", timeout=30)
    deadline = time.monotonic() + 10
    calls = []
    while time.monotonic() < deadline:
        if os.path.exists(record):
            with open(record, encoding="utf-8") as f:
                calls = [line.split("\0")[:-1] for line in f.read().split("\n") if line]
            if any("--" in c for c in calls):
                break
        time.sleep(0.1)
    speaks = [c for c in calls if "--" in c]
    check(speaks, "no speech call recorded: %r" % calls)
    argv = speaks[-1]
    check(argv[-2:] == ["--", "سلام دنیا"], "speech argv %r" % argv)
    # Rate 1.5 maps to +50 on the dispatcher's scale; the language goes without its region.
    check(argv == ["-r", "50", "-l", "fa", "--", "سلام دنیا"], "speech argv %r" % argv)


def scope_guard_bounce(ctx):
    ctx.platform.page("/app/remote-sensing", test_page("""
      var stored = sessionStorage.getItem('orlim.scope.bounce');
      if (!stored) { location.assign('/'); }
      else { report('back', {stored: JSON.parse(stored), href: location.href}); }
    """))
    ctx.platform.page("/", test_page("report('launcher', {});"))
    ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    back = ctx.platform.wait_report("back", timeout=30)
    check(back["stored"]["n"] == 1, "stored counter %r" % back["stored"])
    check(back["href"] == PANEL_URL, "back on %r" % back["href"])
    paths = [r.path for r in ctx.platform.requests()]
    check(paths[:3] == [START_PATH, "/", START_PATH], "request order %r" % paths)


SCENARIOS = {
    "bridge_tts_ping_speak": {"run": tts_ping_and_speak, "timeout": 60},
    "bridge_scope_guard": {"run": scope_guard_bounce, "timeout": 60},
}
