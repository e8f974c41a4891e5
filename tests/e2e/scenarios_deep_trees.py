"""Trees deeper than the usual limit of open descriptors, and paths longer than a path
text may be: the file manager's and the security suite's walks see all of them."""

import functools
import os
import resource
import subprocess

from harness import check, test_page
from scenarios_ipc import CALLS_JS
from scenarios_security_suite import test_string

# Below the usual desktop limit: the shell keeps the limits it was given (the programs it
# starts get them too), and its walks go far deeper than the soft one.
SOFT, HARD = 512, 1024


def limited_shell(ctx, panel, calls):
    resource.setrlimit(resource.RLIMIT_NOFILE, (SOFT, HARD))
    ctx.platform.page("/app/" + panel, test_page(CALLS_JS + """
      callAll(%s).then(function (r) { report('calls', {results: r}); });
    """ % calls))
    shell = ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    got = ctx.platform.wait_report("calls", timeout=120)["results"]
    with open("/proc/%d/limits" % shell.proc.pid) as f:
        limits = [line.split()[3:5] for line in f if line.startswith("Max open files")]
    check(limits == [[str(SOFT), str(HARD)]], "descriptor limits of the shell: %r" % limits)
    return got


def chain(root, names, fill):
    """Makes the folders `names`, each inside the one before, below root, by descriptors;
    fill(fd, level) runs in each, from root (level 0) down. Answers the deepest path."""
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    path = root
    for level, name in enumerate(names + [None]):
        fill(fd, level)
        if name is None:
            break
        os.mkdir(name, dir_fd=fd)
        below = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd, path = below, path + "/" + name
    os.close(fd)
    return path


def put(fd, name, content):
    f = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644, dir_fd=fd)
    os.write(f, content.encode())
    os.close(f)


def removing(*names):
    """Removes the named folders of the work folder after the scenario, passed or not:
    rm goes by descriptors, where the harness's own clean-up would recurse too deep."""
    def wrap(fn):
        @functools.wraps(fn)
        def run(ctx):
            try:
                fn(ctx)
            finally:
                subprocess.run(["rm", "-rf"] + [os.path.join(ctx.work, n) for n in names], check=False)
        return run
    return wrap


@removing("tree", "copies", "long", "out")
def file_manager_deep_tree(ctx):
    # 1,100 levels: each holds the next "d", an empty folder "e" and a one-byte file "f".
    tree = os.path.join(ctx.work, "tree")
    os.makedirs(tree)

    def fill(fd, level):
        if level < 1100:
            os.mkdir("e", dir_fd=fd)
            put(fd, "f", "x")
    deepest = chain(tree, ["d"] * 1100, fill)
    copies = os.path.join(ctx.work, "copies")
    # A folder whose path is longer than the kernel takes in one call: 17 names of 255 bytes.
    long = os.path.join(ctx.work, "long")
    os.makedirs(long)
    far = chain(long, [chr(ord("a") + i) * 255 for i in range(17)],
                lambda fd, level: put(fd, "f", "xy") if level == 17 else None)
    check(len(far) > 4096, "the long path is %d bytes" % len(far))
    out = os.path.join(ctx.work, "out")
    os.makedirs(os.path.join(out, "folder"))
    for name, text in (("in.txt", "in"), ("moved.txt", "moved"), ("folder/inner", "inner")):
        with open(os.path.join(out, name), "w") as f:
            f.write(text)
    got = limited_shell(ctx, "file-manager", [
        ["fm_props", {"path": tree}],
        ["fm_search", {"root": tree, "query": "f", "limit": 5000}],
        ["fm_copy", {"sources": [tree], "dest": copies}],
        ["fm_props", {"path": os.path.join(copies, "tree")}],
        ["fm_list", {"path": far}],
        ["fm_props", {"path": far}],
        ["fm_search", {"root": far, "query": "f", "limit": 10}],
        # Out of the long folder and into it, by copy and by move.
        ["fm_copy", {"sources": [far + "/f"], "dest": out}],
        ["fm_copy", {"sources": [os.path.join(out, "in.txt"), os.path.join(out, "folder")], "dest": far}],
        ["fm_move", {"sources": [os.path.join(out, "moved.txt")], "dest": far}],
        ["fm_move", {"sources": [far + "/in.txt"], "dest": out}],
        ["fm_list", {"path": far}],
        ["fm_list", {"path": far + "/folder"}],
    ])
    totals = {"bytes": 1100, "dirs": 2200, "files": 1100}
    check(got[0]["ok"] and got[0]["value"]["contains"] == totals, "props: %r" % got[0])
    found = got[1]["value"]
    check(found["complete"] is True and len(found["entries"]) == 1100, "search: %r" % found["complete"])
    check(found["entries"][-1]["path"] == os.path.dirname(deepest) + "/f", "deepest match")
    check(got[2] == {"ok": True, "value": {"done": 1}}, "copy: %r" % got[2])
    check(got[3]["ok"] and got[3]["value"]["contains"] == totals, "props of the copy: %r" % got[3])
    listed = got[4]["value"]["entries"] if got[4]["ok"] else got[4]
    check([(e["name"], e["path"], e["size"]) for e in listed] == [("f", far + "/f", 2)], "list of the long path: %r"
          % str(listed)[-300:])
    check(got[5]["ok"] and got[5]["value"]["contains"] == {"bytes": 2, "dirs": 0, "files": 1},
          "props of the long path: %r" % str(got[5])[-300:])
    check(got[6]["ok"] and [e["path"] for e in got[6]["value"]["entries"]] == [far + "/f"],
          "search below the long path: %r" % str(got[6])[-300:])
    check(got[7:11] == [{"ok": True, "value": {"done": n}} for n in (1, 2, 1, 1)], "copies and moves: %r" % got[7:11])
    check([(e["name"], e["size"]) for e in got[11]["value"]["entries"]] == [("folder", 0), ("f", 2), ("moved.txt", 5)],
          "the long folder: %r" % str(got[11])[-300:])
    check([e["path"] for e in got[12]["value"]["entries"]] == [far + "/folder/inner"], "the folder copied in")
    with open(os.path.join(out, "f")) as f:
        check(f.read() == "xy", "copied out")
    with open(os.path.join(out, "in.txt")) as f:
        check(f.read() == "in", "moved out")
    check(not os.path.exists(os.path.join(out, "moved.txt")), "moved in")


@removing("deep", "long")
def security_suite_deep_scans(ctx):
    deep = os.path.join(ctx.work, "deep")
    long = os.path.join(ctx.work, "long")
    os.makedirs(deep)
    os.makedirs(long)
    sample = test_string()

    def bottom(levels):
        return lambda fd, level: put(fd, "sample.com", "x" + sample) if level == levels else None
    deep_file = chain(deep, ["d"] * 1500, bottom(1500)) + "/sample.com"
    # 17 names of 255 bytes: a path of some 4,400 bytes.
    long_file = chain(long, [chr(ord("a") + i) * 255 for i in range(17)], bottom(17)) + "/sample.com"
    check(len(long_file) > 4096, "the long path is %d bytes" % len(long_file))
    got = limited_shell(ctx, "security-suite", [
        ["av_scan", {"mode": "custom", "path": deep}],
        ["av_scan", {"mode": "custom", "path": long}],
    ])
    for result, root, path in ((got[0], deep, deep_file), (got[1], long, long_file)):
        check(result == {"ok": True, "value": {
            "files": [{"path": path, "signature": "EICAR-Test-File"}], "infected": 1, "mode": "custom",
            "root": root, "scanned": 1}}, "av_scan of %s: %r" % (root, str(result)[:300]))


SCENARIOS = {
    "file_manager_deep_tree": {"run": file_manager_deep_tree, "keyring": False, "variant": "file-manager",
                               "timeout": 150},
    "security_suite_deep_scans": {"run": security_suite_deep_scans, "keyring": False,
                                  "variant": "security-suite", "timeout": 150},
}
