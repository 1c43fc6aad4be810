#!/usr/bin/env bash
# Installs what is needed, builds, and starts the programs from a fresh
# directory with an isolated settings home, so every run is a first start.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target VireoUtility VireoKup VireoMng vireo-cardsim

demo=$(mktemp -d /tmp/vireo-demo.XXXXXX)
trap 'rm -rf "$demo"' EXIT
mkdir -p "$demo/bin" "$demo/home" "$demo/run" "$demo/devmap"
chmod 700 "$demo/run"
cp build/utility/app/VireoUtility build/kup/VireoKup build/mng/VireoMng "$demo/bin/"
export HOME="$demo/home" XDG_CONFIG_HOME="$demo/home/.config" XDG_DATA_HOME="$demo/home/.local/share"
export XDG_RUNTIME_DIR="$demo/run" VIREO_DEVICE_MAP="$demo/devmap"

echo "== programs in $demo/bin, settings under $demo/home"
"$demo/bin/VireoUtility"
"$demo/bin/VireoKup"
"$demo/bin/VireoMng" "$(id -un)"
echo "== vireomng.ini after VireoMng:"
cat "$demo/bin/vireomng.ini"
echo "== settings written by the utility's first start:"
cat "$XDG_CONFIG_HOME/vireo/registry.ini"
echo "== autostart entry:"
cat "$XDG_CONFIG_HOME/autostart/vireo-utility.desktop"
echo "== data folders:"
find "$XDG_DATA_HOME" -type d
