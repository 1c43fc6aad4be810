#!/usr/bin/env bash
# The screen-reader check of the test command: runs the built VireoUtility
# (first start, throw-away home, no card) on a virtual X display with its own
# session and accessibility buses, once in English and once in Japanese, and
# checks over the bus, as an assistive technology would, that every control
# shown is named and that the keyboard alone walks every page; then VireoKup
# during an update of the simulated card, whose bars must be named
# (scripts/a11y-check.py says what exactly).
#
#   bash scripts/a11y-check.sh [build dir]
#
# Needs Xvfb, dbus-daemon, at-spi2-core and python3-pyatspi (scripts/deps.sh
# installs them). Bounded in time; everything it starts runs in one process
# group of its own, which goes on every way out, with the temporary directory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# One run in one language, inside its own process group: display, buses,
# program, checker. Returns the checker's status.
if [ "${1:-}" = --run ]; then
  work=$2 lang=$3 title=$4 kup_title=$5
  # This shell leads the run's process group: whatever it started goes with
  # it, even when the caller is gone.
  trap 'trap "" TERM; kill -TERM -- -$$ 2>/dev/null || true' EXIT
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
  export XDG_RUNTIME_DIR=$work/run VIREO_DEVICE_MAP=$work/devmap VIREO_TRAY=0 LANG=$lang
  rm -rf "$HOME" && mkdir -p "$HOME" "$VIREO_DEVICE_MAP"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  # Bounded waits for what a step makes.
  wait_file() {
    for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done
    echo "a11y-check: $2 did not start" >&2
    return 2
  }
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  wait_file "$work/display" Xvfb
  export DISPLAY=:$(cat "$work/display")
  rm -f "$work/session-bus"
  dbus-daemon --session --nofork --address="unix:path=$work/session-bus" >/dev/null 2>&1 &
  for _ in $(seq 100); do [ -S "$work/session-bus" ] && break; sleep 0.1; done
  [ -S "$work/session-bus" ] || { echo "a11y-check: session bus did not start" >&2; exit 2; }
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/session-bus
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
  "$work/bin/VireoUtility" >"$work/utility-$lang.log" 2>&1 &
  utility=$!
  status=0
  timeout 60 /usr/bin/python3 "$top/scripts/a11y-check.py" "$title" || status=$?
  [ "$status" -eq 0 ] || { sed 's/^/  utility: /' "$work/utility-$lang.log" >&2; exit "$status"; }
  # The utility lets go of the card's ports only when it ends; VireoKup
  # then meets a card that goes silent after a fifth of the download, so its
  # window stays up with both bars moved.
  kill "$utility" && wait "$utility" || true
  "$work/bin/vireo-cardsim" "$VIREO_DEVICE_MAP" --update-run silent:FDL20 </dev/null \
    >"$work/cardsim-$lang.log" 2>&1 &
  for _ in $(seq 100); do [ -e "$VIREO_DEVICE_MAP/vireodiag0" ] && break; sleep 0.1; done
  VIREO_ANSWER_BOXES=1 "$work/bin/VireoKup" >"$work/kup-$lang.log" 2>&1 &
  timeout 60 /usr/bin/python3 "$top/scripts/a11y-check.py" --kup "$kup_title" || status=$?
  [ "$status" -eq 0 ] || sed 's/^/  kup: /' "$work/kup-$lang.log" "$work/cardsim-$lang.log" >&2
  exit "$status"
fi

build=${1:-build}
[ "${build:0:1}" = / ] || build=$top/$build
for tool in Xvfb dbus-daemon setsid /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || { echo "a11y-check: missing $tool" >&2; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || {
  echo "a11y-check: missing python3-pyatspi" >&2
  exit 1
}

work=$(mktemp -d /tmp/vireo-a11y-check.XXXXXX)
group=""
cleanup() {
  if [ -n "$group" ]; then
    kill -TERM -- "-$group" 2>/dev/null || true
    for _ in $(seq 30); do kill -0 -- "-$group" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$group" 2>/dev/null || true
    group=""
  fi
}
trap 'cleanup; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
mkdir -p "$work/bin"
cp "$build/utility/app/VireoUtility" "$build/mng/VireoMng" "$build/kup/VireoKup" \
  "$build/tools/cardsim/vireo-cardsim" "$work/bin/"

started=$SECONDS
status=0
for run in "C|Vireo Utility|Software Update" "ja_JP.UTF-8|Vireo ユーティリティ|ケータイアップデート"; do
  IFS='|' read -r lang title kup_title <<<"$run"
  echo "== a11y-check ($lang)"
  setsid bash "$0" --run "$work" "$lang" "$title" "$kup_title" &
  group=$!
  wait "$group" || status=$?
  cleanup
  [ "$status" -eq 0 ] || break
done
echo "a11y-check: $((SECONDS - started)) s, status $status"
exit "$status"
