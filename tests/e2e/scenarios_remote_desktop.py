"""The remote-desktop control's commands from a platform page."""

import os
import shutil

from harness import Shell, check, fake_program, test_page
from scenarios_ipc import CALLS_JS


def shipped_build_refuses(ctx):
    # The shipped build's panel is not the remote-desktop one: every call stops at its
    # gate, but a missing argument is still reported first.
    ctx.platform.page("/app/remote-sensing", test_page(CALLS_JS + """
      callAll([['orlim_rd_info'], ['orlim_rd_start'], ['orlim_rd_new_password'],
               ['orlim_rd_set_password', {password: 'long enough'}], ['orlim_rd_set_password']])
        .then(function (r) { report('calls', {results: r}); });
    """))
    ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    got = ctx.platform.wait_report("calls", timeout=30)["results"]
    refused = {"ok": False, "error": "not the remote-desktop app"}
    check(got[:4] == [refused] * 4, "gated calls: %r" % got[:4])
    check(got[4] == {"ok": False, "error": "invalid args `password` for command `orlim_rd_set_password`: "
                                           "command orlim_rd_set_password missing required key password"},
          "missing argument: %r" % got[4])


def recorded(path):
    with open(path, "rb") as f:
        return f.read().split(b"\0")[:-1]


def variant_drives_its_engine(ctx):
    # The variant in a folder of its own, with the engine in that folder's "engine/".
    app = os.path.join(ctx.work, "rd-app")
    os.makedirs(app)
    binary = os.path.join(app, "orlim-shell-remote-desktop")
    shutil.copy(ctx.binary, binary)
    seen = os.path.join(ctx.work, "engine-seen")
    fake_program(os.path.join(app, "engine"), "orlimremotedesktop",
                 "#!/bin/sh\nprintf '%%s\\n' \"$APPDIR\" \"$@\" >> %s\n"
                 "echo 'engine 1.0'\necho '{\"service\": true, \"id\": \"123 456 789\", \"version\": 3}'\n" % seen)
    systemctl_args = os.path.join(ctx.work, "systemctl-args")
    pkexec_args = os.path.join(ctx.work, "pkexec-args")
    ctx.fake("systemctl", "#!/bin/sh\nprintf '%%s\\0' \"$@\" > %s\n" % systemctl_args)
    ctx.fake("pkexec", "#!/bin/sh\nprintf '%%s\\0' \"$@\" > %s\nexit 0\n" % pkexec_args)
    ctx.platform.page("/app/remote-desktop", test_page(CALLS_JS + """
      callAll([['orlim_rd_info'], ['orlim_rd_start'], ['orlim_rd_set_password', {password: 'two words here'}],
               ['orlim_rd_set_password', {password: "it's bad"}]])
        .then(function (r) { report('calls', {results: r}); });
    """))
    shell = Shell(binary, ctx.desktop, env={"ORLIM_SHARED_SIGNIN": "0"}, fake_bin=ctx.fake_bin)
    ctx.shells.append(shell)
    got = ctx.platform.wait_report("calls", timeout=30)["results"]
    check(got[0] == {"ok": True, "value": {"id": "123 456 789", "installed": True, "service": True, "version": 3}},
          "info: %r" % got[0])
    check(got[1] == {"ok": True, "value": None}, "start: %r" % got[1])
    check(got[2] == {"ok": True, "value": None}, "set password: %r" % got[2])
    check(got[3] == {"ok": False, "error": "bad password"}, "bad password: %r" % got[3])
    with open(seen) as f:
        check(f.read() == os.path.join(app, "engine") + "\n--orlim-info\n", "engine saw APPDIR and its argument")
    check(recorded(systemctl_args) == [b"--user", b"start", b"orlim-remote-desktop.service"],
          "systemctl: %r" % recorded(systemctl_args))
    engine = os.path.realpath(os.path.join(app, "engine", "orlimremotedesktop")).encode()
    check(recorded(pkexec_args) == [engine, b"--password", b"two words here"], "pkexec: %r" % recorded(pkexec_args))
    check("two words here" not in shell.stderr(), "the password reached the log")


SCENARIOS = {
    "rd_shipped_build_refuses": {"run": shipped_build_refuses, "timeout": 90},
    "rd_variant_drives_its_engine": {"run": variant_drives_its_engine, "timeout": 90, "keyring": False,
                                     "variant": "remote-desktop"},
}
