#!/usr/bin/env bash
# Installs the Debian packages the project needs, then configures and builds.
# Usage: scripts/setup.sh [BUILD_DIR [extra cmake arguments...]]
# With CI=true (as CI runs it) warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

packages=(build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
          googletest libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev libgl1-mesa-dev libxcb1-dev nlohmann-json3-dev libssl-dev uuid-dev libudev-dev
          xvfb xauth fonts-dejavu-core
          libpq-dev postgresql)
install_missing "${packages[@]}"

build_dir="${1:-build}"
shift || true
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${ci_cmake_options[@]}" "$@" >/dev/null
cmake --build "$build_dir"
