#!/usr/bin/env bash
# Builds the Debian package with CPack into <build>/package/ and checks it: the desktop
# entry (desktop-file-validate), the AppStream metadata (appstreamcli) and the package
# (lintian, no errors). Prints the package's path as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${DZ_BUILD_DIR:-build}
DZ_BUILD_DIR=$BUILD_DIR bash scripts/build.sh -DDZ_WERROR=ON >/dev/null
out="$PWD/$BUILD_DIR/package"
rm -rf "$out"
(cd "$BUILD_DIR" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/digitizer_*.deb)
desktop-file-validate packaging/org.digitizer.Digitizer.desktop
appstreamcli validate --no-net --pedantic "$BUILD_DIR/packaging/org.digitizer.Digitizer.metainfo.xml" >&2
lintian --fail-on error "$deb" >&2
echo "$deb"
