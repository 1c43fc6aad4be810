#!/usr/bin/env bash
# Installs what is needed, checks the layers and the formatting, then:
# a normal build (gcc, warnings as errors) and its tests, the fault campaigns
# among them; the screen-reader check on a virtual display; the Debian
# package tried in a scratch root; the plain C++ logic libraries
# cross-compiled for arm64, which also shows that they need no Qt; a clang
# build with AddressSanitizer and UndefinedBehaviorSanitizer, which also
# builds the libFuzzer targets and runs each briefly; a ThreadSanitizer build
# of the test programs that run threads.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

echo "== layers"
python3 scripts/check-layers.py

echo "== formatting"
bash scripts/check-format.sh

echo "== normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIREO_WERROR=ON \
  "${launcher[@]}" >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")
bash scripts/a11y-check.sh build
echo "== package (Debian package, unpacked into a scratch root, first start there)"; bash scripts/package-test.sh build

echo "== logic libraries for arm64"
cmake -S . -B build-arm64 -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIREO_LOGIC_ONLY=ON \
  -DVIREO_WERROR=ON -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 \
  -DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++ "${launcher[@]}" >/dev/null
cmake --build build-arm64 -j "$jobs"

echo "== sanitizer build (clang, ASan+UBSan, fuzz targets)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVIREO_WERROR=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DVIREO_SANITIZE=ON -DVIREO_FUZZ=ON -DVIREO_BENCH=OFF \
  "${launcher[@]}" >/dev/null
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$top/scripts/lsan.supp:print_suppressions=0
(cd build-asan && ctest --output-on-failure -j "$jobs")

echo "== ThreadSanitizer build (clang, the test programs that run threads)"; bash scripts/tsan-test.sh
echo "== test command passed in $SECONDS s"
