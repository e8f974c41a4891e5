"""The file-manager build: a platform page changes a fixture folder through the shell."""

import os

from harness import check, test_page
from scenarios_ipc import CALLS_JS


def file_operations(ctx):
    folder = os.path.join(ctx.work, "files")
    os.makedirs(folder)
    with open(os.path.join(folder, "report.txt"), "w") as f:
        f.write("q1")
    os.makedirs(os.path.join(folder, "copies"))
    calls = [
        ["fm_new_file", {"path": os.path.join(folder, "report.txt")}],
        ["fm_rename", {"path": os.path.join(folder, "report (2).txt"), "name": "draft.txt"}],
        ["fm_rename", {"path": os.path.join(folder, "draft.txt"), "name": "report.txt"}],
        ["fm_copy", {"sources": [os.path.join(folder, "report.txt")], "dest": os.path.join(folder, "copies")}],
        # Into folders that do not exist: a file source makes none, nor does a missing one.
        ["fm_copy", {"sources": [os.path.join(folder, "report.txt")], "dest": os.path.join(folder, "none-1")}],
        ["fm_copy", {"sources": [os.path.join(folder, "gone.txt")], "dest": os.path.join(folder, "none-2")}],
        ["fm_move", {"sources": [os.path.join(folder, "report.txt")], "dest": os.path.join(folder, "none-3")}],
        ["fm_trash", {"paths": [os.path.join(folder, "report.txt")]}],
        ["fm_list", {"path": folder}],
    ]
    ctx.platform.page("/app/file-manager", test_page(CALLS_JS + """
      callAll(%s).then(function (r) { report('calls', {results: r}); });
    """ % calls))
    ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    got = ctx.platform.wait_report("calls", timeout=30)["results"]
    check(got[0] == {"ok": True, "value": {"path": os.path.join(folder, "report (2).txt")}}, "new file: %r" % got[0])
    check(got[1] == {"ok": True, "value": {"path": os.path.join(folder, "draft.txt")}}, "rename: %r" % got[1])
    check(got[2] == {"ok": False, "error": "a file with this name already exists"}, "rename onto: %r" % got[2])
    check(got[3] == {"ok": True, "value": {"done": 1}}, "copy: %r" % got[3])
    missing = {"ok": False, "error": "No such file or directory (os error 2)"}
    check(got[4:7] == [missing] * 3, "into missing folders: %r" % got[4:7])
    check(got[7] == {"ok": True, "value": {"done": 1}}, "trash: %r" % got[7])
    names = [e["name"] for e in got[8]["value"]["entries"]]
    check(names == ["copies", "draft.txt"], "left in the folder: %r" % names)
    with open(os.path.join(folder, "copies", "report.txt")) as f:
        check(f.read() == "q1", "copied content")
    trash = os.path.join(ctx.desktop.home, ".local/share/Trash")
    check(os.path.exists(os.path.join(trash, "files", "report.txt")), "not in the trash")
    with open(os.path.join(trash, "info", "report.txt.trashinfo")) as f:
        info = f.read()
    check("Path=" + os.path.join(folder, "report.txt") in info, "trash info: %r" % info)


SCENARIOS = {
    "file_manager_operations": {"run": file_operations, "keyring": False, "variant": "file-manager"},
}
