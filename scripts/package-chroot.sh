#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 (a minimal debootstrap
# chroot, made in a temporary directory and removed afterwards) the way a
# user does, with apt, and tries it there: two users of the group dip and
# one outside it start the utility offscreen; then removal, purge, and an
# install over a list an earlier version kept in /usr/bin. Not part of the
# test command: it needs root, debootstrap and the network (about five
# minutes and 400 MB of temporary space).
#
#   sudo bash scripts/package-chroot.sh [PACKAGE.deb]   (default: build/vireo_*.deb)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
deb=${1:-$(ls "$top"/build/vireo_*.deb 2>/dev/null | head -n 1)}
[ -f "$deb" ] || { echo "no package: build it with (cd build && cpack -G DEB)" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "needs root (debootstrap, chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "needs debootstrap (apt install debootstrap)" >&2; exit 1; }

work=$(mktemp -d /tmp/vireo-chroot.XXXXXX)
root="$work/root"
cleanup() {
  mountpoint -q "$root/proc" 2>/dev/null && umount "$root/proc"
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

echo "== debootstrap bookworm (minbase) into $root"
timeout 900 debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian \
  >"$work/debootstrap.log" 2>&1 || { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/vireo.deb"
mount -t proc proc "$root/proc"

in_root() { timeout 600 chroot "$root" /bin/sh -ec "$1"; }

echo "== apt install ./$(basename "$deb")"
in_root 'export DEBIAN_FRONTEND=noninteractive; apt-get update -qq;
  apt install -y -qq /tmp/vireo.deb >/tmp/install.log 2>&1 || { tail -n 30 /tmp/install.log; exit 1; }'
in_root 'test "$(stat -c "%a %U:%G" /var/lib/vireo)" = "2775 root:dip"'

echo "== first starts: alice and bob (group dip), carol (not)"
in_root 'useradd -m -G dip alice; useradd -m -G dip bob; useradd -m carol
  for u in alice bob carol; do
    su - "$u" -s /bin/sh -c "mkdir -p /tmp/run-\$USER /tmp/map-\$USER; chmod 700 /tmp/run-\$USER
      XDG_RUNTIME_DIR=/tmp/run-\$USER VIREO_DEVICE_MAP=/tmp/map-\$USER QT_QPA_PLATFORM=offscreen \
        VIREO_TRAY=0 timeout -s TERM 8 VireoUtility >/tmp/utility-\$USER.log 2>&1 || true
      grep -qx Exec=\\\"/usr/bin/VireoUtility\\\" ~/.config/autostart/vireo-utility.desktop"
  done
  grep -qx USER0=alice /var/lib/vireo/vireomng.ini
  grep -qx USER1=bob /var/lib/vireo/vireomng.ini
  ! grep -q =carol /var/lib/vireo/vireomng.ini'

echo "== remove keeps the list, purge removes it, an earlier list in /usr/bin is moved"
in_root 'export DEBIAN_FRONTEND=noninteractive
  apt-get remove -y -qq vireo >/dev/null 2>&1; grep -qx USER1=bob /var/lib/vireo/vireomng.ini
  apt-get purge -y -qq vireo >/dev/null 2>&1; test ! -e /var/lib/vireo
  printf "[BOOT]\nUSERNUM=1\nUSER0=earlier\n" >/usr/bin/vireomng.ini
  apt install -y -qq /tmp/vireo.deb >/dev/null 2>&1
  test ! -e /usr/bin/vireomng.ini; grep -qx USER0=earlier /var/lib/vireo/vireomng.ini'
echo "== the package installs and runs on a fresh Debian 12"
