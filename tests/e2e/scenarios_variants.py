"""The panel families through their gates: the shipped build refuses them, a build for the
panel lets its page past the gate."""

import os

from harness import check, test_page
from scenarios_ipc import CALLS_JS


def families_from(panel, calls):
    def scenario(ctx):
        ctx.platform.page("/app/" + panel, test_page(CALLS_JS + """
          callAll(%s).then(function (r) { report('calls', {results: r}); });
        """ % calls))
        ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
        return ctx.platform.wait_report("calls", timeout=30)["results"]
    return scenario


def shipped_build_refuses(ctx):
    got = families_from("remote-sensing", [["fm_list", {"path": "/"}], ["pty_shells"], ["orlim_rd_info"]])(ctx)
    check(got == [{"ok": False, "error": "file commands are only available in the File Manager app"},
                  {"ok": False, "error": "terminal commands are only available in the Terminal app"},
                  {"ok": False, "error": "not the remote-desktop app"}], "refusals: %r" % got)


def file_manager_build_passes_its_gate(ctx):
    folder = os.path.join(ctx.work, "listed")
    os.makedirs(os.path.join(folder, "Sub"))
    with open(os.path.join(folder, "b.txt"), "w") as f:
        f.write("12345")
    got = families_from("file-manager", [["fm_list", {"path": folder}], ["fm_list", {}], ["pty_shells"]])(ctx)
    check(got[0]["ok"], "fm_list: %r" % got[0])
    listed = got[0]["value"]
    check(listed["path"] == folder and listed["parent"] == ctx.work, "fm_list reply: %r" % listed)
    check([(e["name"], e["dir"], e["size"]) for e in listed["entries"]] == [("Sub", True, 0), ("b.txt", False, 5)],
          "fm_list entries: %r" % listed["entries"])
    check(got[1:] == [{"ok": False, "error": "invalid args `path` for command `fm_list`: command fm_list missing "
                                             "required key path"},
                      {"ok": False, "error": "terminal commands are only available in the Terminal app"}],
          "file-manager build: %r" % got)


SCENARIOS = {
    "variants_shipped_build_refuses_the_families": {"run": shipped_build_refuses, "keyring": False},
    "variants_file_manager_build_passes_its_gate": {"run": file_manager_build_passes_its_gate, "keyring": False,
                                                    "variant": "file-manager"},
}
