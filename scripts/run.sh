#!/usr/bin/env bash
# Installs what is needed, builds, and starts the utility against the card
# simulator, from a fresh directory with an isolated settings home, so every
# run is a first start: VireoMng records the user, the carrier profile
# "Lumo.NET" appears, and the simulated card's signal shows.
#
# On a desktop the utility's window opens (and its notification-area icon
# where the desktop has one); it runs until "End" in its menu or Ctrl-C here.
# Without a display the utility is started offscreen for a moment instead and
# what its first start made is printed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target VireoUtility VireoKup VireoMng vireo-cardsim

demo=$(mktemp -d /tmp/vireo-demo.XXXXXX)
mkdir -p "$demo/bin" "$demo/home" "$demo/run" "$demo/devmap"
chmod 700 "$demo/run"
cp build/utility/app/VireoUtility build/kup/VireoKup build/mng/VireoMng "$demo/bin/"
export HOME="$demo/home" XDG_CONFIG_HOME="$demo/home/.config" XDG_DATA_HOME="$demo/home/.local/share"
export XDG_RUNTIME_DIR="$demo/run" VIREO_DEVICE_MAP="$demo/devmap"

utility_pid=""
sim_pid=""

# Ends whatever still runs, the utility first (SIGTERM: it ends and records
# a running connection), then the simulator, and removes the demo directory.
cleanup() {
  trap - EXIT INT TERM
  if [ -n "$utility_pid" ] && kill -0 "$utility_pid" 2>/dev/null; then
    kill -TERM "$utility_pid" 2>/dev/null || true
    wait "$utility_pid" 2>/dev/null || true
  fi
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    echo quit >&3 2>/dev/null || kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  exec 3>&- 2>/dev/null || true
  rm -rf "$demo"
}
trap cleanup EXIT
trap 'echo; echo "== interrupted: ending the utility and the simulated card"; exit 130' INT TERM

# shellcheck source=wait-for.sh
source "$top/scripts/wait-for.sh"

# The simulated card. Its control commands come through a fifo this script
# keeps open (so it runs until told "quit"); its transcript goes to a file.
mkfifo "$demo/cardsim.in"
build/tools/cardsim/vireo-cardsim "$demo/devmap" <"$demo/cardsim.in" >"$demo/cardsim.log" 2>&1 &
sim_pid=$!
exec 3>"$demo/cardsim.in"
if ! wait_for 10 test -e "$demo/devmap/vireodiag0"; then
  echo "the card simulator did not start:" >&2
  cat "$demo/cardsim.log" >&2
  exit 1
fi
echo "== simulated card in $demo/devmap (transcript: $demo/cardsim.log)"
echo "== programs in $demo/bin, settings under $demo/home"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  echo "== starting VireoUtility: its window opens once VireoMng has recorded $(id -un);"
  echo "   close box: back to the notification area (or minimised where there is none);"
  echo "   \"End\" in the icon's menu, or Ctrl-C here, ends it"
  "$demo/bin/VireoUtility" &
  utility_pid=$!
  status=0
  wait "$utility_pid" || status=$?
  utility_pid=""
  echo "== VireoUtility ended (exit status $status)"
  exit 0
fi

echo "== no display here (neither DISPLAY nor WAYLAND_DISPLAY is set): the utility's window"
echo "   needs one. Run this script on a desktop, over 'ssh -X', or under a virtual X server:"
echo "       xvfb-run -a bash scripts/run.sh"
echo "== meanwhile, VireoUtility's first start offscreen, ended by SIGTERM:"
QT_QPA_PLATFORM=offscreen VIREO_TRAY=0 "$demo/bin/VireoUtility" >"$demo/utility.log" 2>&1 &
utility_pid=$!
signal_answers() { [ "$(grep -c '^diag > 3,0,1' "$demo/cardsim.log")" -ge 2 ]; }
if ! wait_for 30 signal_answers; then
  echo "the utility did not talk to the card; its output:" >&2
  cat "$demo/utility.log" >&2
  exit 1
fi
kill -TERM "$utility_pid"
status=0
wait "$utility_pid" || status=$?
utility_pid=""
echo "== VireoUtility ended on SIGTERM with exit status $status"
echo "== vireomng.ini written by VireoMng:"
cat "$demo/bin/vireomng.ini"
echo "== settings written by the utility's first start ($XDG_CONFIG_HOME/vireo/registry.ini):"
cat "$XDG_CONFIG_HOME/vireo/registry.ini"
echo "== the carrier profile in the phonebook ($XDG_CONFIG_HOME/vireo/phonebook.ini):"
cat "$XDG_CONFIG_HOME/vireo/phonebook.ini"
echo "== autostart entry:"
cat "$XDG_CONFIG_HOME/autostart/vireo-utility.desktop"
echo "== data folders:"
find "$XDG_DATA_HOME" -type d
echo "== the card's side of the last signal poll:"
grep -E '^diag' "$demo/cardsim.log" | tail -n 5
