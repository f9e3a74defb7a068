#!/usr/bin/env bash
# The CI stages beyond the plain build and tests (scripts/test.sh):
#   deb    build the Debian package from the build folder (cpack), check it
#          with lintian (errors fail the stage), install it with apt and run
#          the installed programs and man
#   asan   build with clang, AddressSanitizer and UBSan (build-asan): the tests,
#          the fuzz targets and the chaos run; run every test
#   tsan   build the threaded test programs with ThreadSanitizer (build-tsan)
#          and run them
#   fuzz   every fuzz target for FUZZ_SECONDS (scripts/fuzz.sh on build-asan)
#   chaos  CHAOS_RUNS downloads with random faults to the simulated device,
#          under AddressSanitizer and UBSan (build-asan/bench/chaos_run)
# One sanitizer build serves the tests, the fuzz targets and the chaos run, so
# that the stages fit the CI's time on two cores. Both sanitizer builds treat
# warnings as errors.
#   format the C++ sources as .clang-format has them (clang-format --dry-run)
# Usage: scripts/ci-extra.sh [STAGE...]   (default: all six, in that order)
# Prints the time of each stage; fails on the first stage that fails.
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds="${FUZZ_SECONDS:-60}"
chaos_runs="${CHAOS_RUNS:-300}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

stage_deb() {
  cmake --build build
  rm -f build/flashwright_*.deb
  (cd build && cpack -G DEB >/dev/null)
  if ! command -v man >/dev/null || ! command -v lintian >/dev/null; then
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq man-db lintian
  fi
  # Errors fail the stage; warnings are printed.
  lintian --fail-on error build/flashwright_*.deb
  # Container images often tell dpkg to leave out the manual pages; let this
  # package's through so that the man check below means something.
  local keep_man=()
  if grep -qs 'path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
    keep_man=(-o 'DPkg::Options::=--path-include=/usr/share/man/man1/flashwright*')
  fi
  (cd build && as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall "${keep_man[@]}" \
    ./flashwright_*.deb)
  rm -rf build/deb-check
  mkdir build/deb-check
  (cd build/deb-check && /usr/bin/flashwright-cli --version && /usr/bin/flashwright-pack --demo -o demo.bin &&
    /usr/bin/flashwright-cli info demo.bin && man -w flashwright-cli)
}

# Tests whose device answers each step within a few milliseconds of the
# host's time limit: a sanitizer slows the host several times over, so they
# prove nothing there (the plain build runs them).
timing_margin_tests=(SlowDevice.AnsweringEveryStepAtNinetyPercentOfItsLimitStillCompletes
                     TransferTest.AnAdapterPassesRepliesOnAtItsTicksOrWhenAPacketIsFull)
timing_margin_regex=$(IFS='|'; echo "${timing_margin_tests[*]}")
timing_margin_filter=-$(IFS=':'; echo "${timing_margin_tests[*]}")

stage_asan() {
  CC=clang CXX=clang++ scripts/setup.sh build-asan -DFW_SANITIZE=address,undefined -DFW_BUILD_GUI=OFF \
    -DFW_BUILD_BENCH=ON -DFW_BUILD_FUZZ=ON -DFW_WERROR=ON
  # The tests mostly wait on simulated devices and time limits.
  ctest --test-dir build-asan --output-on-failure -j4 -E "$timing_margin_regex"
}

# The programs whose code runs on several threads: the dialog with its
# workers, the download, the simulated device, and the database's sender.
# (The Debian packages come from scripts/setup.sh in the asan stage.)
tsan_programs=(test_ui test_protocol test_devsim test_records test_station)

stage_tsan() {
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFW_SANITIZE=thread \
    -DFW_BUILD_GUI=OFF -DFW_BUILD_BENCH=OFF -DFW_WERROR=ON >/dev/null
  cmake --build build-tsan --target "${tsan_programs[@]}"
  # The tests mostly wait on the simulated device, so each program runs in
  # two shards and all shards at once.
  local status=0 pids=() logs=() program shard log
  for program in "${tsan_programs[@]}"; do
    for shard in 0 1; do
      log="build-tsan/$program.$shard.log"
      GTEST_FILTER="$timing_margin_filter" GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=$shard \
        TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        "build-tsan/tests/$program" --gtest_brief=1 >"$log" 2>&1 &
      pids+=($!)
      logs+=("$log")
    done
  done
  for i in "${!pids[@]}"; do
    log=${logs[$i]}
    if wait "${pids[$i]}"; then
      echo "$log: $(grep -E '^\[==========\]' "$log" | tail -n 1)"
    else
      status=1
      echo "!! $log"
      grep -A 40 -E "WARNING: ThreadSanitizer|\[  FAILED  \]" "$log" | head -n 120
    fi
  done
  return $status
}

stage_format() {
  if ! command -v clang-format >/dev/null; then
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang-format
  fi
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
}

stage_fuzz() {
  FUZZ_BUILD_DIR=build-asan scripts/fuzz.sh "$fuzz_seconds"
}

stage_chaos() {
  cmake --build build-asan --target chaos_run
  build-asan/bench/chaos_run "$chaos_runs"
}

stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(format deb asan tsan fuzz chaos)
report=()
for name in "${stages[@]}"; do
  echo "=== stage $name"
  start=$SECONDS
  "stage_$name"
  report+=("$name: $((SECONDS - start)) s")
done
echo "=== stage times"
printf '  %s\n' "${report[@]}"
