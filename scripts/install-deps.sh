#!/usr/bin/env bash
# Installs the Debian 12 packages Corvane needs.
#   scripts/install-deps.sh           what building and running the program needs
#   scripts/install-deps.sh --tests   that, and what the test suite and benchmarks need
# The fuzzing tools come with scripts/fuzz.sh, the packaging tools with scripts/package-deb.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
# Building and running the program.
run_packages=(
  build-essential cmake pkg-config
  libusb-1.0-0-dev libhidapi-dev libudev-dev libsystemd-dev
  qt6-base-dev libxcb1-dev fonts-dejavu-core
)
# The test suite (with the kernel lab), the benchmarks and their reference tools.
test_packages=(
  ccache
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  umockdev libumockdev-dev srecord binutils gputils time strace
  nlohmann-json3-dev bash-completion zsh man-db
  xvfb xauth xdotool imagemagick
  qemu-system-x86 busybox-static cpio kmod udev
  python3-dbusmock dbus libglib2.0-bin
)
case "${1:-}" in
  "") scripts/install-packages.sh "${run_packages[@]}" ;;
  --tests) scripts/install-packages.sh "${run_packages[@]}" "${test_packages[@]}" ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac
