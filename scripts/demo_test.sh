#!/usr/bin/env bash
# The demo on a pair of fresh machines (a small post office), and what it
# leaves behind: its summary says what moved to the post office in a
# person's words (the subjects of what Jane did on the handheld, each under
# what she did); the machines' folders are their owner's only (0700, as the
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
# What reached the post office at each docking: the handheld's own two
# contacts at the first; at the second, all Jane did on the handheld.
moved=$(sed -n '/^== What moved/,/^== Now/p' "$base/output.txt" |
  sed -n -e 's/^\(Docking [0-9]*\) ([0-9.]* s):$/\1/p' -e '/^   handheld -> post office:/,/^Docking\|^$/{/^      /p;/^   handheld/p}')
wanted='Docking 1
   handheld -> post office:
      new contacts: 2 ("John Doe", "Ann Lee")
Docking 2
   handheld -> post office:
      changed: 1 ("Shopping list" -> "Shopping list for Saturday")
      completed: 1 ("Draft the budget")
      accepted: 1 ("Invitation: design review")
      declined or deleted: 1 ("Invitation: offsite lunch")
      deleted: 1 ("Old newsletter")
      read: 1 ("Quarterly figures")
      new mail: 1 ("Lunch on Friday?")
      new contacts: 1 ("Carl Fink")'
if [ "$moved" != "$wanted" ]; then
  printf 'demo_test: the summary says\n%s\n(wanted\n%s)\n' "$moved" "$wanted" >&2
  failed=1
fi
check "what reached the handheld at the second docking" \
  "$(sed -n '/^Docking 2/,/^   handheld/s/^   post office -> handheld: //p' "$base/output.txt")" \
  "0 mail, 0 phone messages, 0 appointments, 0 tasks, 0 notes, 0 contacts, 2 removed from the handheld (deleted or declined there)"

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
