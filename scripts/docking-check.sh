#!/usr/bin/env bash
# Runs the randomized multi-docking check long: seeded sequences of the
# handheld user's work in the client, changes in the post office, dockings
# through the agent and faults, each checked against the model of both sides
# after every docking. A failing sequence is shrunk to the fewest steps that
# still fail the same way and printed with the command that runs it again.
#
#   scripts/docking-check.sh [--seed N] [--sequences N] [--steps N]
#                            [--kinds LIST] [--only 3,5,9] [--shrink RUNS]
#                            [--verbose]
#
#   --seed       the first sequence's seed (default: the time); the others count up
#   --sequences  how many sequences (default 10)
#   --steps      steps per sequence (default 20)
#   --kinds      kinds of steps and checks, applied to the suite's set, in order:
#                "all", "none", or names with "-" (off) or "+" (on), e.g.
#                "+damage,+alarm,+alarm-check" or "none,+read,+dock"
#                (steps: read accept decline complete edit delete mail note alarm
#                 po-new po-change po-delete po-move po-rename dock dock-again
#                 po-busy po-fail kill undock fail-move work-during-run
#                 po-during-run desk-during-run damage zone dst clock-offset reset
#                 second-handheld full-resync cut-off-west-edit restore copy-handheld
#                 contact contact-edit po-contact po-purge undelete po-undelete
#                 settings-damage settings-restore earlier-client-mail
#                 delete-cut-off desk-restore;
#                 switches: alarm-check folder-keys selected-folders
#                 kill-mid-write kill-before-stamp part-made-check)
#   --only       run only these steps of the seed (a shrunk sequence again)
#   --shrink     at most this many runs to shrink a failure (default 40; 0: none)
#   --verbose    print every step as it runs
#
# KV_BUILD_DIR chooses the build folder (default <repo>/build); the check's
# program and the programs it starts are built there first (-j2).
# Exit status: 0 when every sequence passed, 1 when one failed, 2 on bad use.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KV_BUILD_DIR:-$root/build}
seed=$(date +%s)
sequences=10
steps=20
kinds=""
only=""
shrink=40
verbose=""

usage() {
  # The comment at the top, to the first line of code.
  awk 'NR == 1 { next } !/^#/ { exit } { sub(/^# ?/, ""); print }' "$0" >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --seed) seed=${2:?}; shift 2 ;;
    --sequences) sequences=${2:?}; shift 2 ;;
    --steps) steps=${2:?}; shift 2 ;;
    --kinds) kinds=${2?}; shift 2 ;;
    --only) only=${2:?}; shift 2 ;;
    --shrink) shrink=${2:?}; shift 2 ;;
    --verbose) verbose=1; shift ;;
    -h|--help) usage ;;
    *) echo "docking-check.sh: unknown argument $1" >&2; usage ;;
  esac
done
for number in "$seed" "$sequences" "$steps" "$shrink"; do
  case "$number" in ''|*[!0-9]*) echo "docking-check.sh: not a number: $number" >&2; exit 2 ;; esac
done

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j 2 --target docking_check_tests >/dev/null

export QT_QPA_PLATFORM=offscreen
export KV_BIN_DIR="$build/bin"
export KV_DOCKING_SEED=$seed KV_DOCKING_SEQUENCES=$sequences KV_DOCKING_STEPS=$steps
export KV_DOCKING_KINDS=$kinds KV_DOCKING_ONLY=$only KV_DOCKING_SHRINK=$shrink KV_DOCKING_VERBOSE=$verbose
echo "docking check: $sequences sequences of $steps steps from seed $seed"
"$build/bin/docking_check_tests" --gtest_brief=1 --gtest_filter='DockingCheck.*'
