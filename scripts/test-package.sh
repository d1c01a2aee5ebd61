#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 root made with debootstrap (the root
# needs only Debian's package mirror, $DZ_MIRROR) and checks there that `digitizer` runs
# from PATH under Xvfb and that a digitizer:// link opened with xdg-open reaches the
# question about the server. Runs as root; leaves nothing behind.
# Usage: scripts/test-package.sh [package.deb]  (default: build it with scripts/package.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
MIRROR=${DZ_MIRROR:-http://deb.debian.org/debian}
deb=${1:-$(bash scripts/package.sh | tail -n 1)}
[ -f "$deb" ] || { echo "no package: $deb" >&2; exit 1; }

root=$(mktemp -d /var/tmp/digitizer-root.XXXXXX)
chmod 755 "$root" # the root of the system the operator sees
cleanup() {
  for m in proc dev/pts dev; do
    mountpoint -q "$root/$m" && umount -l "$root/$m"
  done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT

echo "test-package: making a Debian 12 root in $root"
debootstrap --variant=minbase bookworm "$root" "$MIRROR" >/dev/null
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
cp "$deb" "$root/tmp/"
export DEBIAN_FRONTEND=noninteractive
chroot "$root" apt-get update -qq
echo "test-package: apt-get install ./$(basename "$deb")"
chroot "$root" apt-get install -y -qq "./tmp/$(basename "$deb")" >/dev/null
# What the check needs beside the package: a display, a way to list its windows, the
# desktop's link opener and the mime cache that maps the scheme to the desktop entry.
chroot "$root" apt-get install -y -qq --no-install-recommends xvfb x11-utils xdg-utils desktop-file-utils >/dev/null

cat >"$root/tmp/check.sh" <<'CHECK'
set -euo pipefail
export DISPLAY=:57 LANG=C.UTF-8
command -v digitizer >/dev/null || { echo "digitizer is not on PATH"; exit 1; }
grep -q 'x-scheme-handler/digitizer=org.digitizer.Digitizer.desktop' /usr/share/applications/mimeinfo.cache \
  || { echo "the scheme is not registered"; exit 1; }
Xvfb :57 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
pids=()
stop() { for p in "${pids[@]}" "$xvfb"; do kill "$p" 2>/dev/null || true; done; }
trap stop EXIT
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.2; done
# Waits up to 20 s for a window of the program whose title is $1 (Qt's hidden helper
# windows carry the title "digitizer" too, but no window class).
window() {
  for _ in $(seq 100); do
    xwininfo -root -tree 2>/dev/null | grep -qE "0x[0-9a-f]+ \"$1\": \(\"digitizer\"" && return 0
    sleep 0.2
  done
  echo "no window \"$1\"; windows:"; xwininfo -root -tree | grep '"' || true
  return 1
}
digitizer -host http://127.0.0.1:1/ -docId 1 >/tmp/cmdline.log 2>&1 &
pids+=($!)
window "数字化处理中心"
xdg-open 'digitizer://open?host=http%3A%2F%2Fweb.example%3A8080%2F&docId=2&id=s' >/tmp/link.log 2>&1 &
pids+=($!)
# The question's box carries the program's title ("digitizer"); no document window opens for the link.
window "digitizer"
[ "$(xwininfo -root -tree | grep -cE '0x[0-9a-f]+ "数字化处理中心": \("digitizer"')" = 1 ] || { echo "a window opened before the answer"; exit 1; }
echo "test-package: digitizer ran from PATH; the link reached the question"
CHECK
# As an operator, whose installed program's folder is not writable.
chroot "$root" useradd -m clerk
chroot "$root" setpriv --reuid=clerk --regid=clerk --init-groups env -i HOME=/home/clerk \
  PATH=/usr/local/bin:/usr/bin:/bin bash /tmp/check.sh
