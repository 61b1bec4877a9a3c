#!/bin/busybox sh
# /init of the kernel lab's initramfs: loads the USB and HID modules, mounts the host's file
# system (read-only, 9p) with a fresh /proc, /sys, /dev, /run and /tmp inside it, and runs the
# cases there (/tmp/lab is the host's lab work folder, where the cases leave their files). The
# checkout, the build and the program under test are mounted again over the fresh /tmp and /run
# where they lie in the host's, so that a checkout in /tmp works too. The result goes to the
# console as "LAB RESULT <status>"; then the guest powers off.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for module in $(cat /modules/order); do
  insmod "/modules/$module" || echo "LAB module $module did not load"
done
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose hostfs /host || {
  echo "LAB RESULT 1 (the host file system could not be mounted)"
  poweroff -f
}
repo=; build=; corvane=; cases=all
for word in $(cat /proc/cmdline); do
  case "$word" in
    lab.repo=*) repo=${word#lab.repo=} ;;
    lab.build=*) build=${word#lab.build=} ;;
    lab.corvane=*) corvane=${word#lab.corvane=} ;;
    lab.cases=*) cases=${word#lab.cases=} ;;
  esac
done
if dmesg | grep -q "Hypervisor detected: KVM"; then
  echo "LAB accelerator: kvm"
else
  echo "LAB accelerator: tcg"
fi
mount -t proc proc /host/proc
mount -t sysfs sys /host/sys
mount -t devtmpfs dev /host/dev
ln -s /proc/self/fd /host/dev/fd
mkdir -p /host/dev/pts
mount -t devpts -o ptmxmode=0666 devpts /host/dev/pts
# fresh_tmpfs DIR: an empty tmpfs over the host's DIR, with the folders the cases need from the
# host's DIR (the checkout, the build, the program's folder) mounted again at their places.
fresh_tmpfs() {
  local dir=$1 path
  mkdir -p "/hidden$dir"
  mount --bind "/host$dir" "/hidden$dir"
  mount -t tmpfs "${dir#/}" "/host$dir"
  for path in "$repo" "$build" "${corvane%/*}"; do
    case "$path" in
      "$dir"/*)
        mkdir -p "/host$path"
        mount --bind "/hidden$path" "/host$path" ||
          echo "LAB the host's $path could not be mounted in the guest"
        ;;
    esac
  done
}
fresh_tmpfs /run
fresh_tmpfs /tmp
mkdir -p /host/tmp/lab
mount -t 9p -o trans=virtio,version=9p2000.L workfs /host/tmp/lab
mount -t configfs configfs /host/sys/kernel/config
chroot /host /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp \
  /bin/bash "$repo/tests/kernel/guest-cases.sh" --build "$build" --corvane "$corvane" \
  $(echo "$cases" | tr , ' ')
echo "LAB RESULT $?"
poweroff -f
