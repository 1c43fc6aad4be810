#!/usr/bin/env python3
"""Refuses includes that cross a layer the wrong way.

Reads the table of allowed folder-to-folder includes (cmake/layers.txt) and
checks every quoted include of every source file against it. Prints each
offending include and exits 1 when there is one.
"""
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIP = {".git", "build", "build-asan", "build-arm64", "build-tsan"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
TEST_FILE = re.compile(r"(_test\.cpp|_test_support\.h|^fake_.*\.h)$")


def read_table(path):
    rules = {}  # folder -> (allowed set, test allowed set)
    current = None
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.split("#", 1)[0].rstrip()
            if not line.strip():
                continue
            head, _, rest = line.strip().partition(":")
            words = set(rest.split())
            if raw[0].isspace() and head == "tests" and current is not None:
                rules[current][1].update(words)
            else:
                current = head
                rules.setdefault(current, (set(), set()))[0].update(words)
    return rules


def folder_of(path, rules):
    parts = path.split("/")[:-1]
    while parts:
        candidate = "/".join(parts)
        if candidate in rules:
            return candidate
        parts.pop()
    return None


def main():
    table = os.path.join(TOP, "cmake", "layers.txt")
    rules = read_table(table)
    every_test = rules.get("*", (set(), set()))[1]
    faults = []
    for root, dirs, files in os.walk(TOP):
        dirs[:] = [d for d in dirs if d not in SKIP and not d.startswith(".")]
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(root, name), TOP)
            own = folder_of(path, rules)
            if own is None:
                faults.append(f"{path}: its folder is not in cmake/layers.txt")
                continue
            allowed, tests = rules[own]
            if "*" in allowed:
                continue
            if TEST_FILE.search(name):
                allowed = allowed | tests | every_test
            with open(os.path.join(TOP, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for included in INCLUDE.findall(text):
                if "/" not in included:
                    continue  # a file of its own folder
                target = folder_of(included, rules)
                if target is None:
                    faults.append(f"{path}: includes \"{included}\", which is in no known folder")
                elif target != own and target not in allowed:
                    faults.append(f"{path}: {own}/ may not include \"{included}\" ({target}/)")
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-layers: {len(faults)} include(s) cross a layer the wrong way "
              f"(allowed directions: cmake/layers.txt)")
        return 1
    print("check-layers: every include follows cmake/layers.txt")
    return 0


if __name__ == "__main__":
    sys.exit(main())
