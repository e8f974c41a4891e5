"""The splash page as the real window shows it, under each boot language."""

import subprocess
import time

from harness import check, screenshot, test_page
from scenarios_startup import find_windows

MANUAL = "<meta name='orlim-splash' content='manual'>"


def title_band(ctx, lang, title):
    """Pixels of the splash's heading band (RGB bytes), once the fade-in is over."""
    ctx.platform.page("/app/remote-sensing", test_page("", head=MANUAL))
    shell = ctx.shell(env={"ORLIM_SHARED_SIGNIN": "0", "LANG": lang})
    wins = find_windows(ctx, title, lambda ws: any(w["width"] == 640 and w["mapped"] for w in ws))
    check(any(w["width"] == 640 for w in wins), "no splash window for %s" % lang)
    time.sleep(2.0)
    shot = "%s/splash-%s.png" % (ctx.work, lang.split(".")[0])
    screenshot(ctx.desktop.base_env(), shot)
    shell.stop()
    # The splash is centred on the 1920x1080 screen; the heading sits below the icon.
    raw = subprocess.run(["convert", shot, "-crop", "640x60+640+550", "rgb:-"], capture_output=True).stdout
    check(len(raw) == 640 * 60 * 3, "screenshot crop failed for %s" % lang)
    # The middle of the icon is the light globe, about 700 light pixels here; a picture that
    # did not load leaves only the small broken-image sign (about 60).
    icon = subprocess.run(["convert", shot, "-crop", "80x80+920+450", "rgb:-"], capture_output=True).stdout
    light = sum(1 for i in range(0, len(icon), 3) if min(icon[i:i + 3]) > 200)
    check(light > 300, "icon not drawn for %s (%d light pixels)" % (lang, light))
    return raw


def distinct_colours(raw):
    return len({raw[i:i + 3] for i in range(0, len(raw), 3)})


def ink_width(raw):
    """Width in pixels of the heading's white ink in the band."""
    cols = [x for x in range(640) if any(min(raw[(y * 640 + x) * 3:(y * 640 + x) * 3 + 3]) > 230 for y in range(60))]
    return cols[-1] - cols[0] + 1 if cols else 0


def splash_languages(ctx):
    fa = title_band(ctx, "fa_IR.UTF-8", "سنجش از دور")
    en = title_band(ctx, "en_US.UTF-8", "Remote Sensing")
    de = title_band(ctx, "de_DE.UTF-8", "Remote Sensing")
    ar = title_band(ctx, "ar_EG.UTF-8", "Remote Sensing")
    check(distinct_colours(fa) > 20 and distinct_colours(en) > 20, "the heading is not drawn")
    check(fa != en, "Persian and English splash look the same")
    check(de == en, "German splash differs from English (both show the English texts left to right)")
    # Arabic: the English texts, but right to left, so without the left-to-right letter spacing.
    check(ar != en and ar != fa, "Arabic splash should be English texts drawn right to left")
    # Drawn in the embedded Vazirmatn the headings are about 248 and 184 px wide; the
    # fallback sans-serif (DejaVu) makes them about 308 and 232, so a font that did not
    # load shows here.
    check(ink_width(en) < 280, "English heading %d px wide: not drawn in Vazirmatn" % ink_width(en))
    check(ink_width(fa) < 210, "Persian heading %d px wide: not drawn in Vazirmatn" % ink_width(fa))
    # 0.01 em between the letters left to right only: 13 gaps of 0.34 px.
    check(ink_width(ar) < ink_width(en), "left-to-right heading not spaced: %d vs %d px" % (ink_width(en), ink_width(ar)))


SCENARIOS = {
    "splash_page_languages": {"run": splash_languages, "timeout": 120},
}
