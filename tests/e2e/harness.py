"""End-to-end harness: the real shell binary in a private network namespace.

Inside the namespace the platform's hosts resolve to 127.0.0.1, where a fake platform
answers over HTTPS with a certificate of a test CA that is bind-mounted into the system
trust store. A private session bus with an unlocked gnome-keyring and an Xvfb display
complete the desktop. Nothing leaves the namespace.
"""

import contextlib
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import fake_platform  # noqa: E402
from fake_platform import Request, Response  # noqa: E402,F401  (scenarios import them from here)

SKIP = 77

PLATFORM_DOMAIN = os.environ.get("ORLIM_E2E_DOMAIN", "orlim.example")
PLATFORM_HOST = os.environ.get("ORLIM_E2E_HOST", "app." + PLATFORM_DOMAIN)
GLOBE_HOST = os.environ.get("ORLIM_E2E_GLOBE", "gelmo." + PLATFORM_DOMAIN)
OTHER_HOST = "other.test"
HOSTS = [PLATFORM_HOST, GLOBE_HOST, PLATFORM_DOMAIN, "evil" + PLATFORM_DOMAIN, OTHER_HOST,
         "sub." + PLATFORM_DOMAIN]
START_PATH = "/app/remote-sensing?standalone=1&sv=1.0.1.52"
PANEL_URL = "https://" + PLATFORM_HOST + START_PATH
KEYRING_PASSWORD = "e2e-keyring-password"


class ScenarioFailed(Exception):
    pass


def check(cond, what):
    if not cond:
        raise ScenarioFailed(what)


# ---------------------------------------------------------------- network namespace

def enter_namespace():
    """Runs this program again inside `unshare -m -n` and returns its exit status, or None
    when already inside. The work folder is made and removed out here, where none of the
    scenario's mounts exist, so removing it can never reach through a bind mount."""
    if os.environ.get("ORLIM_E2E_INSIDE") == "1":
        return None
    if os.geteuid() != 0:
        print("e2e: skipped: the private network namespace needs root")
        return SKIP
    work = tempfile.mkdtemp(prefix="orlim-e2e-", dir="/var/tmp")
    os.chmod(work, 0o755)
    env = dict(os.environ, ORLIM_E2E_INSIDE="1", ORLIM_E2E_WORK=work)
    key = os.environ.get("ORLIM_E2E_SIGNING_KEY", "")
    if key and os.path.exists(key):
        # Inside, /tmp is the scenario's own; keep the key where the scenario can read it.
        shutil.copy(key, os.path.join(work, "signing.pem"))
        env["ORLIM_E2E_SIGNING_KEY"] = os.path.join(work, "signing.pem")
    cmd = ["unshare", "-m", "-n", "--propagation", "private", sys.executable] + sys.argv
    try:
        return subprocess.call(cmd, env=env)
    finally:
        if os.environ.get("ORLIM_E2E_KEEP") == "1":
            print("e2e: kept " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


def private_tmp(work, binary):
    """A /tmp of this scenario's own, so parallel displays and sockets never meet.

    Returns where the binary is seen afterwards (a build folder under /tmp stays
    reachable through a second mount of the old /tmp).
    """
    host = os.path.join(work, "host-tmp")
    d = os.path.join(work, "slash-tmp")
    os.makedirs(host)
    os.makedirs(d)
    os.chmod(d, 0o1777)
    run(["mount", "--bind", "/tmp", host])
    run(["mount", "--bind", d, "/tmp"])
    if binary.startswith("/tmp/"):
        return os.path.join(host, binary[len("/tmp/"):])
    return binary


def setup_network(work):
    run(["ip", "link", "set", "lo", "up"])
    # A configured non-loopback address, so lookups with AI_ADDRCONFIG answer.
    run(["ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1"])
    run(["ip", "addr", "add", "192.0.2.1/24", "dev", "v0"])
    run(["ip", "link", "set", "v0", "up"])
    run(["ip", "link", "set", "v1", "up"])
    hosts = os.path.join(work, "hosts")
    with open(hosts, "w") as f:
        f.write("127.0.0.1 localhost\n::1 localhost\n")
        for h in HOSTS:
            f.write("127.0.0.1 %s\n" % h)
    run(["mount", "--bind", hosts, "/etc/hosts"])


def setup_tls(work):
    """A test CA, a server certificate for every test host, and the system bundle plus CA."""
    d = os.path.join(work, "tls")
    os.makedirs(d)
    ca_key, ca_crt = os.path.join(d, "ca.key"), os.path.join(d, "ca.crt")
    key, csr, crt = os.path.join(d, "srv.key"), os.path.join(d, "srv.csr"), os.path.join(d, "srv.crt")
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_crt,
         "-days", "2", "-subj", "/CN=Orlim e2e test CA",
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj",
         "/CN=" + PLATFORM_HOST])
    ext = os.path.join(d, "ext.cnf")
    with open(ext, "w") as f:
        f.write("subjectAltName=" + ",".join("DNS:" + h for h in HOSTS) + ",IP:127.0.0.1\n")
        f.write("extendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
    run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key, "-CAcreateserial",
         "-out", crt, "-days", "2", "-extfile", ext])
    bundle = os.path.join(d, "bundle.crt")
    system = "/etc/ssl/certs/ca-certificates.crt"
    with open(bundle, "w") as out:
        if os.path.exists(system):
            with open(system) as f:
                out.write(f.read())
        with open(ca_crt) as f:
            out.write(f.read())
    if not os.path.exists(system):
        os.makedirs(os.path.dirname(system), exist_ok=True)
        open(system, "w").close()
    run(["mount", "--bind", bundle, system])
    return {"ca": ca_crt, "cert": crt, "key": key}


# ---------------------------------------------------------------- fake platform

class FakePlatform(fake_platform.FakePlatform):
    """The shared fake platform on 127.0.0.1:443 (and plain HTTP on :80), failing a
    scenario when something it waits for does not come."""

    def __init__(self, tls):
        super().__init__(tls)

    def wait_for(self, pred, timeout, what):
        return super().wait_for(pred, timeout, what, failure=ScenarioFailed)

    def wait_report(self, kind, timeout=20):
        return self.wait_for(lambda: next((r for r in self.reports if r.get("kind") == kind), None),
                             timeout, "report " + kind)

    def wait_request(self, route, timeout=20, method=None, after=0):
        def find():
            for r in self.log[after:]:
                if r.route == route and (method is None or r.method == method):
                    return r
            return None
        return self.wait_for(find, timeout, "request " + route)


# Script for test pages: report(kind, data) POSTs to the fake platform.
REPORT_JS = """
<script>
function report(kind, data) {
  var body = JSON.stringify(Object.assign({kind: kind}, data || {}));
  return fetch('https://%s/__report', {method: 'POST', body: body, mode: 'cors',
      headers: {'Content-Type': 'text/plain'}}).catch(function () {});
}
</script>
""" % PLATFORM_HOST


def test_page(body_js, head=""):
    return "<!doctype html><html><head><meta charset='utf-8'>%s%s</head><body><h1>test page</h1><script>%s</script></body></html>" % (
        head, REPORT_JS, body_js)


# ---------------------------------------------------------------- desktop session

class Desktop:
    """A session bus, an unlocked gnome-keyring and an Xvfb display."""

    def __init__(self, work, keyring=True, display=True):
        self.work = work
        self.procs = []
        self.env = {}
        self.home = os.path.join(work, "home")
        self.runtime = os.path.join(work, "runtime")
        for d in (self.home, self.runtime, os.path.join(self.home, ".cache"), os.path.join(self.home, ".local/share")):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self.env.update({
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "TMPDIR": os.path.join(work, "tmp"),
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
        })
        os.makedirs(self.env["TMPDIR"], exist_ok=True)
        if keyring:
            self.start_bus()
            self.start_keyring()
        if display:
            self.start_display()

    def base_env(self):
        env = {k: v for k, v in os.environ.items()
               if k in ("PATH", "LANG", "LC_ALL", "TERM", "SHELL", "USER", "LOGNAME")}
        env.pop("LC_ALL", None)
        env.update(self.env)
        return env

    def start_bus(self):
        p = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                             stdout=subprocess.PIPE, stderr=open(os.path.join(self.work, "dbus.log"), "w"),
                             text=True, env=self.base_env())
        self.procs.append(p)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = p.stdout.readline().strip()

    def start_keyring(self, unlock=True):
        args = ["gnome-keyring-daemon", "--foreground", "--components=secrets"]
        if unlock:
            args.insert(1, "--unlock")
        p = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             text=True, env=self.base_env())
        if unlock:
            p.stdin.write(KEYRING_PASSWORD)
        p.stdin.close()
        self.procs.append(p)
        self.keyring = p
        # Wait until the Secret Service answers on the bus.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                "string:org.freedesktop.secrets"], capture_output=True, text=True,
                               env=self.base_env())
            if "boolean true" in r.stdout:
                return
            time.sleep(0.1)
        raise ScenarioFailed("the secret service did not start")

    def stop_keyring(self):
        self.keyring.terminate()
        self.keyring.wait(5)
        self.procs.remove(self.keyring)

    def start_display(self):
        # Under a full parallel run a server now and then exits before it names its display
        # (seen once in 737 entries); a new one picks a free display again.
        for attempt in range(3):
            r, w = os.pipe()
            p = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                                 pass_fds=(w,), stderr=subprocess.DEVNULL, env=self.base_env())
            os.close(w)
            num = b""
            while not num.endswith(b"\n"):
                chunk = os.read(r, 16)
                if not chunk:
                    break
                num += chunk
            os.close(r)
            if num.endswith(b"\n"):
                self.procs.append(p)
                self.env["DISPLAY"] = ":" + num.decode().strip()
                return
            p.wait()
            time.sleep(0.2 * (attempt + 1))
        raise ScenarioFailed("Xvfb did not start")

    def secret_tool(self, *args, stdin=None):
        return subprocess.run(["secret-tool"] + list(args), input=stdin, capture_output=True, text=True,
                              env=self.base_env(), timeout=10)

    def close(self):
        for p in reversed(self.procs):
            with contextlib.suppress(Exception):
                p.terminate()
                p.wait(3)
        for p in self.procs:
            with contextlib.suppress(Exception):
                p.kill()


class Shell:
    """One run of the real orlim-shell binary."""

    def __init__(self, binary, desktop, args=(), env=None, fake_bin=None, ignored_signals=(), soft_file_limit=None):
        self.out_path = os.path.join(desktop.work, "shell-%d.out" % id(self))
        self.err_path = os.path.join(desktop.work, "shell-%d.err" % id(self))
        e = desktop.base_env()
        e.setdefault("LANG", "en_US.UTF-8")
        if fake_bin:
            e["PATH"] = fake_bin + ":" + e.get("PATH", "/usr/bin:/bin")
        for name, value in (env or {}).items():
            if value is None:
                e.pop(name, None)  # unset
            else:
                e[name] = value
        self.env = e
        def inherit():
            # What a careless parent hands down: an ignored disposition survives exec.
            for sig in ignored_signals:
                signal.signal(sig, signal.SIG_IGN)
            if soft_file_limit is not None:
                resource.setrlimit(resource.RLIMIT_NOFILE,
                                   (soft_file_limit, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
        self.proc = subprocess.Popen([binary] + list(args), env=e, stdout=open(self.out_path, "w"),
                                     stderr=open(self.err_path, "w"), start_new_session=True,
                                     preexec_fn=inherit if ignored_signals or soft_file_limit is not None else None)
        self.started = time.monotonic()

    def stderr(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stdout(self):
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_stderr(self, text, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            s = self.stderr()
            if text in s:
                return s
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise ScenarioFailed("stderr never showed %r; exit %r; stderr:\n%s" % (text, self.proc.poll(), self.stderr()))

    def wait_exit(self, timeout=20):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise ScenarioFailed("the shell did not exit; stderr:\n" + self.stderr())

    def stop(self):
        if self.proc.poll() is None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()


def fake_program(directory, name, script):
    """Writes an executable fake of an outside program."""
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write(script)
    os.chmod(path, 0o755)
    return path


def x_windows(display_env, name_filter=None):
    """Named windows as dicts {id, name, width, height, mapped}, through xwininfo and xprop."""
    r = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, env=display_env)
    out = []
    for line in r.stdout.splitlines():
        line = line.strip()
        if not line.startswith("0x") or '"' not in line:
            continue
        wid = line.split()[0]
        name = line.split('"')[1]
        if name_filter is not None and not name_filter(name):
            continue
        geo = line.rsplit(")", 1)[-1].split()
        w = h = 0
        if geo and "x" in geo[0]:
            size = geo[0].split("+")[0].split("-")[0]
            w, h = (int(v) for v in size.split("x"))
        info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True, env=display_env).stdout
        out.append({"id": wid, "name": name, "width": w, "height": h, "mapped": "IsViewable" in info})
    return out


def xprop(display_env, wid, *props):
    r = subprocess.run(["xprop", "-id", wid] + list(props), capture_output=True, text=True, env=display_env)
    return r.stdout


def screenshot(display_env, path):
    subprocess.run(["import", "-window", "root", path], env=display_env, capture_output=True)


# ---------------------------------------------------------------- scenario context

class Context:
    def __init__(self, binary, work, platform, tls, desktop):
        self.binary, self.work, self.platform, self.tls, self.desktop = binary, work, platform, tls, desktop
        self.shells = []
        self.fake_bin = os.path.join(work, "fakebin")
        os.makedirs(self.fake_bin, exist_ok=True)

    def shell(self, args=(), env=None, ignored_signals=(), soft_file_limit=None):
        s = Shell(self.binary, self.desktop, args, env, self.fake_bin, ignored_signals, soft_file_limit)
        self.shells.append(s)
        return s

    def fake(self, name, script):
        return fake_program(self.fake_bin, name, script)

    def close(self):
        for s in self.shells:
            s.stop()


def run_scenario(binary, fn, keyring=True, display=True):
    outside = enter_namespace()
    if outside is not None:
        return outside
    work = os.environ["ORLIM_E2E_WORK"]
    platform = desktop = ctx = None
    try:
        binary = private_tmp(work, binary)
        setup_network(work)
        tls = setup_tls(work)
        platform = FakePlatform(tls)
        desktop = Desktop(work, keyring=keyring, display=display)
        ctx = Context(binary, work, platform, tls, desktop)
        fn(ctx)
        print("e2e: passed")
        return 0
    except ScenarioFailed as e:
        print("e2e: FAILED: %s" % e)
        for s in (ctx.shells if ctx else []):
            print("--- shell stderr ---\n" + s.stderr())
        return 1
    except Exception:
        traceback.print_exc()
        for s in (ctx.shells if ctx else []):
            print("--- shell stderr ---\n" + s.stderr())
        return 1
    finally:
        if ctx:
            ctx.close()
        if desktop:
            desktop.close()
        if platform:
            platform.close()


def signing_key():
    """The private key that the test build's package key belongs to, or None."""
    path = os.environ.get("ORLIM_E2E_SIGNING_KEY", "")
    return path if path and os.path.exists(path) else None


def sign_package(path):
    """Base64 of the Ed25519 signature over the file's bytes, made with the test key."""
    import base64
    key = signing_key()
    if key is None:
        raise ScenarioFailed("no test signing key (ORLIM_E2E_SIGNING_KEY)")
    sig = subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", path],
                         check=True, capture_output=True).stdout
    return base64.b64encode(sig).decode()


def sign_package_raw(path):
    """The raw Ed25519 signature bytes over the file, as a detached ".sig" file holds them."""
    import base64
    return base64.b64decode(sign_package(path))
