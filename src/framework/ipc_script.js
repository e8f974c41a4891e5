// The layer's page-side API: commands and events over this web view's message handler.
// Injected first, top frame only, at document start; everything it relies on is taken
// now, before any page script can replace it, and the key never leaves this closure.
// Each message also names the origin of the document this copy was injected into, so a
// message from a page that is being replaced is never taken for the next page's.
(function () {
  "use strict";
  var KEY = "@ORLIM_IPC_KEY@";
  // Spaces after each message: the shell's parser reads a little past a text's end.
  var PAD = "";
  for (var pad = +"@ORLIM_IPC_PADDING@"; pad > 0; pad--) PAD += " ";
  var w = window;
  var handlers = w.webkit && w.webkit.messageHandlers;
  var handler = handlers && handlers["@ORLIM_IPC_HANDLER@"];
  if (!handler || w.__ORLIM_SHELL_IPC__) return;

  var ORIGIN = toOrigin(w.location);
  var post = handler.postMessage;
  var apply = Reflect.apply;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var P = Promise;
  var then = P.prototype.then;
  var defineProperty = Object.defineProperty;
  var freeze = Object.freeze;
  var create = Object.create;
  var hasOwn = Object.prototype.hasOwnProperty;
  var toText = String;
  var isView = ArrayBuffer.isView;
  var bufferByteLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, "byteLength").get;
  var viewBuffer = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Uint8Array.prototype), "buffer").get;
  var U8 = Uint8Array;
  var subarray = U8.prototype.subarray;
  var fromCharCode = String.fromCharCode;
  var encode64 = w.btoa;
  var dataViewBuffer = Object.getOwnPropertyDescriptor(DataView.prototype, "buffer").get;
  var dataViewOffset = Object.getOwnPropertyDescriptor(DataView.prototype, "byteOffset").get;
  var dataViewLength = Object.getOwnPropertyDescriptor(DataView.prototype, "byteLength").get;
  var typedOffset = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Uint8Array.prototype), "byteOffset").get;
  var typedLength = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Uint8Array.prototype), "byteLength").get;
  var objectKeys = Object.keys;
  var isArray = Array.isArray;
  var StackError = RangeError;
  // How deep the shell lets arguments nest. The engine's JSON writer runs out of stack
  // somewhat deeper, so arguments it cannot write get the shell's answer here.
  var DEPTH = +"@ORLIM_JSON_DEPTH@";

  function toOrigin(location) {
    try {
      return "" + location.origin;
    } catch (e) {
      return "null";
    }
  }

  function errorText(e) {
    if (typeof e === "string") return e;
    if (e && typeof e.message === "string") return e.message;
    return toText(e);
  }

  // The bytes of an ArrayBuffer or any view of one, else null.
  function bytesOf(v) {
    if (v === null || typeof v !== "object") return null;
    if (isView(v)) {
      try {
        return new U8(apply(viewBuffer, v, []), apply(typedOffset, v, []), apply(typedLength, v, []));
      } catch (e) {
        return new U8(apply(dataViewBuffer, v, []), apply(dataViewOffset, v, []), apply(dataViewLength, v, []));
      }
    }
    try {
      apply(bufferByteLength, v, []);
    } catch (e) {
      return null;
    }
    return new U8(v);
  }

  // Whether v nests more than `limit` levels of arrays and objects, walked without
  // recursion and no further than one level past the limit.
  function deeperThan(v, limit) {
    var values = [v], levels = [1], n = 1;
    while (n > 0) {
      n--;
      var value = values[n], level = levels[n];
      if (value === null || typeof value !== "object") continue;
      if (level > limit) return true;
      var names = objectKeys(value);
      for (var i = 0; i < names.length; i++) {
        values[n] = value[names[i]];
        levels[n] = level + 1;
        n++;
      }
    }
    return false;
  }

  // The shell's refusal of arguments nested past its bound, or null.
  function depthRefusal(cmd, args) {
    if (args === null || typeof args !== "object" || !deeperThan(args, DEPTH)) return null;
    // Arguments that are an object name the member that holds the deep value.
    var key = null;
    var names = isArray(args) ? [] : objectKeys(args);
    for (var i = 0; i < names.length && key === null; i++) {
      if (deeperThan(args[names[i]], DEPTH - 1)) key = names[i];
    }
    var head = key === null ? "invalid message for command `" : "invalid args `" + key + "` for command `";
    return head + toText(cmd) + "`: JSON nested deeper than " + DEPTH + " levels";
  }

  function base64(bytes) {
    var s = "";
    for (var i = 0; i < bytes.length; i += 0x8000) {
      s += apply(fromCharCode, null, apply(subarray, bytes, [i, i + 0x8000]));
    }
    return apply(encode64, w, [s]);
  }

  function invoke(cmd, args) {
    return new P(function (resolve, reject) {
      var body;
      try {
        var bytes = bytesOf(args);
        if (bytes) {
          body = '"b":' + stringify(base64(bytes));
        } else {
          var text;
          try {
            text = args === undefined ? "{}" : stringify(args);
          } catch (e) {
            var refusal = e instanceof StackError ? depthRefusal(cmd, args) : null;
            if (refusal === null) throw e;
            reject(refusal);
            return;
          }
          body = '"p":' + (text === undefined ? "null" : text);
        }
        var sent = apply(post, handler, [
          '{"k":"' + KEY + '","o":' + stringify(ORIGIN) + ',"c":' + stringify(toText(cmd)) + "," + body + "}" + PAD,
        ]);
        // Inside the try: a handler answering no promise must still reject with a text.
        apply(then, sent, [
          function (reply) {
            var r;
            try {
              r = parse(reply);
            } catch (e) {
              reject("invalid reply");
              return;
            }
            if (r !== null && typeof r === "object" && apply(hasOwn, r, ["e"])) reject(r.e);
            else resolve(r !== null && typeof r === "object" && apply(hasOwn, r, ["v"]) ? r.v : null);
          },
          function (e) {
            reject(errorText(e));
          },
        ]);
      } catch (e) {
        reject(errorText(e));
      }
    });
  }

  var listeners = create(null);
  var nextListener = 1;

  function unlisten(event, id) {
    delete listeners[id];
    return invoke("plugin:event|unlisten", { event: toText(event), eventId: id });
  }

  function listen(event, fn) {
    var name = toText(event);
    var id = nextListener++;
    listeners[id] = { event: name, fn: fn };
    return apply(then, invoke("plugin:event|listen", { event: name, handler: id }), [
      function () {
        return function () {
          return unlisten(name, id);
        };
      },
      function (e) {
        delete listeners[id];
        throw e;
      },
    ]);
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: toText(event), payload: payload });
  }

  // Called by the shell with {event, payload, ids}: the page listeners this event is for.
  function deliver(text) {
    var m = parse(text);
    for (var i = 0; i < m.ids.length; i++) {
      var id = m.ids[i];
      var l = listeners[id];
      if (!l || l.event !== m.event) continue;
      try {
        l.fn({ event: m.event, payload: m.payload, id: id });
      } catch (e) {
        // a failing listener must not keep the event from the others
      }
    }
  }

  function constant(name, value) {
    defineProperty(w, name, { value: freeze(value), writable: false, configurable: false, enumerable: false });
  }

  constant("__ORLIM_SHELL__", {
    core: freeze({ invoke: invoke }),
    event: freeze({ listen: listen, unlisten: unlisten, emit: emit }),
  });
  constant("__ORLIM_SHELL_IPC__", { invoke: invoke, deliver: deliver });
})();
