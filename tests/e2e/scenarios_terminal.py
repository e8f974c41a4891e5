"""The terminal build: a page starts a shell, types into it and receives its output as
events; the shipped build refuses the terminal's commands."""

import glob
import os
import re
import signal
import time

from harness import Response, check, run, test_page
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
// Output kept per session; `sinceKill` names a session's events after its kill answered,
// `afterExit` counts those after its first pty-exit.
var outputs = {}, exits = {}, killed = {}, sinceKill = {}, afterExit = {};
function seen(name, id) {
  if (exits[id]) afterExit[id] = (afterExit[id] || 0) + 1;
  if (killed[id]) sinceKill[id].push(name);
}
async function listenAll() {
  await S.event.listen('pty-data', function (e) {
    var id = e.payload.id;
    received += e.payload.data.length;
    seen('pty-data', id);
    if ((outputs[id] || '').length < 4000000) outputs[id] = (outputs[id] || '') + e.payload.data;
    if (events.length < 2000) events.push({name: 'pty-data', keys: Object.keys(e.payload), payload: e.payload});
  });
  await S.event.listen('pty-exit', function (e) {
    var id = e.payload.id;
    seen('pty-exit', id);
    exits[id] = (exits[id] || 0) + 1;
    events.push({name: 'pty-exit', keys: Object.keys(e.payload), payload: e.payload});
  });
}
async function session(spawnArgs, steps) {
  await listenAll();
  var made = await S.core.invoke('pty_spawn', spawnArgs);
  return await steps(made);
}
async function kill(id) {
  var t0 = performance.now();
  var answer = await S.core.invoke('pty_kill', {id: id});
  killed[id] = true;
  sinceKill[id] = sinceKill[id] || [];
  events.push({name: 'answer', payload: {id: id}});
  return {answer: answer === undefined ? null : answer, ms: performance.now() - t0};
}
// Answers its error text instead of throwing.
async function tryWrite(id, data) {
  try { await S.core.invoke('pty_write', {id: id, data: data}); return null; }
  catch (e) { return String(e); }
}
// Waits until the test lets the page go on (the route /go/<name> answers).
async function until(name) {
  for (;;) {
    try { var r = await fetch('/go/' + name, {cache: 'no-store'}); if (r.ok) return; } catch (e) {}
    await new Promise(function (r) { setTimeout(r, 50); });
  }
}
"""


def let_go(ctx, name):
    ctx.platform.route("/go/" + name, Response(200, "go", content_type="text/plain"))


def ended_after_kill(since, exits):
    """A killed session's events after the answer: its last output, then its one pty-exit."""
    return exits == 1 and since is not None and since.count("pty-exit") == 1 and since[-1] == "pty-exit"


def children(pid):
    """(pid, comm, state) of each process whose parent is `pid`."""
    out = []
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                text = f.read()
        except OSError:
            continue
        comm_end = text.rfind(")")
        fields = text[comm_end + 2:].split()
        if int(fields[1]) == pid:
            out.append((int(text.split()[0]), text[text.find("(") + 1:comm_end], fields[0]))
    return out


def fd_targets(pid):
    out = []
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            out.append(os.readlink("/proc/%d/fd/%s" % (pid, fd)))
        except OSError:
            pass
    return sorted(out)


def counts(pid):
    return len(os.listdir("/proc/%d/task" % pid)), len(os.listdir("/proc/%d/fd" % pid))


def session_fds(pid):
    """How many descriptors of `pid` are of the kinds a terminal session holds: terminal
    masters, process handles and wake-ups. The toolkit holds some of the last two as well,
    and other kinds (files it watches) come and go with it."""
    kinds = {"/dev/ptmx": 0, "/dev/pts/ptmx": 0, "anon_inode:[pidfd]": 0, "anon_inode:[eventfd]": 0}
    for target in fd_targets(pid):
        if target in kinds:
            kinds[target] += 1
    return kinds


def poll(pred, timeout):
    deadline = time.monotonic() + timeout
    while not pred():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def terminal_page(ctx, body, env=None):
    ctx.platform.page("/app/terminal", test_page(SESSION_JS + body))
    return ctx.shell(env=dict({"ORLIM_SHARED_SIGNIN": "0"}, **(env or {})))


def echo_through_events(ctx):
    shell = terminal_page(ctx, """
      session({shell: '/bin/sh', cols: 80, rows: 24}, async function (made) {
        await S.core.invoke('pty_write', {id: made.id, data: 'echo h""i\\n'});
        await waitFor(function () { return /(\\r\\n|[$#] )hi\\r\\n/.test(output(made.id)); }, 20000);
        await S.core.invoke('pty_write', {id: made.id, data: 'exit\\n'});
        await waitFor(function () { return events.some(function (e) { return e.name === 'pty-exit'; }); }, 20000);
        report('exited', {});
        await until('after-exit');
        var after = await callAll([['pty_write', {id: made.id, data: 'x'}], ['pty_write', {id: made.id, data: ''}],
                                   ['pty_kill', {id: made.id}], ['pty_kill', {id: made.id}],
                                   ['pty_write', {id: made.id, data: 'x'}]]);
        report('session', {made: made, events: events, after: after});
      }).catch(function (e) { report('session', {error: String(e)}); });
    """)
    ctx.platform.wait_report("exited", timeout=60)
    # The shell that left by itself is reaped while the page still holds its session.
    reaped = poll(lambda: not [c for c in children(shell.proc.pid) if c[1] == "sh"], 20)
    check(reaped, "the shell waits unreaped: %r" % children(shell.proc.pid))
    let_go(ctx, "after-exit")
    got = ctx.platform.wait_report("session", timeout=60)
    check("error" not in got, "session failed: %r" % got)
    check(got["made"] == {"id": 1, "shell": "/bin/sh"}, "spawn answer: %r" % got["made"])
    data = [e for e in got["events"] if e["name"] == "pty-data"]
    exits = [e for e in got["events"] if e["name"] == "pty-exit"]
    check(data and all(e["keys"] == ["data", "id"] and e["payload"]["id"] == 1 for e in data), "data: %r" % data)
    # Typed before the shell is up, the input is echoed at once and the prompt comes before the answer.
    check(re.search(r"(\r\n|[$#] )hi\r\n", "".join(e["payload"]["data"] for e in data)), "output: %r" % data)
    check(len(exits) == 1 and exits[0]["payload"] == {"id": 1} and got["events"][-1] == exits[0],
          "one exit, last: %r" % got["events"][-3:])
    after = got["after"]
    # The shell has gone but its id stays known until the page ends the session; an empty
    # write writes nothing, so it cannot fail.
    check(after[0] == {"ok": False, "error": "Input/output error (os error 5)"}, "write after exit: %r" % after[0])
    check(after[1] == {"ok": True, "value": None}, "empty write after exit: %r" % after[1])
    check(after[2] == {"ok": True, "value": None} and after[3] == {"ok": True, "value": None}, "kills: %r" % after)
    check(after[4] == {"ok": False, "error": "no such terminal"}, "write after kill: %r" % after[4])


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


def paste_into_a_busy_shell(ctx):
    # The shell is busy for a while; the page pastes 1,000 lines meanwhile, one call each.
    terminal_page(ctx, """
      session({shell: '/bin/bash'}, async function (made) {
        await S.core.invoke('pty_write', {id: made.id, data: 'stty -echo; sleep 4\\n'});
        var calls = [];
        for (var i = 0; i < 1000; i++) {
          var n = ('00' + i).slice(-3);
          calls.push(tryWrite(made.id, 'echo L-' + n + '-abcdefgh\\n'));
        }
        var answers = await Promise.all(calls);
        await waitFor(function () { return (outputs[made.id] || '').indexOf('L-999-abcdefgh') >= 0; }, 60000);
        await S.core.invoke('pty_write', {id: made.id, data: 'echo done-$((6*7))\\n'});
        await waitFor(function () { return (outputs[made.id] || '').indexOf('done-42') >= 0; }, 20000);
        report('paste', {answers: answers.filter(function (a) { return a !== null; }), output: outputs[made.id]});
        await kill(made.id);
      }).catch(function (e) { report('paste', {error: String(e)}); });
    """)
    got = ctx.platform.wait_report("paste", timeout=120)
    check("error" not in got, "paste failed: %r" % got.get("error"))
    check(got["answers"] == [], "writes refused: %r" % got["answers"][:5])
    ran = [int(n) for n in re.findall(r"(?<!echo )L-(\d{3})-abcdefgh", got["output"])]
    print("e2e: %d of 1000 pasted lines ran" % len(ran))
    check(ran == list(range(1000)), "lines ran: %d, first out of order at %r" % (
        len(ran), next((i for i, n in enumerate(ran) if n != i), None)))


def write_past_the_bound(ctx):
    # One shell reads nothing until the test lets it; another never reads at all. Both get
    # writes of 1 MiB until one does not fit.
    shell = terminal_page(ctx, """
      function mib(tag) {
        var line = ': ' + tag + ' ' + 'x'.repeat(1000) + '\\n';
        return line.repeat(Math.floor(1048576 / line.length));
      }
      async function fill(id, tag) {
        var answers = [];
        for (var i = 0; i < 12; i++) {
          var a = await tryWrite(id, mib(tag + i));
          answers.push(a);
          if (a !== null) break;
        }
        return answers;
      }
      session({shell: '/bin/sh'}, async function (made) {
        var id = made.id;
        await S.core.invoke('pty_write',
            {id: id, data: 'stty -echo; echo busy; while [ ! -e /tmp/go-read ]; do sleep 0.1; done\\n'});
        await waitFor(function () { return (outputs[id] || '').indexOf('busy') >= 0; }, 20000);
        var answers = await fill(id, 'a');
        var small = await tryWrite(id, 'echo after-$((6*7))\\n');
        var resized = await S.core.invoke('pty_resize', {id: id, cols: 90, rows: 20});

        var deaf = (await S.core.invoke('pty_spawn', {shell: '/bin/sh'})).id;
        await S.core.invoke('pty_write', {id: deaf, data: 'stty -echo; echo deaf; exec sleep 600\\n'});
        await waitFor(function () { return (outputs[deaf] || '').indexOf('deaf') >= 0; }, 20000);
        var deafAnswers = await fill(deaf, 'd');
        var killedDeaf = await kill(deaf);
        await waitFor(function () { return exits[deaf]; }, 20000);
        report('overflow', {answers: answers, small: small, resized: resized === undefined ? null : resized,
                            deafAnswers: deafAnswers, killedDeaf: killedDeaf, deafExits: exits[deaf],
                            deafSince: sinceKill[deaf]});
        await waitFor(function () { return (outputs[id] || '').indexOf('after-42') >= 0; }, 60000);
        await kill(id);
        report('drained', {tags: (outputs[id].match(/: a\\d+ /g) || []).length, afterExit: afterExit[deaf] || 0});
      }).catch(function (e) { report('overflow', {error: String(e)}); });
    """)
    got = ctx.platform.wait_report("overflow", timeout=120)
    check("error" not in got, "overflow failed: %r" % got.get("error"))
    full = "Resource temporarily unavailable (os error 11)"
    for key in ("answers", "deafAnswers"):
        answers = got[key]
        check(len(answers) == 9 and all(a is None for a in answers[:8]) and answers[8] == full,
              "%s: eight MiB taken, the ninth refused: %r" % (key, answers))
    check(got["small"] is None and got["resized"] is None, "the session goes on: %r" % got)
    check(got["killedDeaf"]["answer"] is None and ended_after_kill(got["deafSince"], got["deafExits"]),
          "kill of the full session: %r" % got)
    print("e2e: kill of a session with a full queue answered in %.0f ms; RSS %d KiB" % (
        got["killedDeaf"]["ms"], rss_kib(shell.proc.pid)))
    with open("/tmp/go-read", "w"):
        pass
    done = ctx.platform.wait_report("drained", timeout=120)
    check(done["afterExit"] == 0, "events after the exit: %r" % done)


def killed_sessions_leave_nothing(ctx):
    # Twenty shells each leave a job that ignores the hang-up and keeps the terminal open.
    jobs = "/tmp/jobs"
    os.makedirs(jobs)
    shell = terminal_page(ctx, """
      listenAll().then(async function () {
        report('loaded', {});
        await until('spawn');
        var ids = [];
        for (var i = 0; i < 20; i++) {
          var id = (await S.core.invoke('pty_spawn', {shell: '/bin/sh'})).id;
          ids.push(id);
          var pid = '%(jobs)s/' + id;
          await S.core.invoke('pty_write', {id: id, data:
              "sh -c 'trap \\"\\" HUP; echo $$ > " + pid + ".new; mv " + pid + ".new " + pid +
              "; while :; do echo tick; echo >> " + pid + ".ticks; sleep 0.2; done' & " +
              "while [ ! -e " + pid + " ]; do sleep 0.05; done; exec sleep 600\\n"});
        }
        for (var j = 0; j < ids.length; j++) {
          await waitFor(function () { return (outputs[ids[j]] || '').indexOf('tick') >= 0; }, 30000);
        }
        report('running', {});
        await until('kill');
        var answers = [];
        for (var k = 0; k < ids.length; k++) answers.push(await kill(ids[k]));
        report('killed', {ids: ids, answers: answers});
        await until('report');
        report('late', {sinceKill: sinceKill, afterExit: afterExit, exits: exits});
      }).catch(function (e) { report('killed', {error: String(e)}); });
    """ % {"jobs": jobs})
    try:
        ctx.platform.wait_report("loaded", timeout=60)
        pid = shell.proc.pid
        before = counts(pid)
        held_before = session_fds(pid)
        let_go(ctx, "spawn")
        ctx.platform.wait_report("running", timeout=120)
        running = counts(pid)
        held_running = session_fds(pid)
        check(held_running["/dev/ptmx"] + held_running["/dev/pts/ptmx"] >= 40, "terminals: %r" % held_running)
        let_go(ctx, "kill")
        got = ctx.platform.wait_report("killed", timeout=120)
        check("error" not in got, "sessions failed: %r" % got.get("error"))
        check(all(a["answer"] is None for a in got["answers"]), "kills: %r" % got["answers"])
        at_kill = counts(pid)
        def settled():
            held = session_fds(pid)
            return counts(pid)[0] <= before[0] and all(held[k] <= held_before[k] for k in held)
        back = poll(settled, 40)
        after = counts(pid)
        print("e2e: threads, descriptors: %r before the sessions, %r with 20 running, %r at the last kill, "
              "%r after" % (before, running, at_kill, after))
        print("e2e: session kinds of descriptors: %r before, %r with 20 running, %r after" % (
            held_before, held_running, session_fds(pid)))
        check(back, "threads %d, %d before; descriptors %r, %r before" % (
            after[0], before[0], session_fds(pid), held_before))
        # The jobs run on, as after a terminal window closed, and their output goes nowhere.
        job_pids = [int(open(os.path.join(jobs, str(i))).read()) for i in got["ids"]]
        ticks = {i: os.path.getsize(os.path.join(jobs, "%d.ticks" % i)) for i in got["ids"]}
        check(poll(lambda: all(os.path.getsize(os.path.join(jobs, "%d.ticks" % i)) >= ticks[i] + 3
                               for i in got["ids"]), 20), "a job stopped")
        for p in job_pids:
            os.kill(p, 0)
        let_go(ctx, "report")
        late = ctx.platform.wait_report("late", timeout=30)
        check(late["afterExit"] == {}, "events after an exit: %r" % late["afterExit"])
        check(late["exits"] == {str(i): 1 for i in got["ids"]}, "one exit each: %r" % late["exits"])
        # The jobs' ticks may still come after a kill's answer, but the exit comes last.
        for i in got["ids"]:
            check(ended_after_kill(late["sinceKill"].get(str(i)), late["exits"].get(str(i))),
                  "session %d after its kill: %r" % (i, late["sinceKill"].get(str(i))))
    finally:
        for path in glob.glob(os.path.join(jobs, "[0-9]*")):
            if path.endswith(".ticks") or path.endswith(".new"):
                continue
            try:
                os.kill(int(open(path).read()), signal.SIGKILL)
            except (OSError, ValueError):
                pass


def last_words_after_the_kill(ctx):
    # A shell that answers the hang-up: its words come after the kill's answer, then its one
    # exit, and nothing after that.
    terminal_page(ctx, """
      session({shell: '/bin/bash'}, async function (made) {
        var id = made.id;
        await S.core.invoke('pty_write', {id: id,
            data: "trap 'echo b''ye' HUP; echo re''ady; while :; do read -r line; done\\n"});
        await waitFor(function () { return /ready\\r\\n/.test(outputs[id] || ''); }, 20000);
        var killed = await kill(id);
        await waitFor(function () { return exits[id]; }, 20000);
        report('killed', {});
        await until('report');
        report('events', {killed: killed, events: events, since: sinceKill[id], exits: exits[id],
                          afterExit: afterExit[id] || 0});
      }).catch(function (e) { report('killed', {error: String(e)}); });
    """)
    got = ctx.platform.wait_report("killed", timeout=60)
    check("error" not in got, "session failed: %r" % got)
    time.sleep(1)  # room for anything late to show
    let_go(ctx, "report")
    got = ctx.platform.wait_report("events", timeout=30)
    names = [e["name"] for e in got["events"]]
    answer = names.index("answer")
    before = "".join(e["payload"]["data"] for e in got["events"][:answer] if e["name"] == "pty-data")
    after = "".join(e["payload"]["data"] for e in got["events"][answer:] if e["name"] == "pty-data")
    print("e2e: kill answered in %.0f ms; after it: %r" % (got["killed"]["ms"], after))
    check(got["killed"]["answer"] is None, "kill: %r" % got["killed"])
    check("bye\r\n" in after and "bye" not in before, "the last words: %r before, %r after" % (before, after))
    check(ended_after_kill(got["since"], got["exits"]) and names[-1] == "pty-exit" and got["afterExit"] == 0,
          "one exit after the answer, last: %r" % names[answer:])


def default_shell_without_shell_variable(ctx):
    # SHELL unset, and a password database that gives root another shell: bash starts, and
    # the database's shell is only the started shell's SHELL.
    passwd = os.path.join(ctx.work, "passwd")
    with open("/etc/passwd") as f:
        rows = [line.rstrip("\n").split(":") for line in f]
    with open(passwd, "w") as f:
        for row in rows:
            if row[0] == "root":
                row[6] = "/bin/sh"
            f.write(":".join(row) + "\n")
    run(["mount", "--bind", passwd, "/etc/passwd"])
    terminal_page(ctx, """
      session({}, async function (made) {
        await S.core.invoke('pty_write', {id: made.id,
            data: 'echo "ran:$BASH:$(shopt -q login_shell && echo login):$SHELL:"\\n'});
        await waitFor(function () { return /ran:\\//.test(outputs[made.id] || ''); }, 20000);
        await waitFor(function () { return /ran:\\/[^\\r]*\\r\\n/.test(outputs[made.id] || ''); }, 20000);
        report('session', {made: made, output: outputs[made.id]});
        await kill(made.id);
      }).catch(function (e) { report('session', {error: String(e)}); });
    """, env={"SHELL": None})
    got = ctx.platform.wait_report("session", timeout=60)
    check("error" not in got, "session failed: %r" % got)
    check(got["made"] == {"id": 1, "shell": "/bin/bash"}, "spawn answer: %r" % got["made"])
    ran = re.search(r"ran:(/[^\r]*)\r\n", got["output"])
    check(ran and ran.group(1) == "/bin/bash:login:/bin/sh:", "the started shell said: %r" % got["output"][-500:])


def input_bound_over_all_sessions(ctx):
    # 100 sessions whose shells read nothing until the test lets them, each offered 1 MiB
    # writes until one is refused; then they copy their input to files byte for byte.
    copies = "/tmp/copies"
    os.makedirs(copies)
    mib = 1 << 20
    shell = terminal_page(ctx, """
      function block(id, n) {
        var head = 's' + id + 'b' + n + ':';
        return head + 'x'.repeat(%(mib)d - head.length);
      }
      listenAll().then(async function () {
        var ids = [];
        for (var i = 0; i < 100; i++) {
          var id = (await S.core.invoke('pty_spawn', {shell: '/bin/sh'})).id;
          ids.push(id);
          await S.core.invoke('pty_write', {id: id, data: 'stty raw -echo; echo busy; ' +
              'while [ ! -e /tmp/go-read ]; do sleep 0.1; done; exec cat > %(copies)s/' + id + '\\n'});
        }
        for (var j = 0; j < ids.length; j++) {
          await waitFor(function () { return (outputs[ids[j]] || '').indexOf('busy') >= 0; }, 60000);
        }
        report('ready', {});
        await until('fill');
        var accepted = {}, refusals = [];
        for (var k = 0; k < ids.length; k++) {
          accepted[ids[k]] = 0;
          for (var n = 0; n < 9; n++) {
            var answer = await tryWrite(ids[k], block(ids[k], n));
            if (answer !== null) { refusals.push({id: ids[k], n: n, error: answer}); break; }
            accepted[ids[k]]++;
          }
        }
        var last = ids[ids.length - 1];
        var small = await tryWrite(last, 'small-' + last + '\\n');
        report('filled', {ids: ids, accepted: accepted, refusals: refusals, small: small});
        await until('again');
        // The bytes the terminals took have left the count: a refused session has room now.
        var first = refusals.filter(function (r) { return r.n === 0; })[0].id;
        report('again', {id: first, answer: await tryWrite(first, block(first, 0))});
      }).catch(function (e) { report('filled', {error: String(e)}); });
    """ % {"mib": mib, "copies": copies})
    ctx.platform.wait_report("ready", timeout=180)
    pid = shell.proc.pid
    base = rss_kib(pid)
    with open("/proc/%d/clear_refs" % pid, "w") as f:
        f.write("5")  # the peak starts again from the present size
    let_go(ctx, "fill")
    got = ctx.platform.wait_report("filled", timeout=180)
    peak = peak_kib(pid)
    check("error" not in got, "fill failed: %r" % got.get("error"))
    full = "Resource temporarily unavailable (os error 11)"
    accepted = {int(k): v for k, v in got["accepted"].items()}
    total = sum(accepted.values())
    print("e2e: 100 sessions: %d MiB queued, %d writes refused; resident %d MiB before, peak %d MiB" % (
        total, len(got["refusals"]), base // 1024, peak // 1024))
    check(total == 64, "MiB taken over all sessions: %d: %r" % (total, accepted))
    check(len(got["refusals"]) == 100 and all(r["error"] == full for r in got["refusals"]),
          "refusals: %r" % got["refusals"][:3])
    # Refused with nothing queued of its own: the bound over all sessions.
    check(any(r["n"] == 0 for r in got["refusals"]), "no session refused by the bound over all: %r" % accepted)
    check(got["small"] is None, "a small write to another session: %r" % got["small"])
    check(peak - base < (64 + 48) * 1024, "memory grew by %d MiB" % ((peak - base) // 1024))

    with open("/tmp/go-read", "w"):
        pass
    last = got["ids"][-1]

    def expected(i):
        text = "".join(("s%db%d:" % (i, n)).ljust(mib, "x") for n in range(accepted[i]))
        return text + ("small-%d\n" % i if i == last else "")

    def copied(i):
        try:
            with open(os.path.join(copies, str(i))) as f:
                return f.read()
        except OSError:
            return ""

    sizes = {i: len(expected(i)) for i in got["ids"]}
    check(poll(lambda: all(len(copied(i)) >= sizes[i] for i in got["ids"]), 120),
          "copies short: %r" % {i: (len(copied(i)), sizes[i]) for i in got["ids"] if len(copied(i)) < sizes[i]})
    wrong = [i for i in got["ids"] if copied(i) != expected(i)]
    check(not wrong, "copies differ from what was queued: %r" % wrong[:5])
    let_go(ctx, "again")
    again = ctx.platform.wait_report("again", timeout=60)
    check(again["answer"] is None, "a write after the shells read: %r" % again)


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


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
    "terminal_paste_into_a_busy_shell": {"run": paste_into_a_busy_shell, "keyring": False, "variant": "terminal"},
    "terminal_write_past_the_bound": {"run": write_past_the_bound, "keyring": False, "variant": "terminal",
                                      "timeout": 150},
    "terminal_killed_sessions_leave_nothing": {"run": killed_sessions_leave_nothing, "keyring": False,
                                               "variant": "terminal", "timeout": 150},
    "terminal_last_words_after_the_kill": {"run": last_words_after_the_kill, "keyring": False,
                                           "variant": "terminal"},
    "terminal_default_shell_without_shell_variable": {"run": default_shell_without_shell_variable,
                                                      "keyring": False, "variant": "terminal"},
    "terminal_input_bound_over_all_sessions": {"run": input_bound_over_all_sessions, "keyring": False,
                                               "variant": "terminal", "timeout": 300},
    "terminal_shipped_build_refuses": {"run": shipped_build_refuses, "keyring": False},
}
