#!/usr/bin/env bash
# ThreadSanitizer stage of the test command: builds, with clang and
# -fsanitize=thread, only the test programs that run threads of their own
# (target thread_tests: the serial readers and the card channel, the device
# watcher, the modem dial and the connection registry, the message loop test
# doubles, the dialler and the card simulator) and runs their tests (CTest
# label "threads"). Qt-using programs stay out: Qt is not built with
# ThreadSanitizer, so its own locking would be reported as races.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

start=$(date +%s)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIREO_WERROR=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DVIREO_TSAN=ON -DVIREO_SANITIZE=OFF -DVIREO_FUZZ=OFF \
  -DVIREO_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-tsan -j "$jobs" --target thread_tests
# halt_on_error: a race fails the test that shows it. second_deadlock_stack
# names both lock orders of a reported inversion.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4"
# This clang's ThreadSanitizer cannot place its shadow memory when the kernel
# randomises mappings with more than 28 bits; the tests then run with the
# randomisation off, where the kernel lets a process ask for that.
run=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ] &&
  setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi
(cd build-tsan && "${run[@]}" ctest --output-on-failure -j "$jobs" -L threads --timeout 300)
echo "tsan: $(($(date +%s) - start)) s"
