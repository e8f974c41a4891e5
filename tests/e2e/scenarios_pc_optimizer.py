"""The PC optimizer's commands from a platform page."""

from harness import check, test_page
from scenarios_ipc import CALLS_JS


def shipped_build_refuses(ctx):
    # The shipped capability grants none of the optimizer's commands.
    ctx.platform.page("/app/remote-sensing", test_page(CALLS_JS + """
      callAll([['opt_clean'], ['opt_scan_junk']]).then(function (r) { report('calls', {results: r}); });
    """))
    ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    got = ctx.platform.wait_report("calls", timeout=30)["results"]
    check(got == [{"ok": False, "error": "Command opt_clean not allowed by ACL"},
                  {"ok": False, "error": "Command opt_scan_junk not allowed by ACL"}], "calls: %r" % got)


SCENARIOS = {
    "opt_shipped_build_refuses": {"run": shipped_build_refuses, "timeout": 90},
}
