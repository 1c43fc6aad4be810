#!/usr/bin/env bash
# What a screen reader sees of the utility: runs a built VireoUtility (first
# start, no card) on a virtual X display with its own accessibility bus,
# presses the named controls one after another through that bus, as an
# assistive technology would, and prints the accessible tree of every window
# with names, descriptions and label relations.
#
#   bash scripts/a11y-tree.sh [build dir] [language: en|ja] [control name ...]
#   bash scripts/a11y-tree.sh build ja 設定 新規 アドバンス
#
# Needs Xvfb, dbus-run-session, at-spi2-core and python3-pyatspi
# (apt-get install xvfb dbus at-spi2-core python3-pyatspi); not part of the
# test run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
language=${2:-en}
shift $(($# < 2 ? $# : 2))
for tool in Xvfb dbus-run-session /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "missing: python3-pyatspi" >&2; exit 2; }

work=$(mktemp -d /tmp/vireo-a11y.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/home" "$work/run" "$work/devmap"
chmod 700 "$work/run"
cp "$top/$build/utility/app/VireoUtility" "$top/$build/mng/VireoMng" "$work/bin/"
[ "$language" = ja ] && lang=ja_JP.UTF-8 || lang=C

export WORK="$work" LANG_FOR_RUN="$lang"
dbus-run-session -- bash -s "$@" <<'INNER'
set -u
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config XDG_DATA_HOME=$WORK/home/.local/share
export XDG_RUNTIME_DIR=$WORK/run VIREO_DEVICE_MAP=$WORK/devmap VIREO_TRAY=0 LANG=$LANG_FOR_RUN
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY=$display QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus=$!
sleep 1
"$WORK/bin/VireoUtility" >"$WORK/utility.log" 2>&1 &
utility=$!
timeout 120 /usr/bin/python3 - "$@" <<'PY'
import sys, time
import pyatspi

def tree(acc, depth=0):
    line = "  " * depth + f"[{acc.getRoleName()}] {acc.name!r}"
    if acc.description:
        line += f" desc={acc.description!r}"
    for rel in acc.getRelationSet():
        targets = [rel.getTarget(i).name for i in range(rel.getNTargets())]
        line += f" {pyatspi.relationToString(rel.getRelationType())}={targets}"
    print(line)
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            tree(child, depth + 1)

def find(acc, name):
    if acc.name == name and "action" in [i.lower() for i in pyatspi.listInterfaces(acc)]:
        return acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        found = child is not None and find(child, name)
        if found:
            return found
    return None

app = None
for _ in range(150):
    app = next((a for a in pyatspi.Registry.getDesktop(0) if a and a.name == "VireoUtility"), None)
    if app:
        break
    time.sleep(0.2)
if app is None:
    sys.exit("VireoUtility did not appear on the accessibility bus")
time.sleep(1)
for name in sys.argv[1:]:
    control = find(app, name)
    if control is None:
        sys.exit(f"no control named {name!r}")
    control.queryAction().doAction(0)
    time.sleep(1.5)
tree(app)
PY
status=$?
kill "$utility" "$bus" "$xvfb" 2>/dev/null
exit $status
INNER
