#!/usr/bin/env bash
# The command line on a real USB-serial driver: a small Linux guest under
# QEMU, booted from Debian's kernel, whose emulated FTDI adapter (ftdi_sio,
# /dev/ttyUSB0) leads to the simulated device on this machine. The scenarios
# run in the guest through its console and pull and plug the adapter through
# QEMU's monitor; each is checked by the tool's output and exit status there,
# by the driver's state (sysfs, the port's settings), by the USB requests
# QEMU recorded, and at the end by what the device received.
# Usage: scripts/test-usb.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
root=$PWD

# --- What the build and the run need from Debian ---------------------------
packages=(cmake ninja-build g++ nlohmann-json3-dev pkg-config libssl-dev uuid-dev libudev-dev libpq-dev qemu-system-x86
          linux-image-amd64 busybox-static udev cpio socat python3)
install_missing "${packages[@]}"

# --- The Linux programs, from the Linux build when there is one --------------
build_linux_tools build-usb/linux
tools=$root/$linux_build/tools

# --- The package, the guest, the simulated device ------------------------------
mkdir -p build-usb
work=$(mktemp -d "$root/build-usb/run.XXXXXX")
device_pid="" qemu_pid="" reader_pid=""
cleanup() {
  for pid in $reader_pid $qemu_pid $device_pid; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ "$failed" -eq 0 ] && rm -rf "$work"
}
trap cleanup EXIT

# A package of every part, small enough for a few downloads at the line's
# speed, with parts of our own to compare with (check_received in
# scripts/lib.sh says how the device takes each part).
parts=$work/parts received=$work/received
mkdir -p "$parts" "$received"
head -c 30000 /dev/urandom >"$parts/ui.img"
head -c 15000 /dev/urandom >"$parts/rd.img"
head -c 10000 /dev/urandom >"$parts/gps.img"
head -c 2036 /dev/urandom >"$parts/sound.img"
head -c 1024 /dev/urandom >"$parts/db.img"
"$tools/flashwright-pack" --demo --ui "$parts/ui.img" --rd "$parts/rd.img" --gps "$parts/gps.img" \
  --sound "$parts/sound.img" --db "$parts/db.img" -o "$work/demo.bin" >/dev/null
bash tests/usb/build-guest.sh "$work/guest" "$tools/flashwright-cli" -- "$work/demo.bin"

# Paced at the line's speed, as a device is: a download lasts long enough
# to look at the port while the tool holds it.
"$tools/flashwright-devsim" --paced --received "$received" >"$work/device.out" 2>&1 &
device_pid=$!
for _ in $(seq 50); do [ -s "$work/device.out" ] && break; sleep 0.1; done
# QEMU's serial backend passes the guest's line settings on to the terminal.
device_terminal=$(readlink -f "$(head -1 "$work/device.out")")

# --- QEMU ------------------------------------------------------------------------
# KVM where the kernel boots under it (it does not everywhere it is listed:
# nested, some hosts stop before the kernel's first line), else TCG.
accel=tcg
if [ -w /dev/kvm ]; then
  timeout 5 qemu-system-x86_64 -nodefaults -display none -m 256 -accel kvm -no-reboot \
    -kernel "$work/guest/vmlinuz" -append "console=ttyS0 panic=-1" -serial "file:$work/kvm-probe.log" \
    >/dev/null 2>&1 &
  probe_pid=$!
  for _ in $(seq 40); do grep -q "Linux version" "$work/kvm-probe.log" 2>/dev/null && { accel=kvm; break; }; sleep 0.1; done
  kill "$probe_pid" 2>/dev/null || true
  wait "$probe_pid" 2>/dev/null || true
fi
echo "test-usb: QEMU with $accel, kernel $(cat "$work/guest/kernel-version")"

# The adapter as the guest sees it; replugged with the same options.
adapter="usb-serial,id=adapter,bus=xhci.0,chardev=line,serial=FW0001,pcap=$work/usb.pcap"
mkfifo "$work/console.in" "$work/console.out"
qemu-system-x86_64 -nodefaults -display none -m 256 -accel "$accel" -no-reboot \
  -kernel "$work/guest/vmlinuz" -initrd "$work/guest/initramfs.gz" -append "quiet panic=-1" \
  -device virtio-serial-pci -chardev "pipe,id=console,path=$work/console" -device virtconsole,chardev=console \
  -monitor "unix:$work/monitor.sock,server=on,wait=off" \
  -device qemu-xhci,id=xhci -chardev "serial,id=line,path=$device_terminal" -device "$adapter" \
  >"$work/qemu.log" 2>&1 &
qemu_pid=$!
exec 3>"$work/console.in"
cat "$work/console.out" >"$work/console.log" &
reader_pid=$!

# --- Speaking to the guest ---------------------------------------------------------
# await PATTERN SECONDS: waits for a console line matching the extended
# regular expression.
await() {
  local deadline=$((SECONDS + $2))
  until grep -qE "$1" "$work/console.log"; do
    [ $SECONDS -lt $deadline ] && kill -0 "$qemu_pid" 2>/dev/null || return 1
    sleep 0.05
  done
}
# collect NAME: the frame of NAME's output into out/NAME.out, .err and .rc.
collect() {
  mkdir -p "$work/out"
  : >"$work/out/$1.out"
  : >"$work/out/$1.err"
  awk -v name="$1" -v dir="$work/out" '
    $0 == "@@BEGIN " name { on = 1; next }
    on && $1 == "@@END" && $2 == name { print $3 > (dir "/" name ".rc"); exit }
    on && /^O / { print substr($0, 3) > (dir "/" name ".out") }
    on && /^E / { print substr($0, 3) > (dir "/" name ".err") }' "$work/console.log"
}
# answer NAME SECONDS: waits for NAME's frame; returns its exit status (124
# when it did not end in time).
answer() {
  await "^@@END $1 " "$2" || return 124
  collect "$1"
  return "$(cat "$work/out/$1.rc")"
}
# guest NAME SECONDS COMMAND: runs the shell command in the guest, its output
# in out/NAME.*.
guest() {
  printf 'run %s %s\n' "$1" "$3" >&3
  answer "$1" "$2"
}
# start NAME COMMAND: starts the command in the guest; finish NAME SECONDS
# waits for it as guest does.
start() {
  printf 'start %s %s\n' "$1" "$2" >&3
  await "^@@STARTED $1\$" 10
}
finish() {
  printf 'finish %s\n' "$1" >&3
  answer "$1" "$2"
}
status_of() { cat "$work/out/$1.rc" 2>/dev/null || echo none; }
monitor() { printf '%s\n' "$*" | socat -t 0.2 - "UNIX-CONNECT:$work/monitor.sock" >>"$work/monitor.log"; }
# The USB requests QEMU recorded so far, one a line.
usb_requests() { python3 tests/usb/usb-requests.py "$work/usb.pcap"; }

cli=flashwright-cli
latency=/sys/bus/usb-serial/devices/ttyUSB0/latency_timer
# The name udev's rules (60-serial.rules) give the adapter.
by_id=/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_FW0001-if00-port0

if ! await '^@@READY' 120; then
  echo "FAIL the guest did not come up; its console:"
  cat "$work/console.log" "$work/qemu.log"
  echo "test-usb: $passed passed, 1 failed"
  exit 1
fi
check "the guest's driver made /dev/ttyUSB0 of the adapter" grep -q '^@@READY.*/dev/ttyUSB0' "$work/console.log"

# --- ports ------------------------------------------------------------------------
# QEMU's adapter answers the driver's latency question with 0: the timer is
# set to the adapters' usual 16 ms first, through the driver.
guest set_latency 10 "echo 16 >$latency" || true
guest ports 30 "$cli ports --json" || true
check "ports --json: /dev/ttyUSB0 with driver ftdi_sio, 0403:6001, serial FW0001, latency timer 16 (exit $(status_of ports))" \
  grep -q '"path":"/dev/ttyUSB0",.*"driver":"ftdi_sio","vid":"0403","pid":"6001",.*"serial":"FW0001","latency_timer_ms":16,"answers":null' \
  "$work/out/ports.out"
check "ports --json: the by-id name udev made" grep -q "\"by_id\":\"$by_id\"" "$work/out/ports.out"
guest ports_text 30 "$cli ports" || true
check "ports names the driver, the USB ids, the serial number and the latency timer (exit $(status_of ports_text))" \
  bash -c "grep -qx '/dev/ttyUSB0' '$work/out/ports_text.out' && grep -q 'driver: *ftdi_sio' '$work/out/ports_text.out' &&
           grep -q '0403:6001.*serial FW0001' '$work/out/ports_text.out' &&
           grep -q 'latency timer: 16 ms' '$work/out/ports_text.out' && grep -q 'by-id: *$by_id' '$work/out/ports_text.out'"
guest probe 60 "$cli ports --probe --json" || true
check "ports --probe: the device answers on /dev/ttyUSB0 (exit $(status_of probe))" \
  grep -q '"path":"/dev/ttyUSB0",.*"answers":true' "$work/out/probe.out"

# --- read-version -------------------------------------------------------------------
guest version_list 60 "$cli read-version --json" || true
check "read-version finds the device through the system's port list (exit $(status_of version_list))" \
  bash -c "[ $(status_of version_list) = 0 ] && grep -q '\"status\":\"Connected!\".*\"port\":\"/dev/ttyUSB0\"' '$work/out/version_list.out'"
guest version_port 60 "$cli read-version -p /dev/ttyUSB0" || true
check "read-version -p /dev/ttyUSB0 (exit $(status_of version_port))" \
  bash -c "[ $(status_of version_port) = 0 ] && grep -qx 'Connected!' '$work/out/version_port.out'"
guest version_by_id 60 "$cli read-version --json -p $by_id" || true
check "read-version -p with the by-id name (exit $(status_of version_by_id))" \
  grep -q "\"status\":\"Connected!\",.*\"port\":\"$by_id\"" "$work/out/version_by_id.out"

# --- A download, the driver's state during it and after ----------------------------
# until_sending NAME: a guest command that waits for the first progress line
# within NAME's UI phase: the tool is sending.
until_sending() {
  echo "timeout 60 sh -c 'until grep -qE \"^[1-9][0-9]?% UI( [0-9]|\\\$)\" /tmp/$1.out; do usleep 20000; done'"
}
port_state="cat $latency; stty -F /dev/ttyUSB0 -g"
guest before 10 "$port_state" || true
start download "exec $cli download /data/demo.bin -p /dev/ttyUSB0"
guest during 60 "$(until_sending download) && cat $latency && stty -F /dev/ttyUSB0 -a" || true
guest second 30 "$cli read-version -p /dev/ttyUSB0" || true
finish download 120 || true
guest after 10 "$port_state" || true
check "the download completes on /dev/ttyUSB0 (exit $(status_of download))" \
  bash -c "[ $(status_of download) = 0 ] && grep -qx 'Result: completed' '$work/out/download.out'"
check "a second program during the download says the port is in use (exit $(status_of second))" \
  bash -c "[ $(status_of second) = 1 ] && grep -q '/dev/ttyUSB0 is in use by another program' '$work/out/second.out' '$work/out/second.err'"
check "the latency timer reads 1 while the tool sends (exit $(status_of during))" test "$(head -1 "$work/out/during.out")" = 1
check "the latency timer reads 16 again after the download" test "$(head -1 "$work/out/after.out")" = 16
check "the port's flow control is off while the tool holds it (-crtscts -ixon -ixoff)" \
  bash -c "grep -qw -- -crtscts '$work/out/during.out' && grep -qw -- -ixon '$work/out/during.out' &&
           grep -qw -- -ixoff '$work/out/during.out'"
check "the port's settings are as before the download" \
  test "$(sed -n 2p "$work/out/before.out")" = "$(sed -n 2p "$work/out/after.out")"
usb_requests >"$work/requests.txt" || true
check "the driver asked the adapter for 16 ms, 1 ms at the open and 16 ms at the close" \
  test "$(grep SET_LATENCY_TIMER "$work/requests.txt" | tail -3 | awk '{print $2}' | tr '\n' ' ')" = "16 1 16 "
# The driver turns the chip's XON/XOFF on whenever the port's settings say
# ixon, as they do when the port is opened: every byte the tool sends must go
# out with it off.
check "the adapter's flow control is off for every byte sent" \
  awk '/^SET_FLOW_CTRL/ { flow = $2 } /^DATA_OUT/ { sent += $2; if (flow != "none") bad = 1 }
       END { exit !(sent > 0 && !bad) }' "$work/requests.txt"

# --- Ctrl-C during a download ---------------------------------------------------------
guest before_interrupt 10 "$port_state" || true
start interrupted "exec $cli download /data/demo.bin -p /dev/ttyUSB0"
guest interrupt 60 "$(until_sending interrupted) && kill -INT \$pid_interrupted" || true
finish interrupted 30 || true
guest after_interrupt 10 "$port_state" || true
check "Ctrl-C ends the download with 130 (exit $(status_of interrupted))" \
  bash -c "[ $(status_of interrupted) = 130 ] && grep -q '^interrupted: the device may be partly written' '$work/out/interrupted.err'"
check "after Ctrl-C the latency timer and the port's settings are as before" \
  cmp -s "$work/out/before_interrupt.out" "$work/out/after_interrupt.out"

# --- The adapter pulled during a transfer -------------------------------------------
start pulled "exec $cli download /data/demo.bin -p /dev/ttyUSB0"
guest pulled_wait 60 "$(until_sending pulled)" || true
pulled_at=$(date +%s%N)
monitor device_del adapter
finish pulled 20 || true
ended_at=$(date +%s%N)
pulled_ms=$(((ended_at - pulled_at) / 1000000))
check "a pull during the transfer: the run fails with cause port lost, no hang (exit $(status_of pulled))" \
  bash -c "[ $(status_of pulled) = 1 ] && grep -q 'port lost' '$work/out/pulled.out' '$work/out/pulled.err'"
check "after the pull the device's texts are Disconnected!" grep -qx 'Disconnected!' "$work/out/pulled.out"
check "the run ends within 1.5 s of the pull (${pulled_ms} ms)" test "$pulled_ms" -le 1500
monitor device_add "$adapter"
guest replugged 30 "timeout 20 sh -c 'until [ -c /dev/ttyUSB0 ]; do usleep 50000; done' && $cli read-version -p /dev/ttyUSB0" || true
check "plugged back, the adapter is /dev/ttyUSB0 again and the device answers (exit $(status_of replugged))" \
  test "$(status_of replugged)" = 0
guest replugged_by_id 30 "timeout 20 sh -c 'until [ -e $by_id ]; do usleep 50000; done' && $cli read-version -p $by_id" || true
check "plugged back, the device answers through its by-id name (exit $(status_of replugged_by_id))" \
  test "$(status_of replugged_by_id)" = 0

# --- read-version again and again across a pull and a replug ----------------------
# What the window's auto-connect does, by the command line: the device is
# found, lost while the adapter is out, and found again once it is back.
# until_status STATUS: waits for a read-version of that exit status in the
# loop's output, after the lines already there.
until_status() { echo "timeout 30 sh -c 'n=\$(wc -l </tmp/loop.out); until tail -n +\$((n + 1)) /tmp/loop.out | grep -qx $1; do usleep 50000; done'"; }
start loop "until [ -e /tmp/loop.stop ]; do $cli read-version >/dev/null 2>&1; echo \$?; done"
guest loop_found 40 "$(until_status 0)" || true
monitor device_del adapter
guest loop_lost 40 "$(until_status 1)" || true
monitor device_add "$adapter"
guest loop_found_again 40 "$(until_status 0)" || true
guest loop_stop 10 "touch /tmp/loop.stop" || true
finish loop 30 || true
check "read-version in a loop: found, then not while the adapter is out, then found again after the replug" \
  test "$(status_of loop_found) $(status_of loop_lost) $(status_of loop_found_again)" = "0 0 0"

# --- The adapter pulled between two phases and plugged back ---------------------------
# The run is held after its UI phase (stopped, as a busy host would hold it);
# while it is held, a second program says the port is in use, and the adapter
# is pulled and plugged back 1 s later while another program (as a modem
# manager would) still has the old tty open, so that the driver names the
# adapter ttyUSB1. Let go, the run finds the device there.
guest back_at_usb0 30 "timeout 20 sh -c 'until [ -c /dev/ttyUSB0 ]; do usleep 50000; done'" || true
start held "exec $cli download /data/demo.bin --json"
guest hold 60 "timeout 60 sh -c 'until grep -q \"UI done\" /tmp/held.err; do usleep 5000; done' && kill -STOP \$pid_held" || true
start old_tty "exec sleep 120 </dev/ttyUSB0"
guest held_second 30 "$cli read-version -p /dev/ttyUSB0" || true
check "a second program between two phases says the port is in use (exit $(status_of held_second))" \
  bash -c "[ $(status_of held_second) = 1 ] && grep -q '/dev/ttyUSB0 is in use by another program' '$work/out/held_second.out' '$work/out/held_second.err'"
monitor device_del adapter
sleep 1
monitor device_add "$adapter"
guest usb1 30 "timeout 20 sh -c 'until [ -c /dev/ttyUSB1 ]; do usleep 50000; done'; ls /dev/ttyUSB*" || true
check "plugged back while another program has the old tty open, the adapter is /dev/ttyUSB1" \
  grep -qx /dev/ttyUSB1 "$work/out/usb1.out"
guest release 10 "kill -CONT \$pid_held" || true
finish held 120 || true
guest old_tty_closed 10 "kill \$pid_old_tty" || true
check "the run finds the device on /dev/ttyUSB1 and completes (exit $(status_of held))" \
  bash -c "[ $(status_of held) = 0 ] && grep -q '\"result\":\"completed\"' '$work/out/held.out' &&
           grep -q '\"name\":\"UI\",\"state\":\"sent\",[^}]*\"port\":\"/dev/ttyUSB0\"' '$work/out/held.out' &&
           grep -q '\"name\":\"RD\",\"state\":\"sent\",[^}]*\"port\":\"/dev/ttyUSB1\"' '$work/out/held.out'"
guest by_id_usb1 30 "readlink -f $by_id && $cli read-version -p $by_id" || true
check "the by-id name follows the adapter to /dev/ttyUSB1 (exit $(status_of by_id_usb1))" \
  bash -c "[ $(status_of by_id_usb1) = 0 ] && [ \"\$(head -1 '$work/out/by_id_usb1.out')\" = /dev/ttyUSB1 ]"

# --- A station over the system's ports ----------------------------------------------
# The device already attached is flashed once; pulled and plugged back (the
# guest runs udev, whose news wake the station's watch), the adapter is a new
# device and is flashed again. The records name the adapter as the system
# knows it.
# until_events EVENT COUNT: waits for COUNT station events of that kind.
until_events() {
  echo "timeout 120 sh -c 'until [ \$(grep -c \"\\\"event\\\":\\\"$1\\\"\" /tmp/station.out) -ge $2 ]; do usleep 50000; done'"
}
start station "exec $cli station /data/demo.bin --json --record /tmp/station.jsonl --name guest"
guest station_first 150 "$(until_events done 1)" || true
monitor device_del adapter
guest station_removed 30 "$(until_events removed 1)" || true
monitor device_add "$adapter"
guest station_second 150 "$(until_events done 2)" || true
guest station_stop 10 "kill -INT \$pid_station" || true
finish station 60 || true
guest station_records 10 "cat /tmp/station.jsonl" || true
check "the station flashes the attached device, then the replugged adapter as a new device (exit $(status_of station))" \
  bash -c "[ $(status_of station) = 0 ] && [ $(status_of station_second) = 0 ] &&
           grep -q '\"event\":\"end\",.*\"done\":2,\"failed\":0' '$work/out/station.out'"
check "each station record names the adapter: 0403:6001, serial FW0001, its by-id name" \
  bash -c "[ \$(grep -c '\"usb\":{\"vid_pid\":\"0403:6001\",\"serial\":\"FW0001\",\"by_id\":\"$by_id\"' '$work/out/station_records.out') -eq 2 ] &&
           [ \$(grep -c '\"result\":\"completed\"' '$work/out/station_records.out') -eq 2 ]"

# --- What the device received ------------------------------------------------------
# A download after the pull and the replug, then the device stopped: it
# writes what it took.
guest last_download 120 "$cli download /data/demo.bin" || true
check "after the replug a download completes through the system's port list (exit $(status_of last_download))" \
  grep -qx 'Result: completed' "$work/out/last_download.out"
kill -TERM "$device_pid"
wait "$device_pid" || true
device_pid=""
check_received "$parts" "$received"

if [ "$failed" -gt 0 ]; then
  echo "--- console"
  cat "$work/console.log"
  echo "--- work folder kept: $work"
fi
echo "test-usb: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
