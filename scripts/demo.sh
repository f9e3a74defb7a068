#!/usr/bin/env bash
# The main job: sets up and builds, starts the simulated device, and opens the
# Flashwright window against it in a fresh working folder (demo-run/), so the
# window shows "Connected!" and the device's versions as it opens. A demo
# package is prepared there and already chosen, so Start Download works at once.
# Without a display it says so and runs the terminal Read Version instead.
# A real device on one of the system's serial ports is searched as well (first).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build_dir=${FW_BUILD_DIR:-build} # another build folder may be named for trying out changes
bash scripts/setup.sh "$build_dir"
bin=$root/$build_dir

run=$root/demo-run
rm -rf "$run"
mkdir -p "$run"

package=$run/demo-package.bin
"$bin/tools/flashwright-pack" --demo -o "$package" >/dev/null

# The simulated device reports UI 5, RD 6, GPS 7; a completed download of a
# part installs that part's version from the demo package. The line is paced at
# its baud rate so that a download takes as long as on a real cable.
devsim_log=$run/devsim.log
"$bin/tools/flashwright-devsim" --paced --versions-from "$package" >"$devsim_log" 2>&1 &
devsim_pid=$!
trap 'kill "$devsim_pid" 2>/dev/null || true; wait "$devsim_pid" 2>/dev/null || true' EXIT

port=""
for _ in $(seq 100); do
  if [ "$(wc -l <"$devsim_log")" -ge 1 ]; then
    port=$(head -n1 "$devsim_log")
    break
  fi
  kill -0 "$devsim_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "The simulated device did not start:" >&2
  cat "$devsim_log" >&2
  exit 1
fi
echo "Simulated device on $port"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (DISPLAY and WAYLAND_DISPLAY are empty): running the terminal Read Version instead."
  "$bin/tools/flashwright-cli" read-version --port "$port"
  exit $?
fi

# The settings file of the working folder: the simulated device as an extra
# port after the system's own, and the demo package as the last one chosen.
cat >"$run/Marvex KZT3_5 Flashwright V1.01.ini" <<EOF
[Serial Ports]
Extra Ports=$port
[latest_file]
FILE_PATH=$package
FILE_NAME=$(basename "$package")
EOF

if compgen -G "/dev/ttyUSB*" >/dev/null || compgen -G "/dev/ttyACM*" >/dev/null; then
  echo "System serial ports found: a real device on them is searched before the simulated one."
fi
echo "Opening the window in $run"
cd "$run"
"$bin/app/flashwright"
