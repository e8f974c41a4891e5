#!/usr/bin/env python3
"""Reads the include lines of every source file and checks them against the allowed
edges in HACKING.md (the fenced block marked `layers`).

Fails on a toolkit or web-engine header outside src/framework/, and on an include of a
project folder that is not among the including folder's allowed dependencies.

  check_layers.py ROOT            check the tree under ROOT
  check_layers.py ROOT --plant P  also check one extra file whose path (relative to ROOT)
                                  is the first line of P and whose text is the rest
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')
TOOLKIT = re.compile(r"^(gtk|gdk|webkit2|webkit|JavaScriptCore|jsc)/")
SOURCES = (".cpp", ".hpp", ".h", ".cc")
SKIP = {".git", "node_modules"}


def read_layers(root):
    text = open(os.path.join(root, "HACKING.md"), encoding="utf-8").read()
    block = re.search(r"```layers\n(.*?)```", text, re.S)
    if not block:
        sys.exit("HACKING.md: no ```layers block")
    allowed = {}
    for line in block.group(1).splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        folder, _, deps = line.partition(":")
        allowed[folder.strip()] = set(deps.split())
    return allowed


def folder_of(rel):
    parts = rel.split("/")
    if parts[0] == "src" and len(parts) > 2:
        return parts[1]
    return parts[0] if len(parts) > 1 else None


def is_test(rel):
    """Test programs and their fixtures may use the test support of any layer."""
    name = rel.rsplit("/", 1)[-1]
    return name.endswith("_test.cpp") or "fixture" in name or "/tests/" in "/" + rel


def check_file(rel, lines, allowed, known):
    problems = []
    folder = folder_of(rel)
    if folder not in allowed:
        return problems
    for n, line in enumerate(lines, 1):
        m = INCLUDE.match(line)
        if not m:
            continue
        inc = m.group(1)
        if TOOLKIT.match(inc) and folder != "framework":
            problems.append(f"{rel}:{n}: {inc}: toolkit and web-engine headers belong in src/framework/")
            continue
        target = inc.split("/", 1)[0] if "/" in inc else None
        if target == "testing" and is_test(rel):
            continue
        if target in known and target != folder and target not in allowed[folder]:
            problems.append(f"{rel}:{n}: {inc}: {folder} may not include {target}")
    return problems


def main():
    root = sys.argv[1]
    allowed = read_layers(root)
    known = set(allowed)
    problems = []
    for dirpath, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in SKIP and not d.startswith("build")]
        for name in files:
            if name.endswith(SOURCES):
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    problems += check_file(rel, f.readlines(), allowed, known)
    if "--plant" in sys.argv:
        with open(sys.argv[sys.argv.index("--plant") + 1], encoding="utf-8") as f:
            rel, *lines = f.read().splitlines()
        problems += check_file(rel, lines, allowed, known)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
