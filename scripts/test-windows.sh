#!/usr/bin/env bash
# Cross-builds the Windows programs and their tests with mingw-w64 into
# build-windows/, and runs them under Wine in a throwaway prefix: the test
# programs of the libraries the Windows programs use (those that need no
# simulated device), then flashwright-pack.exe and flashwright-cli.exe against
# the Linux simulated device through a COM port, and the window
# (flashwright.exe) on a virtual display.
# Usage: scripts/test-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
root=$PWD

# --- What the build and the run need from Debian ---------------------------
packages=(cmake ninja-build g++ g++-mingw-w64-x86-64-posix wine wine64 xvfb xdotool googletest
          nlohmann-json3-dev pkg-config libssl-dev uuid-dev libudev-dev libpq-dev)
install_missing "${packages[@]}"

# --- Builds ----------------------------------------------------------------
# The simulated device is a Linux program, and the window test compares with a
# download by the Linux command line: from the Linux build when there is one,
# else from a tree of their own.
build_linux_tools build-windows/linux-device
devsim=$root/$linux_build/tools/flashwright-devsim

# The toolchain file is read when the build folder is made.
toolchain=()
[ -f build-windows/CMakeCache.txt ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake)
cmake -S . -B build-windows -G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
      "${ci_cmake_options[@]}" >/dev/null
cmake --build build-windows -j2 >/dev/null
cli=$root/build-windows/tools/flashwright-cli.exe
pack=$root/build-windows/tools/flashwright-pack.exe

window=$root/build-windows/app/win32/flashwright.exe
for program in "$window" "$cli" "$pack"; do
  check "$(basename "$program") needs no DLL beyond Windows' own" \
    bash -c "! x86_64-w64-mingw32-objdump -p '$program' | grep 'DLL Name' |
             grep -viE 'KERNEL32|ADVAPI32|SHELL32|SETUPAPI|USER32|GDI32|COMCTL32|COMDLG32|BCRYPT|RPCRT4|msvcrt'"
done
# Each program carries the manifest, the icon and its version information.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt)
has_resources() {
  local rc
  rc=$(x86_64-w64-mingw32-windres -i "$1" -O rc 2>/dev/null) || return 1
  grep -q 'RT_MANIFEST' <<<"$rc" && grep -q 'RT_GROUP_ICON' <<<"$rc" &&
    grep -q "VALUE \"ProductName\", \"Flashwright\"" <<<"$rc" &&
    grep -q "VALUE \"ProductVersion\", \"$version\"" <<<"$rc" &&
    grep -q "VALUE \"LegalCopyright\", \".*MIT License" <<<"$rc"
}
for program in "$window" "$cli" "$pack"; do
  check "$(basename "$program") has its manifest, icon and version $version (Flashwright, MIT)" has_resources "$program"
done
# The zip a Windows user takes holds the three programs.
rm -f build-windows/flashwright-*-win64.zip
(cd build-windows && cpack -G ZIP >/dev/null)
zip_listing=$(cmake -E tar tf build-windows/flashwright-*-win64.zip)
for program in flashwright.exe flashwright-cli.exe flashwright-pack.exe LICENSE.txt THIRD-PARTY-NOTICES.txt; do
  check "the zip holds $program" grep -q "/$program\$" <<<"$zip_listing"
done

# --- A throwaway Wine prefix and the simulated device on COM33 -------------
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine hands the arguments over in the locale's encoding: UTF-8, so that a
# name outside ASCII arrives as typed.
export LC_ALL=C.UTF-8
device_pid="" paced_pid=""
cleanup() {
  for pid in $device_pid $paced_pid; do kill "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# start_device OUTPUT OPTIONS...: starts a simulated device; its pid in $!.
start_device() {
  local output=$1
  shift
  "$devsim" "$@" >"$output" 2>&1 &
  for _ in $(seq 50); do [ -s "$output" ] && break; sleep 0.1; done
}
# The pseudo-terminal behind the port the device printed.
device_terminal() { readlink -f "$(head -1 "$1")"; }

parts=$work/parts received=$work/received
mkdir -p "$parts" "$received"
start_device "$work/device.out" --received "$received"
device_pid=$!
pts=$(device_terminal "$work/device.out")
# A device on a line paced at its baud rate, for a download slow enough to
# interrupt.
start_device "$work/paced.out" --paced
paced_pid=$!
paced_pts=$(device_terminal "$work/paced.out")

# Wine lists its serial ports (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM) when its
# serial driver starts, from the ports named under HKLM\Software\Wine\Ports
# (which also makes dosdevices/com33) and the system's /dev/ttyS*: the port is
# named there, and the wineserver restarted so that the driver starts again.
wineboot -i >/dev/null 2>&1
wine reg add 'HKLM\Software\Wine\Ports' /v COM33 /d "$pts" /f >/dev/null 2>&1
wine reg add 'HKLM\Software\Wine\Ports' /v COM34 /d "$paced_pts" /f >/dev/null 2>&1
wineserver -k
# The server started afresh, its own messages kept out of the output.
wineserver -p 2>"$work/wineserver.log" &
check "the system's port list names COM33 and COM34" \
  bash -c "wine reg query 'HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM' | tr -d '\r' | grep -c 'COM3[34]\$' | grep -qx 2"
check "COM33 leads to the device's $pts" test "$(readlink "$WINEPREFIX/dosdevices/com33")" = "$pts"

# --- The test programs ---------------------------------------------------------
check "the Windows test programs pass under Wine" \
  bash -c "ctest --test-dir build-windows --output-on-failure --timeout 300 >'$work/ctest.log' 2>&1 ||
           { cat '$work/ctest.log'; false; }"

# --- The programs against the device -----------------------------------------
# The demo package's sizes, with parts of our own to compare with: the device
# takes each image padded with 0xFF up to the next whole 512-byte block (a
# whole block more when it fills its last), the sound data with its 12-byte
# version record (8192 bytes: whole 1024-byte packets), the database as it is
# (whole 128-byte packets).
head -c 200000 /dev/urandom >"$parts/ui.img"
head -c 100000 /dev/urandom >"$parts/rd.img"
head -c 60000 /dev/urandom >"$parts/gps.img"
head -c 8180 /dev/urandom >"$parts/sound.img"
head -c 4096 /dev/urandom >"$parts/db.img"
cd "$work"
package="démo €.bin"
check "flashwright-pack.exe writes the package" \
  wine "$pack" --demo --ui parts/ui.img --rd parts/rd.img --gps parts/gps.img --sound parts/sound.img \
       --db parts/db.img -o "$package" >/dev/null
check "info accepts the package under its UTF-8 name" \
  bash -c "wine '$cli' info '$package' --json | grep -q '\"accepted\":true'"

wine "$cli" download "$package" --port COM33 --record records.jsonl >download.out 2>download.err && status=0 ||
  status=$?
check "download through COM33 completes (exit $status)" \
  bash -c "[ $status -eq 0 ] && grep -qx 'Result: completed' download.out"
# The record: a random UUID (UuidCreate), the package's SHA-256 (BCrypt) under its UTF-8 name.
check "the download's record names the package by its name and SHA-256, with a UUID v4" \
  bash -c "[ \$(wc -l <records.jsonl) -eq 1 ] && grep -q '\"result\":\"completed\"' records.jsonl &&
           grep -q '\"file\":\"$package\",\"size\":[0-9]*,\"sha256\":\"$(sha256sum "$package" | cut -d' ' -f1)\"' records.jsonl &&
           grep -Eq '^\{\"id\":\"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\"' records.jsonl"

# A station watching COM33: the device flashed once and recorded; a first
# Ctrl-C ends the station once nothing is under way. A database address is refused: this build has no PostgreSQL client.
wine "$cli" station "$package" -p COM33 --json --record station.jsonl >station.out 2>station.err &
station_pid=$!
for _ in $(seq 600); do grep -q '"event":"done"' station.out 2>/dev/null && break; sleep 0.1; done
kill -INT "$station_pid"
wait "$station_pid" && status=0 || status=$?
check "a station on COM33 flashes the device once and records it, and ends at Ctrl-C (exit $status)" \
  bash -c "[ $status -eq 0 ] && [ \$(wc -l <station.jsonl) -eq 1 ] && grep -q '\"result\":\"completed\"' station.jsonl &&
           grep -q '\"event\":\"end\".*\"done\":1,\"failed\":0' station.out"
wine "$cli" station "$package" --record-to postgresql://localhost/records >/dev/null 2>station-db.err && status=0 ||
  status=$?
check "a station refuses --record-to on Windows before any device (exit $status)" \
  bash -c "[ $status -eq 2 ] && grep -q 'PostgreSQL' station-db.err"

wine "$cli" read-version >read-version.out 2>&1 && status=0 || status=$?
check "read-version finds the device through the system's port list (exit $status)" \
  bash -c "[ $status -eq 0 ] && grep -qx 'Connected!' read-version.out"
check "ports lists COM33" bash -c "wine '$cli' ports | grep -qx COM33"

# Ctrl-C (SIGINT reaches the console's handler under Wine) during a download:
# the message, exit 130, and the port given back, where the device is found
# again.
wine "$cli" download "$package" --port COM34 >interrupted.out 2>interrupted.err &
download_pid=$!
for _ in $(seq 300); do grep -q "UI started" interrupted.out 2>/dev/null && break; sleep 0.1; done
# The download claims its port for the whole run: a second program is told
# at once, though Wine's COM ports are not exclusive.
wine "$cli" read-version -p COM34 >second.out 2>second.err && status=0 || status=$?
check "a second program is told COM34 is in use during the download (exit $status)" \
  bash -c "[ $status -eq 1 ] && grep -q 'COM34 is in use by another program' second.err"
kill -INT "$download_pid"
wait "$download_pid" && status=0 || status=$?
check "Ctrl-C ends the download with 130 and says what to do (exit $status)" \
  bash -c "[ $status -eq 130 ] && grep -q '^interrupted: the device may be partly written' interrupted.err"
check "after Ctrl-C the device is found again on its port" bash -c "wine '$cli' read-version -p COM34 >/dev/null"

# The device writes what it received when it stops.
kill -TERM "$device_pid"
wait "$device_pid" || true
device_pid=""
check_received parts received

# The window on a virtual display, in a prefix of its own: a download
# clicked as a person would, checked byte for byte and by the versions read
# back after it.
check "the window downloads on a click (tests/windows/window_test.sh)" \
  bash "$root/tests/windows/window_test.sh" "$root/build-windows" "$root/$linux_build"

if [ "$failed" -gt 0 ]; then
  for log in download.out download.err station.out station.err station-db.err read-version.out interrupted.out interrupted.err second.err; do
    echo "--- $log"
    cat "$log"
  done
fi
echo "test-windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
