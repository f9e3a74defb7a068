#!/usr/bin/env bash
# The Windows window under Wine on a virtual display:
#  - the window's own tests (test_win32window.exe), at 96 and at 144 dpi;
#  - flashwright.exe --version and --help, which answer without the window;
#  - flashwright.exe against the Linux simulated device on COM33, its last
#    package the demo package: Start Download is clicked as a person would,
#    the box that follows is answered, and then the device must hold what a
#    Linux download of the same package gives it, byte for byte, and the
#    window must have read the package's versions back from the device.
# Usage: tests/windows/window_test.sh [WINDOWS_BUILD_DIR [LINUX_BUILD_DIR]]
#        (defaults build-windows and build, from the source folder)
# Needs Xvfb, wine and xdotool. Ends with "window-test: N passed, M failed"
# and exits 1 when anything failed.
set -euo pipefail
cd "$(dirname "$0")/../.."
win=$(realpath "${1:-build-windows}")
linux=$(realpath "${2:-build}")
caption='^Marvex KZT3_5 Flashwright V1.01$'

work=$(mktemp -d)
pids=()        # everything started, for the clean-up
device_pids=() # the simulated devices
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -d "$work/prefix" ]; then WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "PASS $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1"; }

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# Starts a simulated device that installs the package's versions and writes
# the parts it received into $1 when it stops; its pseudo-terminal goes to
# $device_port.
start_device() {
  local out="$work/device-$(basename "$1").out"
  mkdir -p "$1"
  "$linux/tools/flashwright-devsim" --versions-from "$work/demo.bin" --received "$1" >"$out" 2>&1 &
  pids+=($!)
  device_pids+=($!)
  wait_for 10 test -s "$out"
  device_port=$(readlink -f "$(head -1 "$out")")
}

stop_devices() {
  kill -TERM "${device_pids[@]}" 2>/dev/null || true
  for pid in "${device_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}

# The visible windows with the window's caption: the window, and a message
# box of it.
captioned_windows() { xdotool search --onlyvisible --name "$caption" 2>/dev/null || true; }
window_shown() { main=$(captioned_windows | head -1); [ -n "$main" ]; }
box_shown() { box=$(captioned_windows | grep -vx "$main" | head -1 || true); [ -n "$box" ]; }
box_gone() { ! box_shown; }
window_gone() { [ -z "$(captioned_windows)" ]; }

# Clicks at a point of a window given in its dialog's units (253 x 319).
click_at_dialog_units() {
  local WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(WIDTH|HEIGHT)=')"
  xdotool mousemove --window "$1" $((WIDTH * $2 / 253)) $((HEIGHT * $3 / 319)) click 1
}

# A version word as the trace shows it: "08 0C" for version 8 of model 3.
version_word() { printf '%02X %02X' $(($1 & 0xFF)) $((($1 >> 8) | ($2 << 2))); }

versions_read_back() { [ -n "$(version_read_after_download VSF)" ]; }

json_number() { sed -n "s/.*\"versions\":{[^}]*\"$1\":\([0-9]*\).*/\1/p" "$work/info.json"; }

# The last reply word to a version query after the download's last phase.
version_read_after_download() {
  [ -f "$work/trace.txt" ] || return 0
  tr -d '\r' <"$work/trace.txt" | sed -n '/\[DBW\]/h; /\[DBW\]/!H; ${x;p}' |
    grep -E "\[$1\] < [0-9A-F]{2} [0-9A-F]{2}$" | tail -1 | grep -oE '[0-9A-F]{2} [0-9A-F]{2}$' || true
}

# --- the display, and a Wine prefix whose COM33 is the device's pseudo-terminal ---
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
wait_for 20 test -s "$work/display"
export DISPLAY=":$(head -1 "$work/display")" WINEPREFIX="$work/prefix" WINEDEBUG=-all
"$linux/tools/flashwright-pack" --demo -o "$work/demo.bin" >/dev/null
"$linux/tools/flashwright-cli" info "$work/demo.bin" --json >"$work/info.json"
# The prefix is made first: its set-up can hang on a COM port that is there
# already. The window finds COM33 through its settings file.
wineboot -i >/dev/null 2>&1
start_device "$work/received"
ln -s "$device_port" "$WINEPREFIX/dosdevices/com33"

# --- the window's own tests ---
if wine "$win/tests/windows/test_win32window.exe" >"$work/unit.txt" 2>&1; then
  pass "test_win32window"
else
  cat "$work/unit.txt"
  fail "test_win32window"
fi
# Again at a display scale of 150 % (144 dots per inch), which the programs'
# manifest says they follow.
desktop='HKCU\Control Panel\Desktop'
wine reg add "$desktop" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
if wine "$win/tests/windows/test_win32window.exe" >"$work/unit-144.txt" 2>&1; then
  pass "test_win32window at 144 dpi"
else
  cat "$work/unit-144.txt"
  fail "test_win32window at 144 dpi"
fi
wine reg delete "$desktop" /v LogPixels /f >/dev/null 2>&1

# --- --version and --help answer without the window ---
# Into the output the program was given, and into a box of its own when it
# has no output and no console to write to.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win/CMakeCache.txt")
answer_box() { box=$(xdotool search --onlyvisible --name '^Flashwright$' 2>/dev/null | head -1); [ -n "$box" ]; }
version_answer=$(timeout 60 wine "$win/app/win32/flashwright.exe" --version 2>/dev/null | tr -d '\r')
if [ "$(head -1 <<<"$version_answer")" = "flashwright $version" ] && grep -q '^MIT licence' <<<"$version_answer"; then
  pass "flashwright.exe --version prints flashwright $version and the licence"
else
  fail "flashwright.exe --version prints flashwright $version and the licence"
fi
if timeout 60 wine "$win/app/win32/flashwright.exe" --help 2>/dev/null | head -1 | grep -q "^usage: flashwright.exe"; then
  pass "flashwright.exe --help prints its usage"
else
  fail "flashwright.exe --help prints its usage"
fi
wine "$win/app/win32/flashwright.exe" --version >&- 2>&- </dev/null &
box_pid=$!
pids+=($box_pid)
if wait_for 60 answer_box; then
  xdotool mousemove --window "$box" 10 10 click 1 key Return
  if wait "$box_pid"; then pass "without an output --version answers in a box"; else fail "the box's program ends with 0"; fi
else
  fail "without an output --version answers in a box"
fi

# --- a download clicked in flashwright.exe ---
mkdir "$work/run"
printf '[latest_file]\r\nFILE_PATH=%s\r\nFILE_NAME=demo.bin\r\n[Serial Ports]\r\nExtra Ports=COM33\r\n' \
  "$(winepath -w "$work/demo.bin")" >"$work/run/Marvex KZT3_5 Flashwright V1.01.ini"
(cd "$work/run" && FLASHWRIGHT_TRACE="$(winepath -w "$work/trace.txt")" exec wine "$win/app/win32/flashwright.exe") \
  >"$work/window.out" 2>&1 &
window_pid=$!
pids+=($window_pid)
# The window shows once its start-up has read the device and the package.
if [ ! -f "$win/app/win32/flashwright.exe" ]; then
  fail "flashwright.exe is built"
elif wait_for 120 window_shown; then
  click_at_dialog_units "$main" 62 242 # Start Download (22, 235, 80 x 15)
  if wait_for 600 box_shown; then
    pass "a box follows the download"
    xdotool mousemove --window "$box" 10 10 click 1 key Return
    wait_for 30 box_gone || fail "the box goes on Return"
    # After the box the window reads the versions again; the trace shows it.
    wait_for 30 versions_read_back || true
    # The window's own close command (Alt+F4) ends the program; the Close
    # button would end it before the trace is written.
    xdotool mousemove --window "$main" 5 5 click 1 key alt+F4
  else
    fail "a box follows the download"
  fi
else
  fail "flashwright.exe shows its window"
fi
wait_for 60 window_gone || fail "the window's close command ends the program"
wait "$window_pid" 2>/dev/null || true

# --- what the device received, against a Linux download of the same package ---
start_device "$work/reference"
"$linux/tools/flashwright-cli" download "$work/demo.bin" -p "$device_port" >/dev/null
stop_devices
for part in ui rd gps sound database; do
  if [ -s "$work/reference/$part.bin" ] && cmp -s "$work/reference/$part.bin" "$work/received/$part.bin"; then
    pass "the device received the $part part byte for byte"
  else
    fail "the device received the $part part byte for byte"
  fi
done

# --- the versions the window read back after the download ---
model=$(json_number model_code)
for query in UIV:ui RDV:rd VSF:gps; do
  expected=$(version_word "$(json_number "${query#*:}")" "$model")
  got=$(version_read_after_download "${query%%:*}")
  if [ "$got" = "$expected" ]; then
    pass "${query%%:*} read back after the download: $got"
  else
    fail "${query%%:*} read back after the download: '$got', not '$expected'"
  fi
done

echo "window-test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
