"""The terminal build: a page starts a shell, types into it and receives its output as
events; the shipped build refuses the terminal's commands."""

import os
import time

from harness import check, test_page
from scenarios_ipc import CALLS_JS

# Collects every pty event, then runs `steps` (an async function given the session id).
SESSION_JS = CALLS_JS + """
var S = window.__ORLIM_SHELL__;
var events = [];
var received = 0;
function waitFor(pred, ms) {
  return new Promise(function (resolve, reject) {
    var t0 = Date.now();
    (function poll() {
      if (pred()) return resolve();
      if (Date.now() - t0 > ms) return reject('timed out; events: ' + JSON.stringify(events).slice(0, 2000));
      setTimeout(poll, 20);
    })();
  });
}
function output(id) {
  return events.filter(function (e) { return e.name === 'pty-data' && e.payload.id === id; })
               .map(function (e) { return e.payload.data; }).join('');
}
async function session(spawnArgs, steps) {
  await S.event.listen('pty-data', function (e) {
    received += e.payload.data.length;
    if (events.length < 2000) events.push({name: 'pty-data', keys: Object.keys(e.payload), payload: e.payload});
  });
  await S.event.listen('pty-exit', function (e) {
    events.push({name: 'pty-exit', keys: Object.keys(e.payload), payload: e.payload});
  });
  var made = await S.core.invoke('pty_spawn', spawnArgs);
  return await steps(made);
}
"""


def terminal_page(ctx, body):
    ctx.platform.page("/app/terminal", test_page(SESSION_JS + body))
    return ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})


def echo_through_events(ctx):
    terminal_page(ctx, """
      session({shell: '/bin/sh', cols: 80, rows: 24}, async function (made) {
        await S.core.invoke('pty_write', {id: made.id, data: 'echo h""i\\n'});
        await waitFor(function () { return output(made.id).indexOf('\\r\\nhi\\r\\n') >= 0; }, 20000);
        await S.core.invoke('pty_write', {id: made.id, data: 'exit\\n'});
        await waitFor(function () { return events.some(function (e) { return e.name === 'pty-exit'; }); }, 20000);
        var after = await callAll([['pty_write', {id: made.id, data: 'x'}], ['pty_kill', {id: made.id}],
                                   ['pty_kill', {id: made.id}], ['pty_write', {id: made.id, data: 'x'}]]);
        report('session', {made: made, events: events, after: after});
      }).catch(function (e) { report('session', {error: String(e)}); });
    """)
    got = ctx.platform.wait_report("session", timeout=60)
    check("error" not in got, "session failed: %r" % got)
    check(got["made"] == {"id": 1, "shell": "/bin/sh"}, "spawn answer: %r" % got["made"])
    data = [e for e in got["events"] if e["name"] == "pty-data"]
    exits = [e for e in got["events"] if e["name"] == "pty-exit"]
    check(data and all(e["keys"] == ["data", "id"] and e["payload"]["id"] == 1 for e in data), "data: %r" % data)
    check("\r\nhi\r\n" in "".join(e["payload"]["data"] for e in data), "output: %r" % data)
    check(len(exits) == 1 and exits[0]["payload"] == {"id": 1} and got["events"][-1] == exits[0],
          "one exit, last: %r" % got["events"][-3:])
    after = got["after"]
    # The shell has gone but its id stays known until the page ends the session.
    check(after[0].get("error") != "no such terminal", "write after exit: %r" % after[0])
    check(after[1] == {"ok": True, "value": None} and after[2] == {"ok": True, "value": None}, "kills: %r" % after)
    check(after[3] == {"ok": False, "error": "no such terminal"}, "write after kill: %r" % after[3])


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def flood_memory_stays_bounded(ctx):
    shell = terminal_page(ctx, """
      session({shell: '/bin/sh'}, async function (made) {
        await S.core.invoke('pty_write', {id: made.id, data: 'exec cat /dev/urandom\\n'});
        await waitFor(function () { return received > 1000000; }, 30000);
        report('flooding', {id: made.id});
        await new Promise(function (r) { setTimeout(r, 10000); });
        await S.core.invoke('pty_kill', {id: made.id});
        await waitFor(function () { return events.some(function (e) { return e.name === 'pty-exit'; }); }, 20000);
        report('flood', {received: received});
      }).catch(function (e) { report('flood', {error: String(e)}); });
    """)
    ctx.platform.wait_report("flooding", timeout=60)
    samples = []
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        samples.append(rss_kib(shell.proc.pid))
        time.sleep(0.5)
    got = ctx.platform.wait_report("flood", timeout=60)
    check("error" not in got, "flood failed: %r" % got)
    # Output the pages have not taken yet is held back in the terminal, not in the shell.
    growth = max(samples) - samples[0]
    print("e2e: flood received %d characters; RSS %d..%d KiB" % (got["received"], min(samples), max(samples)))
    check(got["received"] > 10000000, "the page kept receiving: %r" % got)
    check(growth < 96 * 1024, "memory grew by %d KiB over 10 s: %r" % (growth, samples))


def shipped_build_refuses(ctx):
    ctx.platform.page("/app/remote-sensing", test_page(CALLS_JS + """
      callAll([['pty_shells'], ['pty_spawn', {}], ['pty_kill', {id: 1}]]).then(function (r) {
        report('calls', {results: r});
      });
    """))
    ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0"})
    got = ctx.platform.wait_report("calls", timeout=30)["results"]
    check(got[0] == {"ok": False, "error": "terminal commands are only available in the Terminal app"},
          "pty_shells: %r" % got[0])
    for r, name in ((got[1], "pty_spawn"), (got[2], "pty_kill")):
        check(r == {"ok": False, "error": "state not managed for field `state` on command `%s`. You must call "
                                          "`.manage()` before using this command" % name}, "%s: %r" % (name, r))


SCENARIOS = {
    "terminal_echo_through_events": {"run": echo_through_events, "keyring": False, "variant": "terminal"},
    "terminal_flood_memory_stays_bounded": {"run": flood_memory_stays_bounded, "keyring": False,
                                            "variant": "terminal", "timeout": 150},
    "terminal_shipped_build_refuses": {"run": shipped_build_refuses, "keyring": False},
}
