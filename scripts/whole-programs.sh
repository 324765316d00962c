#!/usr/bin/env bash
# Runs each test program as one process with its cases in a shuffled order.
# CTest runs every case in a process of its own, so a case that leaves
# process-wide state behind (a quit that ended the GUI thread's loops, a hook,
# a variable, a resource module) never meets the next one there; run whole,
# the next case fails. docs/testing.md promises that both ways pass.
#
#   scripts/whole-programs.sh [--build DIR] [--seed N] [--jobs N] [--quick] [PROGRAM...]
#
#   --build DIR  the build folder (build/)
#   --seed N     the order's seed for every program; 0, the default, takes a
#                new one from the clock each run (printed for each program)
#   --jobs N     programs at once (the machine's processors)
#   --quick      leaves out the programs listed below, whose cases are whole
#                dockings over real processes: run whole, each takes minutes
#                (CTest runs their cases, in parallel, on every run)
#   PROGRAM      the test programs to run (default: every *_tests program)
#
# A failing program's cases are printed with the command that runs it again
# in the same order. Exit status 1 when any program failed.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
seed=0
jobs=$(nproc)
quick=0
programs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --quick) quick=1; shift ;;
    -h|--help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "whole-programs.sh: unknown option $1" >&2; exit 2 ;;
    *) programs+=("$1"); shift ;;
  esac
done
case "$seed" in ''|*[!0-9]*) echo "whole-programs.sh: --seed takes a number" >&2; exit 2 ;; esac
case "$jobs" in ''|0|*[!0-9]*) echo "whole-programs.sh: --jobs takes a number above 0" >&2; exit 2 ;; esac

bin=$(cd "$build/bin" && pwd)
# The programs whose whole runs take minutes, the longest first.
slow=(syncengine_tests syncengine_run_tests platform_groupware_tests syncengine_message_sync_tests console_tests
      agent_tests pdaclient_tests docking_check_tests groupware_tests remotecall_tests traymonitor_agent_tests
      syncengine_contacts_random_tests syncengine_contacts_run_tests)
if [ ${#programs[@]} -eq 0 ]; then
  # The slow ones first, so the others fill the remaining places meanwhile.
  for name in "${slow[@]}"; do
    [ $quick = 1 ] || [ ! -x "$bin/$name" ] || programs+=("$name")
  done
  for path in "$bin"/*_tests; do
    name=$(basename "$path")
    [[ " ${slow[*]} " == *" $name "* ]] || programs+=("$name")
  done
fi

logs=$(mktemp -d -t kv-whole-XXXXXX)
trap 'rm -rf "$logs"' EXIT
export QT_QPA_PLATFORM=offscreen KV_BIN_DIR=$bin

run_one() {
  local name=$1 log="$logs/$1.log" status=0 start=$SECONDS
  timeout 1800 "$bin/$name" --gtest_shuffle --gtest_random_seed="$seed" >"$log" 2>&1 || status=$?
  local took=$((SECONDS - start))
  local used
  used=$(sed -n 's/^Note: Randomizing tests. orders with a seed of \([0-9]*\).*/\1/p' "$log" | head -1)
  if [ "$status" = 0 ]; then
    echo "ok      $name (seed $used, ${took} s)"
  else
    echo "FAILED  $name (seed $used, status $status, ${took} s)"
    grep -E '^\[  FAILED  \]' "$log" | sort -u | sed 's/^/        /' || true
    echo "        again: QT_QPA_PLATFORM=offscreen $bin/$name --gtest_shuffle --gtest_random_seed=$used"
    touch "$logs/$name.failed"
  fi
}
export -f run_one
export bin seed logs

printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}
failed=$(find "$logs" -name '*.failed' | wc -l)
echo "${#programs[@]} programs run whole and shuffled, $failed failed"
[ "$failed" = 0 ]
