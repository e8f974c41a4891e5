"""The remote-desktop control's commands from a platform page."""

from harness import check, test_page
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


SCENARIOS = {
    "rd_shipped_build_refuses": {"run": shipped_build_refuses, "timeout": 90},
}
