/* PlenorBridge: carries the installer panel's "orlimPlenor" window messages to the shell's
   installer commands. Downloads stream inside the page and reach the shell in base64
   chunks; the shell holds one installer upload, so jobs run one after another. */
(function PlenorBridge() {
  try {
    var w = window;
    var loc = w.location;
    var path = String(loc.pathname);
    if (path !== "/app/plenor-desktop" && path.indexOf("/app/plenor-desktop/") !== 0) return;
    if (!w.__ORLIM_SHELL__ && !w.__ORLIM_SHELL_IPC__) return;
    // A second copy in one document would run every job twice into the one upload.
    if (w.__ORLIM_PLENOR_BRIDGE_INSTALLED__) return;
    w.__ORLIM_PLENOR_BRIDGE_INSTALLED__ = true;

    var DOMAIN = "@ORLIM_PLATFORM_DOMAIN@";
    var CHUNK_BYTES = 2 << 20;
    var PROGRESS_MS = 500;
    var SIZE_TOLERANCE = 4096;
    var ENCODE_PIECE = 0x8000;

    var P = Promise;
    var URLCtor = w.URL;
    var MapCtor = Map;
    var U8 = Uint8Array;
    var fetchFn = w.fetch;
    var Abort = w.AbortController;
    var btoaFn = w.btoa;
    var fromCharCode = String.fromCharCode;
    var decode = decodeURIComponent;
    var DateCtor = Date;
    var now = function () { return DateCtor.now(); };
    var origin = loc.origin;

    var escaped = DOMAIN.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    var PLATFORM_ADDRESS = new RegExp("^https://([a-z0-9-]+\\.)*" + escaped + "/", "i");

    var jobs = new MapCtor();
    var queue = [];
    var running = false;

    var errText = function (e) {
      if (e && typeof e.message === "string") return e.message;
      return String(e);
    };
    var fail = function (message) { return new Error(message); };

    var inv = function (command, args) {
      try {
        var api = w.__ORLIM_SHELL__;
        if (api && api.core && typeof api.core.invoke === "function") {
          return P.resolve(api.core.invoke(command, args || {}));
        }
        var ipc = w.__ORLIM_SHELL_IPC__;
        if (ipc && typeof ipc.invoke === "function") return P.resolve(ipc.invoke(command, args || {}));
      } catch (e) {
        return P.reject(e);
      }
      return P.reject(fail("no shell"));
    };

    var reply = function (fields) {
      var msg = { orlimPlenorReply: 1 };
      for (var k in fields) msg[k] = fields[k];
      try { w.postMessage(msg, origin); } catch (e) {}
    };
    var replyState = function (job, state, extra) {
      var fields = { op: "state", key: job.key, state: state };
      if (extra) for (var k in extra) fields[k] = extra[k];
      reply(fields);
    };

    var b64 = function (bytes) {
      var s = "";
      for (var i = 0; i < bytes.length; i += ENCODE_PIECE) {
        s += fromCharCode.apply(null, bytes.subarray(i, i + ENCODE_PIECE));
      }
      return btoaFn(s);
    };

    // Only when the map still holds this very job: a newer one may have taken its key.
    var forget = function (job) {
      if (jobs.get(job.key) === job) jobs["delete"](job.key);
    };

    var fetchWith = function (job, address) {
      var init = { credentials: "include" };
      if (job.abort) init.signal = job.abort.signal;
      return fetchFn.call(w, address, init);
    };

    // The package address with ".sig" added to its path, before any query or fragment.
    var signatureAddress = function (address) {
      var u = new URLCtor(address);
      u.pathname = u.pathname + ".sig";
      u.hash = "";
      return u.href;
    };

    // Base64 of the detached signature next to the package, or null when there is none;
    // the install command then gives its own answer for a missing signature.
    var fetchSignature = function (job) {
      var address;
      try {
        address = signatureAddress(job.url);
      } catch (e) {
        return P.resolve(null);
      }
      if (!PLATFORM_ADDRESS.test(address)) return P.resolve(null);
      return P.resolve(fetchWith(job, address)).then(function (resp) {
        if (!resp || resp.status < 200 || resp.status > 299) return null;
        return resp.arrayBuffer().then(function (buf) {
          var bytes = new U8(buf);
          return bytes.length ? b64(bytes) : null;
        });
      }).then(undefined, function (e) {
        if (job.cancelled) throw e;
        return null;
      });
    };

    var fileNameOf = function (job) {
      var address = job.url;
      var end = address.search(/[?#]/);
      if (end >= 0) address = address.slice(0, end);
      var last = decode(address.slice(address.lastIndexOf("/") + 1));
      return last === "" ? String(job.key) + ".exe" : last;
    };

    // Content-Length of an encoded body counts the encoded bytes, not the ones read.
    var announcedLength = function (resp) {
      var encoding = resp.headers.get("content-encoding");
      if (encoding !== null && encoding.trim() !== "" && encoding.trim().toLowerCase() !== "identity") return 0;
      var n = Number(resp.headers.get("content-length"));
      return n > 0 ? n : 0;
    };

    var download = function (job) {
      var total = 0;
      var received = 0;
      var lastTime = 0;
      var lastBytes = 0;
      var pieces = [];
      var buffered = 0;
      var reader;

      var flush = function () {
        if (!pieces.length) return P.resolve();
        var bytes = new U8(buffered);
        var at = 0;
        for (var i = 0; i < pieces.length; i++) {
          bytes.set(pieces[i], at);
          at += pieces[i].length;
        }
        pieces = [];
        buffered = 0;
        return inv("orlim_plenor_chunk", { data: b64(bytes) });
      };

      var pump = function () {
        return reader.read().then(function (step) {
          if (job.cancelled) throw fail("cancelled");
          if (step.done) return flush();
          var piece = step.value;
          pieces.push(piece);
          buffered += piece.length;
          received += piece.length;
          var t = now();
          if (t - lastTime >= PROGRESS_MS) {
            var rate = (received - lastBytes) * 1000 / (t - lastTime);
            lastTime = t;
            lastBytes = received;
            reply({ op: "progress", key: job.key, received: received, total: total, rate: rate });
          }
          if (buffered >= CHUNK_BYTES) return flush().then(pump);
          return pump();
        });
      };

      return fetchWith(job, job.url).then(function (resp) {
        if (resp.status < 200 || resp.status > 299 || !resp.body) throw fail("download " + resp.status);
        total = announcedLength(resp);
        if (!total) total = typeof job.size === "number" && job.size > 0 ? job.size : 0;
        lastTime = now();
        reader = resp.body.getReader();
        return inv("orlim_plenor_begin", { filename: job.filename, total: total || null });
      }).then(pump).then(function () {
        reply({ op: "progress", key: job.key, received: received, total: total || received, rate: 0 });
        return received;
      });
    };

    var run = function (job) {
      job.started = true;
      return P.resolve().then(function () {
        job.filename = fileNameOf(job);
        replyState(job, "downloading");
        return download(job);
      }).then(function (received) {
        replyState(job, "verifying");
        if (job.size && Math.abs(received - job.size) > SIZE_TOLERANCE) throw fail("size differs from the catalogue");
        return fetchSignature(job);
      }).then(function (signature) {
        replyState(job, "installing");
        var args = { kind: job.kind };
        if (signature !== null) args.signature = signature;
        return inv("orlim_plenor_install", args);
      }).then(function (answer) {
        forget(job);
        if (answer !== null && typeof answer === "object" && answer.exit === 0) {
          replyState(job, "installed", { path: answer.path == null ? "" : String(answer.path) });
        } else {
          var code = answer === null || answer === undefined ? "?" : String(answer.exit);
          replyState(job, "failed", { reason: "installer exit " + code });
        }
      }, function (e) {
        var cancelled = job.cancelled;
        forget(job);
        inv("orlim_plenor_cancel", {}).then(undefined, function () {});
        replyState(job, cancelled ? "cancelled" : "failed", { reason: errText(e) });
      }).then(undefined, function () {});
    };

    var next = function () {
      if (running || !queue.length) return;
      running = true;
      run(queue.shift()).then(function () {
        running = false;
        next();
      });
    };

    var install = function (request) {
      var address = String(request.url);
      try { address = new URLCtor(address, loc.href).href; } catch (e) {}
      var stub = { key: request.key };
      if (!PLATFORM_ADDRESS.test(address)) {
        replyState(stub, "failed", { reason: "not a Orlim address" });
        return;
      }
      var job = {
        key: request.key,
        url: address,
        size: typeof request.size === "number" && request.size > 0 ? request.size : 0,
        kind: typeof request.kind === "string" && request.kind !== "" ? request.kind : null,
        cancelled: false,
        started: false,
        abort: null,
      };
      try { if (typeof Abort === "function") job.abort = new Abort(); } catch (e) {}
      jobs.set(job.key, job);
      queue.push(job);
      next();
    };

    var cancel = function (key) {
      var job = jobs.get(key);
      if (!job) return;
      if (!job.started) {
        // Never begun, so nothing of it is in the shell's upload to cancel.
        var at = queue.indexOf(job);
        if (at >= 0) queue.splice(at, 1);
        forget(job);
        replyState(job, "cancelled", { reason: "cancelled" });
        return;
      }
      job.cancelled = true;
      try { if (job.abort) job.abort.abort(); } catch (e) {}
    };

    var listener = function (ev) {
      try {
        if (ev.source !== w) return;
        var d = ev.data;
        if (!d || d.orlimPlenor !== 1) return;
        var op = d.op;
        if (op === "hello") {
          reply({ op: "hello", ok: true });
        } else if (op === "installed") {
          var id = d.id;
          inv("orlim_plenor_installed", {}).then(function (apps) {
            reply({ op: "installed", id: id, apps: apps || [] });
          }, function () {
            reply({ op: "installed", id: id, apps: [] });
          });
        } else if (op === "launch") {
          var launchId = d.id;
          var target = d.path === undefined || d.path === null ? "" : String(d.path);
          inv("orlim_plenor_launch", { path: target }).then(function () {
            reply({ op: "launched", id: launchId });
          }, function (e) {
            reply({ op: "launched", id: launchId, error: errText(e) });
          });
        } else if (op === "cancel") {
          cancel(d.key);
        } else if (op === "install") {
          install(d);
        }
      } catch (e) {}
    };

    w.addEventListener("message", listener);
    reply({ op: "hello", ok: true });
  } catch (e) {}
})();
