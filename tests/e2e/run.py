#!/usr/bin/env python3
"""Runs one end-to-end scenario: run.py --binary PATH NAME, or run.py --list."""

import argparse
import glob
import importlib
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


def all_scenarios():
    found = {}
    here = os.path.dirname(os.path.abspath(__file__))
    for path in sorted(glob.glob(os.path.join(here, "scenarios_*.py"))):
        mod = importlib.import_module(os.path.basename(path)[:-3])
        for name, settings in getattr(mod, "SCENARIOS", {}).items():
            found[name] = settings
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary")
    ap.add_argument("--build-dir", help="the build folder, for scenarios that install the shell first")
    ap.add_argument("--list", action="store_true")
    ap.add_argument("name", nargs="?")
    a = ap.parse_args()
    scenarios = all_scenarios()
    if a.list:
        for name, settings in scenarios.items():
            print("%s %d" % (name, settings.get("timeout", 90)))
        return 0
    settings = scenarios[a.name]
    binary = os.path.abspath(a.binary)
    if settings.get("variant"):
        # The same build for another panel: its binary sits beside the shipped one.
        binary = os.path.join(os.path.dirname(binary), "orlim-shell-" + settings["variant"])
        if not os.path.exists(binary):
            print("e2e: skipped: no %s (configure with ORLIM_BUILD_VARIANTS=ON)" % binary)
            return 77
    if settings.get("installed"):
        if not a.build_dir:
            print("e2e: skipped: no --build-dir to install from")
            return 77
        # Installed into a prefix of this run's own, and started from there.
        prefix = tempfile.mkdtemp(prefix="orlim-e2e-prefix-")
        subprocess.run(["cmake", "--install", a.build_dir, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        os.environ["ORLIM_E2E_PREFIX"] = prefix
        binary = os.path.join(prefix, "bin", "orlim-shell")
    try:
        return harness.run_scenario(binary, settings["run"],
                                    keyring=settings.get("keyring", True), display=settings.get("display", True))
    finally:
        if settings.get("installed"):
            shutil.rmtree(os.environ["ORLIM_E2E_PREFIX"], ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
