"""The terminal's output rate: `cat` of a 64 MiB file through "pty-data" events to a page,
against `cat` of the same file into a bare pseudo-terminal read loop. Runs the terminal
build beside the shell (configured with ORLIM_BUILD_VARIANTS=ON)."""

import os
import pty
import time

import harness
from harness import check, test_page
from scenarios_terminal import SESSION_JS

SIZE = 64 * 1024 * 1024
MIB = 1024 * 1024


def make_file(work):
    # Letters only: the terminal passes them unchanged, so bytes and characters agree.
    path = os.path.join(work, "terminal-bench.txt")
    block = (b"abcdefghijklmnopqrstuvwxyz" * 2521)[:65536]
    with open(path, "wb") as f:
        for _ in range(SIZE // len(block)):
            f.write(block)
    return path


def bare_rate(path):
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp("cat", ["cat", path])
    start = time.monotonic()
    got = 0
    while True:
        try:
            chunk = os.read(fd, 16384)
        except OSError:  # EIO once cat has gone
            break
        if not chunk:
            break
        got += len(chunk)
    elapsed = time.monotonic() - start
    os.waitpid(pid, 0)
    os.close(fd)
    return got / elapsed


def page_rate(ctx, binary, path):
    ctx.platform.page("/app/terminal", test_page(SESSION_JS + """
      session({shell: '/bin/sh'}, async function (made) {
        await S.core.invoke('pty_write', {id: made.id, data: 'stty -echo\\n'});
        await new Promise(function (r) { setTimeout(r, 500); });
        var base = received, start = Date.now();
        await S.core.invoke('pty_write', {id: made.id, data: 'exec cat %s\\n'});
        await waitFor(function () { return received - base >= %d; }, 600000);
        report('terminal-bench', {ms: Date.now() - start, received: received - base});
        await S.core.invoke('pty_kill', {id: made.id});
      }).catch(function (e) { report('terminal-bench', {error: String(e)}); });
    """ % (path, SIZE)))
    shell = harness.Shell(binary, ctx.desktop, (), {"ORLIM_SHARED_SIGNIN": "0"}, ctx.fake_bin)
    ctx.shells.append(shell)
    try:
        got = ctx.platform.wait_report("terminal-bench", timeout=900)
    finally:
        shell.stop()
    check("error" not in got, "terminal benchmark failed: %r" % got)
    return got["received"] / (got["ms"] / 1000.0)


def run(ctx, shell_binary):
    binary = os.path.join(os.path.dirname(ctx.binary), "orlim-shell-terminal")
    if not os.path.exists(binary):
        print("terminal benchmark skipped: no %s" % binary)
        return []
    path = make_file(ctx.work)
    os.chmod(ctx.work, 0o755)
    bare = bare_rate(path)
    ours = page_rate(ctx, binary, path)
    return [("cat 64 MiB to a page as pty-data events", "MiB/s", ours / MIB, bare / MIB)]
