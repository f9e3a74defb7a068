#!/usr/bin/env bash
# Builds the USB test's guest into a folder: the kernel Debian installed in
# /boot, and an initramfs of busybox-static, the modules of the xHCI bus, the
# FTDI driver and the virtio console (each with the modules it needs, in the
# order to load them), udev with Debian's rules for the serial ports, the
# programs given, the shared libraries they need, this folder's init and the
# files given for /data.
# Usage: build-guest.sh OUT_DIR PROGRAM... -- DATA_FILE...
# Writes OUT_DIR/vmlinuz and OUT_DIR/initramfs.gz.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
shift
programs=() data=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do programs+=("$1"); shift; done
[ $# -gt 0 ] && shift
data=("$@")

# The newest kernel that has its modules installed.
version=$(ls /lib/modules | sort -V | while read -r v; do [ -f "/boot/vmlinuz-$v" ] && echo "$v"; done | tail -1)
[ -n "$version" ] || { echo "build-guest: no kernel in /boot with modules in /lib/modules" >&2; exit 1; }
modules=/lib/modules/$version

root=$out/root
rm -rf "$root"
mkdir -p "$root"/{bin,sbin,dev,proc,sys,tmp,run,data,etc,var,lib/modules} "$root/usr/lib/udev/rules.d"
# As on Debian: the lock files (LCK..ttyUSB0) in /run/lock.
ln -s ../run/lock "$root/var/lock"
cp /boot/vmlinuz-"$version" "$out/vmlinuz"
cp /bin/busybox "$root/bin/busybox"
for applet in $("$root/bin/busybox" --list); do
  [ "$applet" = busybox ] || ln -s busybox "$root/bin/$applet"
done

# Modules in load order: each one's dependencies (modules.dep lists them
# with the deepest last) before it, each once; compressed ones unpacked.
load_order=()
add_module() {
  local name=$1 line path
  line=$(grep -E "/${name//[-_]/[-_]}\.ko(\.xz|\.zst|\.gz)?:" "$modules/modules.dep") ||
    { echo "build-guest: no module $name in $modules" >&2; exit 1; }
  path=${line%%:*}
  local deps=(${line#*:})
  for ((i = ${#deps[@]} - 1; i >= 0; i--)); do add_path "${deps[i]}"; done
  add_path "$path"
}
add_path() {
  local path=$1 base
  base=$(basename "$path")
  base=${base%.xz}; base=${base%.zst}; base=${base%.gz}
  for loaded in "${load_order[@]}"; do [ "$loaded" = "$base" ] && return; done
  case $path in
    *.xz) xz -dc "$modules/$path" >"$root/lib/modules/$base" ;;
    *.zst) zstd -qdc "$modules/$path" >"$root/lib/modules/$base" ;;
    *.gz) gzip -dc "$modules/$path" >"$root/lib/modules/$base" ;;
    *) cp "$modules/$path" "$root/lib/modules/$base" ;;
  esac
  load_order+=("$base")
}
for name in virtio_pci virtio_console; do add_module "$name"; done
printf '%s\n' "${load_order[@]}" >"$root/lib/modules/console.order"
load_order_console=${#load_order[@]}
for name in xhci-pci ftdi_sio; do add_module "$name"; done
printf '%s\n' "${load_order[@]:load_order_console}" >"$root/lib/modules/usb.order"

# Programs and the shared libraries ldd names, at the paths it names.
copy_with_libraries() {
  local program=$1 target=$2
  mkdir -p "$root$(dirname "$target")"
  cp -L "$program" "$root$target"
  ldd "$program" | grep -oE '/[^ ]+' | while read -r library; do
    [ -e "$root$library" ] && continue
    mkdir -p "$root$(dirname "$library")"
    cp -L "$library" "$root$library"
  done
}
for program in "${programs[@]}"; do copy_with_libraries "$program" "/bin/$(basename "$program")"; done

# udev, where the system has it: the daemon, udevadm and the rules that make
# the /dev/serial names.
udevd=/lib/systemd/systemd-udevd
if [ -x "$udevd" ] && command -v udevadm >/dev/null; then
  copy_with_libraries "$udevd" /sbin/systemd-udevd
  copy_with_libraries "$(command -v udevadm)" /sbin/udevadm
  for rules in 50-udev-default.rules 60-serial.rules; do
    [ -f "/usr/lib/udev/rules.d/$rules" ] && cp "/usr/lib/udev/rules.d/$rules" "$root/usr/lib/udev/rules.d/"
  done
fi
printf 'root:x:0:0:root:/:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\ndialout:x:20:\ntty:x:5:\n' >"$root/etc/group"

cp "$here/init" "$root/init"
cp "$here/agent.sh" "$root/bin/agent.sh"
chmod +x "$root/init" "$root/bin/agent.sh"
for file in "${data[@]}"; do cp "$file" "$root/data/"; done

(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$out/initramfs.gz"
echo "$version" >"$out/kernel-version"
