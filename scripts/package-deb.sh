#!/usr/bin/env bash
# Builds the Debian package of Corvane in ./build-deb (or $DEB_BUILD_DIR): the program only,
# stripped, installed under /usr; then lists the package and checks it with lintian.
#   scripts/package-deb.sh            -> build-deb/corvane_<version>-1_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/install-packages.sh dpkg-dev lintian
BUILD_DIR=${DEB_BUILD_DIR:-build-deb}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target corvane corvane_docs
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
deb=$(ls -t "$BUILD_DIR"/corvane_*.deb | head -n 1)
echo "== $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
dpkg-deb --contents "$deb"
echo "== lintian"
# Errors fail the script; warnings and notes are shown.
lintian --fail-on error "$deb"
echo "lintian: no errors"
