#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, makes their seed corpus from valid
# database files and runs each target for a short time.
#
#   scripts/fuzz.sh [seconds per target]      (default 10)
#
# FUZZ_BUILD_DIR chooses the build folder (default <repo>/build-fuzz).
# FUZZ_TARGETS limits the run to some targets (space-separated names).
# Extra libFuzzer options can be given in FUZZ_OPTIONS (e.g. "-jobs=4").
# A crash stops the script with the target's exit code; libFuzzer leaves the
# input that crashed as crash-* in the current folder.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKV_FUZZ=ON >/dev/null

targets=${FUZZ_TARGETS:-$(cat "$build/fuzz/targets.txt")}
if [ -z "$targets" ]; then
  echo "fuzz.sh: no fuzz targets are configured" >&2
  exit 1
fi
# The seed generators are the programs named fuzz_*seeds; each writes the
# valid files of its targets into corpus/<target>/.
seeders=$(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[a-z_]*seeds\): .*/\1/p' | sort -u)
# shellcheck disable=SC2086
ninja -C "$build" $seeders $targets

corpus=$build/fuzz/corpus
for seeder in $seeders; do
  "$build/bin/$seeder" "$corpus"
done

export QT_QPA_PLATFORM=offscreen
for target in $targets; do
  mkdir -p "$corpus/$target"
  echo "== $target: $seconds s"
  # shellcheck disable=SC2086
  "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 ${FUZZ_OPTIONS:-} \
    "$corpus/$target"
done
