"""The command-line sign-in options on the real binary: no display, a real keyring."""

import json
import os
import subprocess
import time

from harness import Response, check

SERVICE = os.environ.get("ORLIM_E2E_SIGNIN_SERVICE", "example.orlim.desktop.signin")
LEAK = "LEAKMARK7c1e"
RECORD = {"v": 1, "user_id": "user-" + LEAK, "refresh_token": "refresh-" + LEAK + "-0123456789", "updated_at": 1}


def signin_dir(ctx):
    d = os.path.join(ctx.work, "signin")
    os.makedirs(d, mode=0o700, exist_ok=True)
    return d


def run_option(ctx, option, timeout=20):
    env = dict(ctx.desktop.base_env(), ORLIM_SIGNIN_DIR=signin_dir(ctx))
    env.pop("DISPLAY", None)
    return subprocess.run([ctx.binary, option], env=env, capture_output=True, text=True, timeout=timeout)


def store_record(ctx, text):
    r = ctx.desktop.secret_tool("store", "--label=Orlim shared sign-in", "service", SERVICE, "account", "shared",
                                stdin=text)
    check(r.returncode == 0, "secret-tool store: " + r.stderr)


def stored(ctx):
    r = ctx.desktop.secret_tool("lookup", "service", SERVICE, "account", "shared")
    return r.stdout if r.returncode == 0 else None


def no_leak(ctx, *outputs):
    for text in outputs:
        check(LEAK not in text, "the secret marker leaked into output: %r" % text)
    keyrings = os.path.join(ctx.desktop.home, ".local/share/keyrings")
    for root in (signin_dir(ctx), ctx.desktop.home):
        for dirpath, _, files in os.walk(root):
            if dirpath.startswith(keyrings):
                continue
            for name in files:
                with open(os.path.join(dirpath, name), "rb") as f:
                    check(LEAK.encode() not in f.read(), "the secret marker leaked into " + name)


def marker(ctx):
    path = os.path.join(signin_dir(ctx), "signed-out-at")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return f.read()


def signout_no_record(ctx):
    r = run_option(ctx, "--orlim-signout")
    check(r.returncode == 0, "exit %d, stderr %r" % (r.returncode, r.stderr))
    check(r.stdout == "shared sign-in: signed out (no record)\n", "stdout %r" % r.stdout)
    m = marker(ctx)
    check(m is not None and m.strip().isdigit(), "marker %r" % m)
    check(not ctx.platform.requests("/api/auth/logout"), "a logout was sent")
    state = run_option(ctx, "--orlim-signin-state")
    check(state.returncode == 0 and state.stdout == "shared sign-in: signed out\n", "state %r" % state.stdout)


def signout_with_record(ctx):
    ctx.platform.route("/api/auth/logout", Response(200, "{}", content_type="application/json"))
    store_record(ctx, json.dumps(RECORD, separators=(",", ":")))
    state = run_option(ctx, "--orlim-signin-state")
    check(state.stdout == "shared sign-in: signed in\n", "state before %r / %r" % (state.stdout, state.stderr))
    r = run_option(ctx, "--orlim-signout")
    check(r.returncode == 0, "exit %d, stderr %r" % (r.returncode, r.stderr))
    check(r.stdout == "shared sign-in: signed out (record removed)\n", "stdout %r" % r.stdout)
    logouts = ctx.platform.requests("/api/auth/logout")
    check(len(logouts) == 1, "logout requests %r" % logouts)
    check(logouts[0].body.decode() == '{"everywhere":true,"refreshToken":"%s"}' % RECORD["refresh_token"],
          "logout body %r" % logouts[0].body)
    check(stored(ctx) is None, "the item is still stored")
    check(marker(ctx) is not None, "no marker")
    no_leak(ctx, r.stdout, r.stderr, state.stdout, state.stderr)


def signout_busy(ctx):
    lock = os.path.join(signin_dir(ctx), "device.lock")
    with open(lock, "w") as f:
        f.write("held by another program\n")
    t0 = time.monotonic()
    r = run_option(ctx, "--orlim-signout")
    took = time.monotonic() - t0
    check(r.returncode == 2, "exit %d" % r.returncode)
    check(r.stderr.endswith("shared sign-in: sign-out failed (busy)\n"), "stderr %r" % r.stderr)
    check(r.stdout == "", "stdout %r" % r.stdout)
    check(2.9 <= took <= 6, "waited %.2f s" % took)


def lock_collection(ctx):
    r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                        "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                        "array:objpath:/org/freedesktop/secrets/aliases/default"],
                       capture_output=True, text=True, env=ctx.desktop.base_env())
    check(r.returncode == 0, "Lock failed: " + r.stderr)


def signout_locked_store(ctx):
    store_record(ctx, json.dumps(RECORD, separators=(",", ":")))
    lock_collection(ctx)
    r = run_option(ctx, "--orlim-signout")
    check(r.returncode == 2, "exit %d, stdout %r" % (r.returncode, r.stdout))
    check(r.stderr.endswith("shared sign-in: sign-out failed (no-vault)\n"), "stderr %r" % r.stderr)
    state = run_option(ctx, "--orlim-signin-state")
    check(state.stdout == "shared sign-in: signed out\n", "state %r" % state.stdout)
    ctx.desktop.stop_keyring()
    ctx.desktop.start_keyring(unlock=True)
    check(stored(ctx) is not None, "the item was deleted from a locked store")
    no_leak(ctx, r.stdout, r.stderr, state.stdout, state.stderr)


def state_rows(ctx):
    rows = [
        ("valid record", json.dumps(RECORD, separators=(",", ":")), "signed in"),
        ("wrong version", json.dumps(dict(RECORD, v=2)), "signed out"),
        ("short token", json.dumps(dict(RECORD, refresh_token="short")), "signed out"),
        ("not json", "garbage " + LEAK, "signed out"),
    ]
    for name, text, want in rows:
        store_record(ctx, text)
        r = run_option(ctx, "--orlim-signin-state")
        check(r.returncode == 0 and r.stdout == "shared sign-in: %s\n" % want,
              "%s: %r %r" % (name, r.stdout, r.stderr))
        no_leak(ctx, r.stdout, r.stderr)


SCENARIOS = {
    "signin_cli_signout_no_record": {"run": signout_no_record, "display": False, "timeout": 60},
    "signin_cli_signout_record": {"run": signout_with_record, "display": False, "timeout": 60},
    "signin_cli_signout_busy": {"run": signout_busy, "display": False, "timeout": 60},
    "signin_cli_signout_locked": {"run": signout_locked_store, "display": False, "timeout": 60},
    "signin_cli_state": {"run": state_rows, "display": False, "timeout": 60},
}
