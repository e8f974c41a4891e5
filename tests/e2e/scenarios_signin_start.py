"""The shared sign-in on the running shell: the start hand-off, the signed-out-elsewhere
watcher, and the sign-in commands called by a page."""

import json
import time

from harness import PANEL_URL, PLATFORM_HOST, START_PATH, Response, check, test_page
import os

from scenarios_signin_cli import LEAK, RECORD, run_option, signin_dir, store_record, stored

ACCESS = "access-" + LEAK + "-0123"
ROTATED = "rotated-" + LEAK + "-456789abcdef"
TICKET = "ticket+" + LEAK + "/0123456789="
MINTED_REFRESH = "minted-" + LEAK + "-0123456789"
START_LINE = "[orlim-signin] start: shared session \u2192 ticket hand-off\n"
ELSEWHERE_LINE = ("[orlim-signin] signed out elsewhere: clearing this app's cookies and showing the "
                  "sign-in wall\n")


def json_reply(value, status=200):
    return Response(status, json.dumps(value), content_type="application/json")


def shell_env(ctx, **extra):
    env = {"ORLIM_SIGNIN_DIR": signin_dir(ctx)}
    env.update(extra)
    return env


def header(req, name):
    return req.headers.get(name)


def no_secrets(ctx, shell):
    """Neither the output nor the sign-in directory holds the hand-off address, a ticket or a token.

    (The web engine's own stores under HOME may keep the addresses it loaded.)"""
    for name, text in (("standard error", shell.stderr()), ("standard output", shell.stdout())):
        for secret in (LEAK, TICKET, "/api/sso/session"):
            check(secret not in text, "%s holds %r:\n%s" % (name, secret, text))
    for dirpath, _, files in os.walk(signin_dir(ctx)):
        for f in files:
            with open(os.path.join(dirpath, f), "rb") as fh:
                check(LEAK.encode() not in fh.read(), "the sign-in directory's %s holds a secret" % f)


def handoff(ctx):
    ctx.platform.route("/api/auth/refresh", json_reply({"token": ACCESS, "refreshToken": ROTATED}))
    ctx.platform.route("/api/sso/ticket", json_reply({"ticket": TICKET}))
    ctx.platform.page("/api/sso/session", test_page("report('handoff', {href: location.href});"))
    store_record(ctx, json.dumps(RECORD, separators=(",", ":")))
    shell = ctx.shell(env=shell_env(ctx))
    got = ctx.platform.wait_report("handoff", timeout=40)
    log = [r for r in ctx.platform.requests() if r.route in ("/api/auth/refresh", "/api/sso/ticket",
                                                             "/api/sso/session")]
    check([r.route for r in log] == ["/api/auth/refresh", "/api/sso/ticket", "/api/sso/session"],
          "request order %r" % log)
    check(log[0].json() == {"refreshToken": RECORD["refresh_token"]}, "refresh body %r" % log[0].body)
    check(header(log[1], "Authorization") == "Bearer " + ACCESS, "ticket request's Authorization header")
    check(log[2].method == "GET", "hand-off method %r" % log[2].method)
    check(log[2].query.get("ticket") == [TICKET], "hand-off ticket")
    check(log[2].query.get("next") == [START_PATH], "hand-off next %r" % log[2].query.get("next"))
    check(got["href"].startswith("https://%s/api/sso/session?ticket=" % PLATFORM_HOST), "page at %r" % got["href"])
    shell.wait_stderr(START_LINE, timeout=5)
    record = json.loads(stored(ctx))
    check(record["user_id"] == RECORD["user_id"] and record["refresh_token"] == ROTATED,
          "keyring holds %r" % record)
    check(record["updated_at"] > RECORD["updated_at"], "updated_at not renewed")
    check(shell.stderr().count("[orlim-signin] start:") == 1, "start lines:\n" + shell.stderr())
    no_secrets(ctx, shell)


def cookie_start_page(ctx, then_js=""):
    """The start path sets a cookie on its first GET; later GETs are logged for the check."""
    served = {"n": 0}
    page = test_page("""
      fetch('/probe', {credentials: 'same-origin'}).then(function () { report('loaded', {n: %d}); %s });
    """)

    def start(req):
        served["n"] += 1
        headers = {}
        if served["n"] == 1:
            headers["Set-Cookie"] = "sid=e2e-session; Path=/; Secure; Max-Age=3600"
        return Response(200, page % (served["n"], then_js if served["n"] == 1 else ""), headers=headers)

    ctx.platform.route("/app/remote-sensing", start)
    ctx.platform.route("/probe", Response(200, "ok", content_type="text/plain"))


def wait_cookie_probe(ctx):
    probe = ctx.platform.wait_request("/probe", timeout=40)
    check("sid=e2e-session" in (header(probe, "Cookie") or ""), "the cookie was not kept: %r" % probe.headers)


def sign_out_beside(ctx):
    r = run_option(ctx, "--orlim-signout")
    check(r.returncode == 0, "--orlim-signout: exit %d, stderr %r" % (r.returncode, r.stderr))
    return time.monotonic()


def wait_reset(ctx, shell, signed_out_at, after):
    req = ctx.platform.wait_request("/app/remote-sensing", timeout=10, method="GET", after=after)
    took = req.time - signed_out_at
    check(took <= 2.0, "the start path was loaded again %.2f s after the sign-out" % took)
    check(not header(req, "Cookie"), "the reload still sent a cookie: %r" % header(req, "Cookie"))
    check(req.path == START_PATH, "reloaded %r" % req.path)
    shell.wait_stderr(ELSEWHERE_LINE, timeout=5)


def signed_out_elsewhere(ctx):
    cookie_start_page(ctx)
    shell = ctx.shell(env=shell_env(ctx))
    wait_cookie_probe(ctx)
    ctx.platform.wait_report("loaded", timeout=20)
    shell.wait_stderr("[orlim-signin] start: own sign-in (no-record)\n", timeout=5)
    after = len(ctx.platform.requests())
    signed_out_at = sign_out_beside(ctx)
    wait_reset(ctx, shell, signed_out_at, after)
    # One marker, one reset.
    time.sleep(3.5)
    check(shell.stderr().count(ELSEWHERE_LINE) == 1, "reset more than once:\n" + shell.stderr())
    check(len([r for r in ctx.platform.requests("/app/remote-sensing")]) == 2, "start path loads %r"
          % ctx.platform.requests("/app/remote-sensing"))
    no_secrets(ctx, shell)


def signed_out_mid_navigation(ctx):
    # Once loaded, the page leaves for an address that answers slowly; the sign-out comes
    # while that load has not committed.
    cookie_start_page(ctx, then_js="location.href = '/slow';")
    ctx.platform.route("/slow", lambda req: (time.sleep(6), Response(200, test_page("report('slow');")))[1])
    shell = ctx.shell(env=shell_env(ctx))
    wait_cookie_probe(ctx)
    ctx.platform.wait_request("/slow", timeout=20)
    after = len(ctx.platform.requests())
    signed_out_at = sign_out_beside(ctx)
    wait_reset(ctx, shell, signed_out_at, after)
    no_secrets(ctx, shell)


PAGE_CALLS_JS = """
function beacon(kind, data) {
  navigator.sendBeacon('/__report', JSON.stringify(Object.assign({kind: kind}, data)));
}
async function call(cmd, args) {
  try {
    var v = await window.__ORLIM_SHELL__.core.invoke(cmd, args || {});
    return {ok: true, value: v === undefined ? null : v};
  } catch (e) {
    return {ok: false, error: typeof e === 'string' ? e : 'non-string rejection: ' + String(e)};
  }
}
(async function () {
  var out = {};
  out.before = await call('orlim_signin_state');
  out.mint = await call('orlim_signin_mint', {access: '%s'});
  out.state = await call('orlim_signin_state');
  beacon('answers', out);
  var here = await call('orlim_signin_forget_here');
  beacon('forget_here', {answer: here});
})();
""" % ACCESS


def page_commands(ctx):
    served = {"n": 0}

    def start(req):
        served["n"] += 1
        if served["n"] == 1:
            return Response(200, test_page(PAGE_CALLS_JS))
        return Response(200, test_page("report('reset', {href: location.href});"))

    ctx.platform.route("/app/remote-sensing", start)
    ctx.platform.route("/api/sso/ticket", json_reply({"ticket": TICKET}))
    ctx.platform.route("/api/sso/client-session", json_reply(
        {"user": {"id": "user-e2e_1"}, "token": "session-" + LEAK, "refreshToken": MINTED_REFRESH}))
    ctx.platform.route("/api/auth/logout", json_reply({}))
    shell = ctx.shell(env=shell_env(ctx))
    got = ctx.platform.wait_report("answers", timeout=40)
    check(got["before"] == {"ok": True, "value": {"signed_in": False}}, "state before %r" % got["before"])
    check(got["mint"] == {"ok": True, "value": True}, "mint %r" % got["mint"])
    check(got["state"] == {"ok": True, "value": {"signed_in": True}}, "state after %r" % got["state"])
    ticket_req = ctx.platform.requests("/api/sso/ticket")
    check(len(ticket_req) == 1 and header(ticket_req[0], "Authorization") == "Bearer " + ACCESS,
          "ticket request %r" % ticket_req)
    session_req = ctx.platform.requests("/api/sso/client-session")
    check(len(session_req) == 1 and session_req[0].json() == {"ticket": TICKET}, "session request")
    here = ctx.platform.wait_report("forget_here", timeout=20)
    check(here["answer"] == {"ok": True, "value": True}, "forget_here %r" % here)
    reset = ctx.platform.wait_report("reset", timeout=20)
    check(reset["href"] == PANEL_URL, "reset to %r" % reset["href"])
    logout = ctx.platform.requests("/api/auth/logout")
    check(len(logout) == 1 and logout[0].json() == {"everywhere": True, "refreshToken": MINTED_REFRESH},
          "logout %r" % logout)
    check(stored(ctx) is None, "the record is still stored")
    err = shell.wait_stderr("[orlim-signin] forget: this app clears its cookies now\n", timeout=5)
    for line in ("[orlim-signin] mint: shared record written\n", "[orlim-signin] forget: record removed\n"):
        check(line in err, "missing %r in:\n%s" % (line, err))
    no_secrets(ctx, shell)


SCENARIOS = {
    "signin_start_handoff": {"run": handoff, "timeout": 90},
    "signin_signed_out_elsewhere": {"run": signed_out_elsewhere, "timeout": 90},
    "signin_signed_out_mid_navigation": {"run": signed_out_mid_navigation, "timeout": 90},
    "signin_page_commands": {"run": page_commands, "timeout": 90},
}
