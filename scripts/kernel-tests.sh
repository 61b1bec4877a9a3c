#!/usr/bin/env bash
# The kernel lab: runs Corvane's Linux bus against a real kernel's USB and HID stack. Boots
# Debian's own kernel under QEMU (one CPU, software emulation; KVM with LAB_ACCEL=kvm) with a
# small busybox initramfs, shares this machine's file system read-only over 9p,
# and runs tests/kernel/guest-cases.sh in the guest, where fake boards (build/corvane-fakeboard,
# the simulated boards served through uhid, USB/IP and USB gadgets) stand in for real ones. The
# checkout may lie anywhere, /tmp included: the guest mounts the folders the cases need over
# its own fresh /tmp and /run.
#
#   scripts/kernel-tests.sh              every case
#   scripts/kernel-tests.sh CASE...      the named cases (see tests/kernel/guest-cases.sh)
#   scripts/kernel-tests.sh short        the short set that CI runs
#   scripts/kernel-tests.sh --list       the case names
#   scripts/kernel-tests.sh --setup ...  installs the lab's Debian packages first
#
# Exit status: 0 all cases passed, 1 a case failed, 77 the lab cannot run here (QEMU, busybox,
# cpio or the kernel package missing; the reason is printed). Needs a build (scripts/build.sh).
# LAB_ACCEL=kvm uses KVM where /dev/kvm may be opened; LAB_TIMEOUT (seconds) bounds the run.
# The kernel package is fetched once with `apt-get download` into $LAB_DIR (default
# build/kernel-lab) and unpacked there; nothing is installed on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=$(cd "${BUILD_DIR:-build}" 2>/dev/null && pwd) || {
  echo "kernel lab: no build in ${BUILD_DIR:-build}; run scripts/build.sh first" >&2
  exit 77
}
LAB_DIR=${LAB_DIR:-$BUILD_DIR/kernel-lab}
GUEST_MEMORY=${GUEST_MEMORY:-512}
LAB_TIMEOUT=${LAB_TIMEOUT:-1800}

if [ "${1:-}" = "--list" ]; then
  exec bash tests/kernel/guest-cases.sh --list
fi
if [ "${1:-}" = "--setup" ]; then
  shift
  scripts/install-packages.sh qemu-system-x86 busybox-static cpio kmod udev
fi

unavailable() {
  echo "kernel lab: cannot run: $*" >&2
  exit 77
}

for tool in qemu-system-x86_64:qemu-system-x86 cpio:cpio depmod:kmod modprobe:kmod \
            dpkg-deb:dpkg; do
  command -v "${tool%%:*}" >/dev/null || unavailable "${tool%%:*} is missing (Debian package ${tool##*:})"
done
BUSYBOX=/bin/busybox
if ! dpkg-query -W -f='${Status}' busybox-static 2>/dev/null | grep -q "install ok installed"; then
  unavailable "the static busybox is missing (Debian package busybox-static)"
fi
[ -x /lib/systemd/systemd-udevd ] || unavailable "systemd-udevd is missing (Debian package udev)"
# LAB_CORVANE: the program under test, when not the build's own (such as an older build).
CORVANE=$(realpath "${LAB_CORVANE:-$BUILD_DIR/corvane}")
[ -x "$CORVANE" ] && [ -x "$BUILD_DIR/corvane-fakeboard" ] ||
  unavailable "$CORVANE or $BUILD_DIR/corvane-fakeboard is missing; run scripts/build.sh"
# The guest's /tmp/lab is the work folder: a checkout or build inside a host folder of that name
# would be hidden by it.
for needed in "$ROOT" "$BUILD_DIR" "$CORVANE"; do
  case "$needed" in
    /tmp/lab|/tmp/lab/*) unavailable "$needed lies under /tmp/lab, where the guest keeps its work folder" ;;
  esac
done

# --- the kernel: the image linux-image-amd64 depends on, unpacked in the lab folder ---
mkdir -p "$LAB_DIR"
KERNEL_PACKAGE=$(apt-cache depends linux-image-amd64 2>/dev/null |
                 awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
[ -n "$KERNEL_PACKAGE" ] || unavailable "apt does not know linux-image-amd64 (run apt-get update)"
VERSION=${KERNEL_PACKAGE#linux-image-}
KROOT=$LAB_DIR/$KERNEL_PACKAGE
if ! [ -f "$KROOT/boot/vmlinuz-$VERSION" ]; then
  mkdir -p "$LAB_DIR/download"
  (cd "$LAB_DIR/download" && apt-get download -q "$KERNEL_PACKAGE" >/dev/null 2>&1) ||
    unavailable "the kernel package $KERNEL_PACKAGE could not be downloaded (apt-get download)"
  rm -rf "$KROOT.part" && mkdir -p "$KROOT.part"
  dpkg-deb -x "$LAB_DIR"/download/"${KERNEL_PACKAGE}"_*.deb "$KROOT.part"
  depmod -b "$KROOT.part" "$VERSION"
  mv "$KROOT.part" "$KROOT"
  rm -f "$LAB_DIR"/download/"${KERNEL_PACKAGE}"_*.deb
fi

# --- the initramfs: busybox, the modules in load order, the init script ---
MODULES=(virtio_pci 9pnet_virtio 9p hid hid-generic usbhid uhid vhci-hcd dummy_hcd cdc-acm
         libcomposite usb_f_hid usb_f_acm usb_f_fs)
INITRD=$LAB_DIR/initrd-$VERSION.cpio.gz
if ! [ -f "$INITRD" ] || [ tests/kernel/guest-init.sh -nt "$INITRD" ]; then
  STAGE=$LAB_DIR/initrd-stage
  rm -rf "$STAGE" && mkdir -p "$STAGE"/{bin,dev,proc,sys,host,modules}
  cp "$BUSYBOX" "$STAGE/bin/busybox"
  cp tests/kernel/guest-init.sh "$STAGE/init" && chmod 755 "$STAGE/init"
  : > "$STAGE/modules/order"
  for module in "${MODULES[@]}"; do
    modprobe -d "$KROOT" -S "$VERSION" --show-depends "$module" | awk '$1 == "insmod" { print $2 }'
  done | awk '!seen[$0]++' | while read -r ko; do
    cp "$ko" "$STAGE/modules/"
    basename "$ko" >> "$STAGE/modules/order"
  done
  (cd "$STAGE" && find . | cpio -o -H newc --quiet | gzip -1) > "$INITRD.part"
  mv "$INITRD.part" "$INITRD"
fi

# --- boot, run the cases, collect the result ---
CONSOLE=$LAB_DIR/console.log
# What the cases leave (outputs, wire traces, memories) is written to $LAB_DIR/work.
rm -rf "$LAB_DIR/work" && mkdir -p "$LAB_DIR/work"
CASES="${*:-all}"
# Software emulation unless LAB_ACCEL=kvm asks for KVM (used when this user may open /dev/kvm;
# QEMU falls back to software emulation when KVM does not start). The cases see the same kernel
# and devices either way. KVM is not the default: where /dev/kvm is itself emulated (a machine
# inside a sandbox) the guest may not boot at all.
ACCEL=(-accel tcg)
accel_name=tcg
if [ "${LAB_ACCEL:-tcg}" = kvm ] && [ -r /dev/kvm ] && [ -w /dev/kvm ]; then
  ACCEL=(-accel kvm -accel tcg -cpu max)
  accel_name="kvm, else tcg"
fi
echo "kernel lab: testing $CORVANE"
echo "kernel lab: booting $KERNEL_PACKAGE under QEMU ($accel_name, 1 CPU, ${GUEST_MEMORY} MiB); log in $CONSOLE"
set +e
timeout --foreground -k 10 "$LAB_TIMEOUT" qemu-system-x86_64 \
  "${ACCEL[@]}" -smp 1 -m "$GUEST_MEMORY" -nographic -no-reboot -nodefaults \
  -serial stdio -display none \
  -kernel "$KROOT/boot/vmlinuz-$VERSION" -initrd "$INITRD" \
  -fsdev local,id=hostfs,path=/,security_model=none,readonly=on,multidevs=remap \
  -device virtio-9p-pci,fsdev=hostfs,mount_tag=hostfs \
  -fsdev local,id=workfs,path="$LAB_DIR/work",security_model=none \
  -device virtio-9p-pci,fsdev=workfs,mount_tag=workfs \
  -append "console=ttyS0 quiet panic=-1 no_timer_check lab.repo=$ROOT lab.build=$BUILD_DIR lab.corvane=$CORVANE lab.cases=${CASES// /,}" \
  < /dev/null 2>&1 | sed -u 's/\r$//' | tee "$CONSOLE" | grep --line-buffered -oE '(CASE|LAB) .*'
qemu_status=${PIPESTATUS[0]}
set -e
result=$(awk '$1 == "LAB" && $2 == "RESULT" { print $3 }' "$CONSOLE" | tail -n 1)
if [ -z "$result" ]; then
  echo "kernel lab: the guest gave no result (QEMU status $qemu_status); see $CONSOLE" >&2
  tail -n 30 "$CONSOLE" >&2
  exit 1
fi
exit "$result"
