#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UBSan) in
# build-fuzz and runs each for a bounded time on its seed corpus; fails on any
# finding. Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] (default 60).
# The corpora grow in build-fuzz/corpus/<target>; findings are written to
# build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
# FUZZ_BUILD_DIR may name a build of clang with AddressSanitizer and UBSan
# that also builds tests (scripts/ci-extra.sh shares one); a new folder gets
# the fuzz targets only.
build_dir="${FUZZ_BUILD_DIR:-build-fuzz}"
only_fuzz=()
[ -f "$build_dir/CMakeCache.txt" ] || only_fuzz=(-DFW_BUILD_TESTS=OFF -DFW_BUILD_BENCH=OFF)
export CC=clang CXX=clang++
scripts/setup.sh "$build_dir" -DFW_BUILD_FUZZ=ON -DFW_SANITIZE=address,undefined -DFW_BUILD_GUI=OFF "${only_fuzz[@]}"

"$build_dir/fuzz/fuzz_seeds" "$build_dir/corpus"
mkdir -p "$build_dir/findings"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

# Runs one target; its log is build_dir/findings/<target>.log.
run_target() {
  local target=$1 extra=()
  # Each input of the hostile device costs real time (searches, time limits),
  # mostly spent sleeping: several processes share the cores.
  [ "$target" = fuzz_hostile_device ] && extra=(-fork=4 -timeout=120)
  "$build_dir/fuzz/$target" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 \
    -artifact_prefix="$build_dir/findings/$target-" -print_final_stats=1 "${extra[@]}" \
    "$build_dir/corpus/$target" >"$build_dir/findings/$target.log" 2>&1
}

# Two at a time on two cores: the file readers are busy, the hostile device
# mostly waits.
status=0
for pair in "fuzz_package fuzz_download_file" "fuzz_settings fuzz_hostile_device"; do
  read -r -a targets <<<"$pair"
  echo "== ${targets[*]}: $seconds s each"
  pids=()
  for target in "${targets[@]}"; do
    run_target "$target" &
    pids+=($!)
  done
  for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then
      echo "$target: clean, $(grep -E '^stat::number_of_executed_units|^#[0-9]+:? +cov' \
        "$build_dir/findings/$target.log" | tail -n 1)"
    else
      echo "!! $target found a fault; see $build_dir/findings/$target.log"
      tail -n 40 "$build_dir/findings/$target.log"
      status=1
    fi
  done
done
exit $status
