"""The shell as installed by `cmake --install`: started from its prefix, it shows its
splash, and its windows carry the class its desktop entry names."""

import configparser
import glob
import os

from harness import check, test_page, xprop
from scenarios_startup import find_windows


def installed_shell_shows_its_splash(ctx):
    prefix = os.environ["ORLIM_E2E_PREFIX"]
    # Where the prefix is seen from inside this run's private /tmp.
    seen = os.path.dirname(os.path.dirname(ctx.binary))
    entries = glob.glob(os.path.join(seen, "share", "applications", "*.desktop"))
    check(len(entries) == 1, "desktop entries: %r" % entries)
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(entries[0], encoding="utf-8")
    desktop = entry["Desktop Entry"]
    check(desktop["Exec"] == os.path.join(prefix, "bin", "orlim-shell"), "Exec=%r" % desktop["Exec"])

    ctx.platform.page("/app/remote-sensing", test_page("report('loaded');"))
    shell = ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0", "LANG": "en_US.UTF-8"})
    wins = find_windows(ctx, "Remote Sensing", lambda ws: any(w["width"] == 640 and w["mapped"] for w in ws))
    splash = [w for w in wins if w["width"] == 640 and w["height"] == 400]
    check(splash, "no splash window among %r" % wins)
    wm_class = xprop(ctx.desktop.base_env(), splash[0]["id"], "WM_CLASS")
    check('"%s"' % desktop["StartupWMClass"] in wm_class, "WM_CLASS %r, entry %r" % (wm_class, desktop["StartupWMClass"]))
    shell.wait_stderr("splash: closed after", timeout=15)


SCENARIOS = {
    "install_prefix_starts_with_its_splash": {"run": installed_shell_shows_its_splash, "timeout": 120,
                                              "keyring": False, "installed": True},
}
