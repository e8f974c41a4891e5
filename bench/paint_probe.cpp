// Watches the X display for the first top-level window that shows painted content (its
// pixels are not all one colour) and prints when that was seen, as CLOCK_MONOTONIC
// seconds: "painted <seconds> <width>x<height>". Prints "ready" once it is watching, so
// that the program under test is started only after that.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

double now_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool ignored_errors = false;
int ignore_error(Display*, XErrorEvent*) {
  ignored_errors = true;  // a window that went away between the event and the look
  return 0;
}

// True when the window's pixels are not all the same.
bool painted(Display* d, Window w, int* width, int* height) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
  XImage* img = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (!img) return false;
  unsigned long first = XGetPixel(img, 0, 0);
  bool differs = false;
  for (int y = 0; y < a.height && !differs; y += 2) {
    for (int x = 0; x < a.width; x += 2) {
      if (XGetPixel(img, x, y) != first) {
        differs = true;
        break;
      }
    }
  }
  XDestroyImage(img);
  *width = a.width;
  *height = a.height;
  return differs;
}

}  // namespace

int main(int argc, char** argv) {
  double timeout = argc > 1 ? std::atof(argv[1]) : 30.0;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "paint-probe: cannot open the display\n");
    return 2;
  }
  int damage_event = 0, damage_error = 0;
  if (!XDamageQueryExtension(d, &damage_event, &damage_error)) {
    std::fprintf(stderr, "paint-probe: no DAMAGE extension\n");
    return 2;
  }
  XSetErrorHandler(ignore_error);
  Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, False);
  std::printf("ready\n");
  std::fflush(stdout);

  std::map<Window, Damage> watched;
  const double deadline = now_seconds() + timeout;
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      Window candidate = 0;
      if (e.type == MapNotify && !e.xmap.override_redirect && e.xmap.event == root) {
        candidate = e.xmap.window;
        if (!watched.count(candidate)) watched[candidate] = XDamageCreate(d, candidate, XDamageReportNonEmpty);
      } else if (e.type == damage_event + XDamageNotify) {
        auto* de = reinterpret_cast<XDamageNotifyEvent*>(&e);
        XDamageSubtract(d, de->damage, None, None);
        candidate = de->drawable;
      }
      int w = 0, h = 0;
      if (candidate && painted(d, candidate, &w, &h) && w >= 50 && h >= 50) {
        std::printf("painted %.6f %dx%d\n", now_seconds(), w, h);
        return 0;
      }
    }
    double left = deadline - now_seconds();
    if (left <= 0) {
      std::fprintf(stderr, "paint-probe: nothing painted in %.0f s\n", timeout);
      return 1;
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left * 1000) + 1);
  }
}
