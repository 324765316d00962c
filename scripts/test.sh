#!/usr/bin/env bash
# Sets up a fresh Debian machine for the build (installing the packages that are
# missing), configures, builds and runs every test.
#
#   scripts/test.sh                 normal build in build/
#   KV_SANITIZE=1 scripts/test.sh   ASan+UBSan build in build-asan/
#
# Extra arguments are passed to ctest (for example -R Registry).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

build=build
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${KV_SANITIZE:-0}" = 1 ]; then
  build=build-asan
  flags=(-DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON)
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi
jobs=$(nproc)

cmake -S . -B "$build" -G Ninja "${flags[@]}"
cmake --build "$build" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 "$@"
