/* SplashReady: reports an ordinary page as ready once it has loaded and painted, so the
   shell can close the splash. Pages with <meta name="orlim-splash" content="manual">
   report themselves. */
(function SplashReady() {
  try {
    var ipc = window.__ORLIM_SHELL_IPC__;
    if (!ipc || typeof ipc.invoke !== "function" || window.top !== window) return;
    var invoke = ipc.invoke;
    var setTimer = window.setTimeout.bind(window);
    var nextFrame = typeof window.requestAnimationFrame === "function"
      ? window.requestAnimationFrame.bind(window) : null;
    var sent = false;

    var send = function () {
      if (sent) return;
      sent = true;
      try {
        var p = invoke.call(ipc, "orlim_app_ready", {});
        if (p && typeof p.then === "function") p.then(undefined, function () {});
      } catch (e) {}
    };
    var afterFrame = function () {
      try { setTimer(send, 120); } catch (e) {}
    };
    var ready = function () {
      try {
        if (document.querySelector('meta[name="orlim-splash"][content="manual"]')) return;
        // The main window loads hidden, and a hidden view may run no animation frames
        // until it is shown: the timer alone stands in for the frame there.
        if (document.hidden || !nextFrame) {
          afterFrame();
          return;
        }
        nextFrame(afterFrame);
      } catch (e) {}
    };

    if (document.readyState === "complete") {
      ready();
    } else {
      window.addEventListener("load", ready, { once: true });
    }
  } catch (e) {}
})();
