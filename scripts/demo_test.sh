#!/usr/bin/env bash
# The demo on a pair of fresh machines (a small post office), and what it
# leaves behind: the machines' folders are their owner's only (0700, as the
# programs make them), and the product is registered where the Control
# Panel's Products page looks for it, naming a program that is there.
#
#   KESTROVANE_BIN=BUILD/bin scripts/demo_test.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${KESTROVANE_BIN:?KESTROVANE_BIN names the built programs}
base=$(mktemp -d -t kv-demo-test-XXXXXX)
trap 'rm -rf "$base"' EXIT
failed=0
check() { # what, got, wanted
  if [ "$2" != "$3" ]; then echo "demo_test: $1: $2 (wanted $3)" >&2; failed=1; fi
}

if ! bash "$here/demo.sh" "$base/machines" --items 30 >"$base/output.txt" 2>&1; then
  cat "$base/output.txt" >&2
  echo "demo_test: the demo failed" >&2
  exit 1
fi
home=$base/machines/desktop
check "the desktop's folder" "$(stat -c %a "$home")" 700
check "the handheld's folder" "$(stat -c %a "$base/machines/device")" 700

value() { # the default value of an HKLM key of the desktop
  KESTROVANE_HOME=$home "$bin/kvreg" query "HKEY_LOCAL_MACHINE\\$1" /ve | sed -n 's/^ *(Default) *REG_SZ *//p'
}
product='SOFTWARE\Zelvo\Shared\Kestrovane\Pocket PC'
location=$(value "$product\\Exe Location")
check "the product's version" "$(value "$product\\Version")" 6.1
# Z:\x\y is the host's /x/y.
program=$(echo "${location#Z:}" | tr '\\' /)
if [ -z "$location" ] || [ ! -x "$program" ]; then
  echo "demo_test: the product's program ($location) is not there" >&2
  failed=1
fi
check "the console's role" "$(value "$product\\Console\\Exe Location")" "$location"
exit $failed
