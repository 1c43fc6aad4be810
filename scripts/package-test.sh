#!/usr/bin/env bash
# The package stage of the test command: builds the Debian package from the
# normal build (build/), checks its control fields and its layout, unpacks it
# into a scratch root (dpkg -x; nothing is installed on this machine), runs
# its maintainer scripts against that root, and starts the unpacked
# VireoUtility there for a first start offscreen against the card simulator:
# the autostart entry must name the unpacked program and vireomng.ini must
# land in the scratch root's state directory. Then it asks apt whether a
# fresh Debian 12 could install the package.
#
#   bash scripts/package-test.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build=${1:-build}

fail() {
  echo "package-test: $*" >&2
  exit 1
}

tmp=$(mktemp -d /tmp/vireo-package.XXXXXX)
utility_pid=""
sim_pid=""
cleanup() {
  trap - EXIT INT TERM
  if [ -n "$utility_pid" ] && kill -0 "$utility_pid" 2>/dev/null; then
    kill -KILL "$utility_pid" 2>/dev/null || true
    wait "$utility_pid" 2>/dev/null || true
  fi
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  exec 3>&- 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# shellcheck source=wait-for.sh
source "$top/scripts/wait-for.sh"

# ---- Build the package --------------------------------------------------------
# The package installs under /usr; the programs are built knowing that.
cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX=/usr >"$tmp/build.log" 2>&1 &&
  cmake --build "$build" -j "$(nproc)" --target VireoUtility VireoKup VireoMng vireo-dial \
    vireo-cardsim vireo-icon-files vireo-man-pages >>"$tmp/build.log" 2>&1 || {
  cat "$tmp/build.log" >&2
  fail "building the programs failed"
}
rm -f "$build"/vireo_*.deb
(cd "$build" && timeout 300 cpack -G DEB >"$tmp/cpack.log" 2>&1) || {
  cat "$tmp/cpack.log" >&2
  fail "cpack failed"
}
debs=("$build"/vireo_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one vireo_*.deb in $build"
deb=${debs[0]}
echo "== package: $deb ($(stat -c %s "$deb") bytes)"

# ---- Control fields ---------------------------------------------------------------
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ "$(dpkg-deb -f "$deb" Package)" = vireo ] || fail "package name is not vireo"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
for p in libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 qt6-qpa-plugins fonts-ipafont-gothic; do
  grep -Eq "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends lacks $p: $depends"
done
grep -Eq "(^|, )ppp( |,|$)" <<<"$recommends" || fail "Recommends lacks ppp: $recommends"
grep -Eq "(^|, )ppp( |,|$)" <<<"$depends" && fail "ppp must be recommended, not required"
echo "== Depends: $depends"
echo "== Recommends: $recommends"

# ---- Layout -------------------------------------------------------------------------
root="$tmp/root"
dpkg -x "$deb" "$root"
for program in VireoUtility VireoKup VireoMng vireo-dial; do
  [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program missing"
done
# The card simulator only where the build asks for it.
if grep -q '^VIREO_INSTALL_CARDSIM:BOOL=ON$' "$build/CMakeCache.txt"; then
  [ -x "$root/usr/bin/vireo-cardsim" ] && [ -f "$root/usr/share/man/man1/vireo-cardsim.1.gz" ] ||
    fail "the card simulator or its manual page is missing"
else
  [ ! -e "$root/usr/bin/vireo-cardsim" ] || fail "the card simulator is in the package"
fi
[ ! -e "$root/var" ] || fail "the package ships /var (its postinst makes the state directory)"
[ -f "$root/usr/share/vireo/installed" ] || fail "the install marker is missing"
[ -f "$root/usr/lib/udev/rules.d/99-vireo-card.rules" ] || fail "the udev rule is missing"
[ -f "$root/usr/share/man/man1/vireo-dial.1.gz" ] || fail "the manual page of vireo-dial is missing"
desktop="$root/usr/share/applications/vireo-utility.desktop"
[ -f "$desktop" ] || fail "the desktop entry is missing"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
fi
grep -qx 'Exec=VireoUtility' "$desktop" || fail "the desktop entry does not start VireoUtility"
icon=$(sed -n 's/^Icon=//p' "$desktop")
# Every icon file is a PNG of its directory's size.
python3 - "$root/usr/share/icons/hicolor" "$icon" <<'EOF' || fail "icon files"
import pathlib, struct, sys
theme, icon = pathlib.Path(sys.argv[1]), sys.argv[2]
files = sorted(theme.glob("*/apps/*.png"))
assert files, "no icons"
for f in files:
    data = f.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f
    w, h = struct.unpack(">II", data[16:24])
    assert f.parent.parent.name == f"{w}x{h}", f"{f}: {w}x{h}"
sizes = {f.parent.parent.name for f in files if f.stem == icon}
for need in ("16x16", "32x32", "48x48", "256x256"):
    assert need in sizes, f"{icon} has no {need} icon"
EOF
if command -v groff >/dev/null; then
  for page in resources/man/*.1; do
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$page: $warnings"
  done
  zcat "$root/usr/share/man/man1/vireo-dial.1.gz" | cmp -s - resources/man/vireo-dial.1 ||
    fail "the packaged manual page differs from its source"
fi
echo "== layout checked in $root"

# A hand install (cmake --install into a staging DESTDIR) lays out the same
# files, and makes the state directory itself.
DESTDIR="$tmp/destdir" timeout 120 cmake --install "$build" >/dev/null
diff <(cd "$root" && find usr | sort) <(cd "$tmp/destdir" && find usr | sort) ||
  fail "cmake --install and the package lay out different files"
[ -d "$tmp/destdir/var/lib/vireo" ] || fail "cmake --install made no state directory"
rm -rf "$tmp/destdir"

# ---- Maintainer scripts, run against the scratch root -----------------------------
dpkg-deb -e "$deb" "$tmp/control"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(fakeroot)
state="$root/var/lib/vireo"
# An earlier install kept the list beside the programs: the postinst moves it.
printf '[BOOT]\nUSERNUM=1\nUSER0=earlier-user\n' >"$root/usr/bin/vireomng.ini"
DPKG_ROOT="$root" timeout 60 "${as_root[@]}" sh "$tmp/control/postinst" configure ||
  fail "postinst failed"
[ -d "$state" ] || fail "postinst made no state directory"
[ "$(stat -c %a "$state")" = 2775 ] || fail "state directory mode $(stat -c %a "$state")"
if [ "$(id -u)" -eq 0 ]; then
  [ "$(stat -c %U:%G "$state")" = root:dip ] || fail "state directory owner $(stat -c %U:%G "$state")"
fi
[ ! -e "$root/usr/bin/vireomng.ini" ] || fail "the earlier list stayed beside the programs"
grep -qx 'USER0=earlier-user' "$state/vireomng.ini" || fail "the earlier list was not moved"
# Configured again (an upgrade): a list in the new place is never overwritten.
printf '[BOOT]\nUSERNUM=1\nUSER0=stale\n' >"$root/usr/bin/vireomng.ini"
DPKG_ROOT="$root" timeout 60 "${as_root[@]}" sh "$tmp/control/postinst" configure ||
  fail "postinst failed on upgrade"
grep -qx 'USER0=earlier-user' "$state/vireomng.ini" || fail "the upgrade overwrote the list"
rm -f "$root/usr/bin/vireomng.ini"
echo "== postinst: state directory $(stat -c '%a %U:%G' "$state"), earlier list moved"

# ---- First start of the unpacked utility ----------------------------------------
mkdir -p "$tmp/home" "$tmp/run" "$tmp/devmap"
chmod 700 "$tmp/run"
mkfifo "$tmp/cardsim.in"
"$build/tools/cardsim/vireo-cardsim" "$tmp/devmap" <"$tmp/cardsim.in" >"$tmp/cardsim.log" 2>&1 &
sim_pid=$!
exec 3>"$tmp/cardsim.in"
wait_for 10 test -e "$tmp/devmap/vireodiag0" || fail "the card simulator did not start"

user=$(id -un)
autostart="$tmp/home/.config/autostart/vireo-utility.desktop"
env -i PATH="$PATH" HOME="$tmp/home" USER="$user" LANG=C.UTF-8 \
  XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share" \
  XDG_CACHE_HOME="$tmp/home/.cache" XDG_RUNTIME_DIR="$tmp/run" \
  VIREO_DEVICE_MAP="$tmp/devmap" QT_QPA_PLATFORM=offscreen VIREO_TRAY=0 \
  "$root/usr/bin/VireoUtility" >"$tmp/utility.log" 2>&1 &
utility_pid=$!
first_start_done() {
  grep -q "^USER[0-9]*=$user\$" "$state/vireomng.ini" 2>/dev/null && [ -f "$autostart" ] &&
    grep -q '^diag > 3,0,1' "$tmp/cardsim.log"
}
if ! wait_for 60 first_start_done; then
  cat "$tmp/utility.log" >&2
  fail "the first start did not record $user and its autostart entry"
fi
# SIGTERM ends it the orderly way, with status 0.
kill -TERM "$utility_pid"
wait_for 20 eval '! kill -0 "$utility_pid" 2>/dev/null' || fail "VireoUtility did not end on SIGTERM"
status=0
wait "$utility_pid" || status=$?
utility_pid=""
[ "$status" -eq 0 ] || { cat "$tmp/utility.log" >&2; fail "VireoUtility ended with status $status"; }
exec_line=$(grep '^Exec=' "$autostart")
[ "$exec_line" = "Exec=\"$root/usr/bin/VireoUtility\"" ] ||
  [ "$exec_line" = "Exec=$root/usr/bin/VireoUtility" ] ||
  fail "the autostart entry does not start the unpacked program: $exec_line"
grep -qx 'USER0=earlier-user' "$state/vireomng.ini" || fail "the first start lost the earlier list"
[ ! -e "$root/usr/bin/vireomng.ini" ] || fail "a list was written beside the installed programs"
echo "quit" >&3
wait "$sim_pid" 2>/dev/null || true
sim_pid=""
echo "== first start: $exec_line; $state/vireomng.ini names $user"

# ---- Removal -----------------------------------------------------------------------
DPKG_ROOT="$root" timeout 60 "${as_root[@]}" sh "$tmp/control/postrm" remove || fail "postrm remove"
[ -f "$state/vireomng.ini" ] || fail "removing the package lost the list"
DPKG_ROOT="$root" timeout 60 "${as_root[@]}" sh "$tmp/control/postrm" purge || fail "postrm purge"
[ ! -e "$state" ] || fail "purging left the state directory"
echo "== postrm: remove keeps the list, purge removes it"

# ---- Would a fresh Debian 12 install it? ---------------------------------------------
# apt resolves the package's dependencies as for a machine with nothing
# installed (an empty package status), from this machine's package lists.
if compgen -G "/var/lib/apt/lists/*_Packages*" >/dev/null; then
  : >"$tmp/empty-status"
  timeout 120 apt-get install --simulate -o Dir::State::status="$tmp/empty-status" \
    "$(realpath "$deb")" >"$tmp/apt.log" 2>&1 || {
    cat "$tmp/apt.log" >&2
    fail "apt cannot install the package on a fresh system"
  }
  grep -q '^Inst vireo ' "$tmp/apt.log" || fail "apt would not install vireo"
  echo "== apt install --simulate on an empty system: $(grep -c '^Inst ' "$tmp/apt.log") packages"
else
  echo "== no apt package lists here: the fresh-system install was not simulated"
fi
echo "== package stage passed"
