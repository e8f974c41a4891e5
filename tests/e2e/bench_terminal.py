#!/usr/bin/env python3
"""Benchmark, not a test: how fast a shell's output reaches a page as "pty-data" events,
against a bare read loop on a pseudo-terminal, both running `cat` of the same 64 MiB file.

    python3 tests/e2e/bench_terminal.py --binary build/src/main/orlim-shell-terminal

Needs root (the end-to-end namespace). Prints both rates and their ratio."""

import argparse
import os
import pty
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from scenarios_terminal import SESSION_JS  # noqa: E402
from harness import check, test_page  # noqa: E402

SIZE = 64 * 1024 * 1024


def make_file(work):
    # Letters only: the terminal passes them unchanged, so bytes and characters agree.
    path = os.path.join(work, "bench.txt")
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
    return got / elapsed, got


def run(ctx):
    path = make_file(ctx.work)
    os.chmod(ctx.work, 0o755)
    bare, bare_bytes = bare_rate(path)
    ctx.platform.page("/app/terminal", test_page(SESSION_JS + """
      session({shell: '/bin/sh'}, async function (made) {
        await S.core.invoke('pty_write', {id: made.id, data: 'stty -echo\\n'});
        await new Promise(function (r) { setTimeout(r, 500); });
        var base = received, start = Date.now();
        await S.core.invoke('pty_write', {id: made.id, data: 'exec cat %s\\n'});
        await waitFor(function () { return received - base >= %d; }, 600000);
        report('bench', {ms: Date.now() - start, received: received - base});
        await S.core.invoke('pty_kill', {id: made.id});
      }).catch(function (e) { report('bench', {error: String(e)}); });
    """ % (path, SIZE)))
    ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    got = ctx.platform.wait_report("bench", timeout=900)
    check("error" not in got, "bench failed: %r" % got)
    page = got["received"] / (got["ms"] / 1000.0)
    print("bench: bare pty read loop %.1f MiB/s (%d bytes)" % (bare / 2**20, bare_bytes))
    print("bench: pty-data events to a page %.1f MiB/s (%d characters in %d ms)" % (page / 2**20, got["received"], got["ms"]))
    print("bench: ratio page/bare %.3f" % (page / bare))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    a = ap.parse_args()
    return harness.run_scenario(os.path.abspath(a.binary), run, keyring=False)


if __name__ == "__main__":
    sys.exit(main())
