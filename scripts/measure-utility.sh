#!/usr/bin/env bash
# Whole-program figures of VireoUtility against the simulated card, offscreen:
#  - start-up: from starting the program to its window being shown and to
#    its first paint (the median of several runs, after one first start that
#    runs VireoMng and creates the carrier profile);
#  - idling: CPU time and resident memory over a stretch of idling with the
#    card present (the card is polled every second), twice: with the window
#    shown, and with it closed into the notification area (as it mostly runs).
#
# Usage: bash scripts/measure-utility.sh [BUILD_DIR [IDLE_SECONDS [RUNS]]]
# (defaults: build, 60, 5). The programs must be built in BUILD_DIR.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build=${1:-build}
idle=${2:-60}
runs=${3:-5}

work=$(mktemp -d /tmp/vireo-measure.XXXXXX)
utility_pid=""
sim_pid=""
cleanup() {
  trap - EXIT INT TERM
  [ -n "$utility_pid" ] && kill -TERM "$utility_pid" 2>/dev/null && wait "$utility_pid" 2>/dev/null
  if [ -n "$sim_pid" ]; then
    echo quit >&3 2>/dev/null || kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$work/bin" "$work/home" "$work/run" "$work/devmap"
chmod 700 "$work/run"
cp "$build/utility/app/VireoUtility" "$build/mng/VireoMng" "$work/bin/"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/run" VIREO_DEVICE_MAP="$work/devmap"
export QT_QPA_PLATFORM=offscreen VIREO_TRAY=0 VIREO_REPORT_STARTUP=1

mkfifo "$work/cardsim.in"
"$build/tools/cardsim/vireo-cardsim" "$work/devmap" <"$work/cardsim.in" >"$work/cardsim.log" 2>&1 &
sim_pid=$!
exec 3>"$work/cardsim.in"
for ((i = 0; i < 100; i++)); do [ -e "$work/devmap/vireodiag0" ] && break; sleep 0.1; done

now_ms() { date +%s%3N; }

# Starts the utility; sets utility_pid and start_ms.
start_utility() {
  : >"$work/utility.log"
  start_ms=$(now_ms)
  "$work/bin/VireoUtility" 2>"$work/utility.log" &
  utility_pid=$!
}
# Waits (at most 30 s) for the report line $1; prints its time.
report_time() {
  for ((i = 0; i < 300; i++)); do
    local line
    line=$(grep "^vireo-startup: $1 " "$work/utility.log" || true)
    if [ -n "$line" ]; then
      echo "${line##* }"
      return 0
    fi
    sleep 0.1
  done
  echo "no '$1' report from the utility" >&2
  return 1
}
stop_utility() {
  kill -TERM "$utility_pid"
  wait "$utility_pid" || true
  utility_pid=""
}
median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

echo "== start-up (offscreen; the show handler starts the card timers with a 1 s pause before the first paint)"
start_utility
shown=$(report_time shown)
painted=$(report_time painted)
echo "first start (VireoMng runs, the carrier profile is made): shown $((shown - start_ms)) ms, painted $((painted - start_ms)) ms"
stop_utility
: >"$work/shown.txt"
: >"$work/painted.txt"
for ((r = 1; r <= runs; r++)); do
  start_utility
  shown=$(report_time shown)
  painted=$(report_time painted)
  echo "$((shown - start_ms))" >>"$work/shown.txt"
  echo "$((painted - start_ms))" >>"$work/painted.txt"
  stop_utility
done
echo "later starts ($runs runs): shown $(paste -sd' ' "$work/shown.txt") ms -> median $(median <"$work/shown.txt") ms"
echo "                      painted $(paste -sd' ' "$work/painted.txt") ms -> median $(median <"$work/painted.txt") ms"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
kib() { awk -v k="$2" '$1 == k":" {print $2}' "/proc/$1/status"; }
hz=$(getconf CLK_TCK)
# idle_run LABEL REPORT_MODE TRAY: one stretch of idling, the window as told.
idle_run() {
  echo "== idling for $idle s with the simulated card present, window $1"
  VIREO_REPORT_STARTUP=$2 VIREO_TRAY=$3 start_utility
  report_time painted >/dev/null
  sleep 5  # let start-up settle before measuring
  local u0 s0 t0 u1 s1 t1 p0 p1
  p0=$(grep -c '^diag < AT@HYBRRSSI' "$work/cardsim.log" || true)
  u0=$(cpu_ticks "$utility_pid")
  s0=$(cpu_ticks "$sim_pid")
  t0=$(now_ms)
  # perf, where it may watch the program, counts its CPU time to the
  # microsecond and its context switches; the clock ticks below are coarser.
  if perf stat -x, -e task-clock,context-switches -o "$work/perf.txt" \
    -p "$utility_pid" -- sleep "$idle" 2>/dev/null && grep -q '^[0-9]' "$work/perf.txt"; then
    awk -F, -v s="$idle" -v label="$1" '
      $3 == "task-clock" {printf "VireoUtility task clock (%s, perf): %.1f ms = %.3f %% of one core\n", label, $1, $1 / (10 * s)}
      $3 == "context-switches" {printf "context switches: %d = %.1f a second\n", $1, $1 / s}' "$work/perf.txt"
  else
    sleep "$idle"
  fi
  u1=$(cpu_ticks "$utility_pid")
  s1=$(cpu_ticks "$sim_pid")
  t1=$(now_ms)
  p1=$(grep -c '^diag < AT@HYBRRSSI' "$work/cardsim.log" || true)
  awk -v du=$((u1 - u0)) -v ds=$((s1 - s0)) -v hz="$hz" -v ms=$((t1 - t0)) -v label="$1" 'BEGIN {
    printf "VireoUtility CPU (%s): %.2f s in %.1f s = %.2f %% of one core\n", label, du / hz, ms / 1000, 100 * du / hz / (ms / 1000)
    printf "vireo-cardsim CPU: %.2f s = %.2f %% of one core\n", ds / hz, 100 * ds / hz / (ms / 1000)
  }'
  echo "VireoUtility memory: resident $(kib "$utility_pid" VmRSS) KiB, peak resident $(kib "$utility_pid" VmHWM) KiB, threads $(kib "$utility_pid" Threads)"
  echo "signal polls answered by the card meanwhile: $((p1 - p0))"
  stop_utility
}
idle_run shown 1 0
idle_run hidden hidden 1
