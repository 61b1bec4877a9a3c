#!/bin/busybox sh
# /init of the kernel lab's initramfs: loads the USB and HID modules, mounts the host's file
# system (read-only, 9p) with a fresh /proc, /sys, /dev, /run and /tmp inside it, and runs the
# cases there (/tmp/lab is the host's lab work folder, where the cases leave their files). The
# result goes to the console as "LAB RESULT <status>"; then the guest powers off.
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
mount -t proc proc /host/proc
mount -t sysfs sys /host/sys
mount -t devtmpfs dev /host/dev
ln -s /proc/self/fd /host/dev/fd
mount -t tmpfs run /host/run
mount -t tmpfs tmp /host/tmp
mkdir /host/tmp/lab
mount -t 9p -o trans=virtio,version=9p2000.L workfs /host/tmp/lab
mount -t configfs configfs /host/sys/kernel/config
repo=; build=; corvane=; cases=all
for word in $(cat /proc/cmdline); do
  case "$word" in
    lab.repo=*) repo=${word#lab.repo=} ;;
    lab.build=*) build=${word#lab.build=} ;;
    lab.corvane=*) corvane=${word#lab.corvane=} ;;
    lab.cases=*) cases=${word#lab.cases=} ;;
  esac
done
chroot /host /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp \
  /bin/bash "$repo/tests/kernel/guest-cases.sh" --build "$build" --corvane "$corvane" \
  $(echo "$cases" | tr , ' ')
echo "LAB RESULT $?"
poweroff -f
