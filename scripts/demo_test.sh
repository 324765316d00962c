#!/usr/bin/env bash
# The demo on a pair of fresh machines (a small post office), and what it
# leaves behind: its summary says what moved to the post office in a
# person's words (the subjects of what Jane did on the handheld, each under
# what she did) and counts in words that agree with the number ("1 task");
# the machines' folders are their owner's only (0700, as the programs make
# them), the product is registered where the Control Panel's Products page
# looks for it, naming a program that is there, and the schedule is the
# console's (the profile's "Schedule Type" with the tray monitor's copy).
# Before that: a number of items the post office tool refuses is refused
# before anything is made, and a folder whose set-up failed half-way is set
# up again by the next run. After it, a second run on the folder docks once
# more and carries only what is new (one task).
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

# Numbers of items the post office tool refuses: refused (status 2, a line
# naming --items) before anything is made.
for items in 0 100001 12abc -3; do
  status=0
  bash "$here/demo.sh" "$base/refused" --items "$items" >"$base/refused.txt" 2>&1 || status=$?
  check "the demo's status for --items $items" "$status" 2
  grep -q -e "--items" "$base/refused.txt" || { echo "demo_test: --items $items: $(cat "$base/refused.txt")" >&2; failed=1; }
  if [ -e "$base/refused" ]; then
    echo "demo_test: --items $items made $base/refused" >&2
    failed=1
    rm -rf "$base/refused"
  fi
done

# A set-up that fails half-way: the post office tool of these programs
# cannot install the groupware client. The next run makes the machines again
# (it used to take the half-made folder for a finished one and fail on it).
broken=$base/broken-bin
mkdir "$broken"
for program in "$bin"/*; do ln -s "$program" "$broken/$(basename "$program")"; done
rm "$broken/postoffice"
cat >"$broken/postoffice" <<EOS
#!/bin/sh
[ "\$1" != install ] || { echo "postoffice: install: this one cannot (the demo test)" >&2; exit 1; }
exec "$bin/postoffice" "\$@"
EOS
chmod +x "$broken/postoffice"
if KESTROVANE_BIN=$broken bash "$here/demo.sh" "$base/machines" --items 30 >"$base/broken.txt" 2>&1; then
  echo "demo_test: the demo with a post office tool that cannot install did not fail" >&2
  failed=1
fi

if ! bash "$here/demo.sh" "$base/machines" --items 30 >"$base/output.txt" 2>&1; then
  cat "$base/broken.txt" "$base/output.txt" >&2
  echo "demo_test: the demo failed" >&2
  exit 1
fi
grep -q "^== The machines in .* were not made whole" "$base/output.txt" ||
  { echo "demo_test: the run after the failed set-up did not say it made the machines again" >&2; failed=1; }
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

# The schedule as the console stores it: "at every connection" in the
# profile, and the tray monitor's copy of it.
dword() { # key, value: a REG_DWORD of the desktop's HKCU, as a number
  KESTROVANE_HOME=$home "$bin/kvreg" query "HKEY_CURRENT_USER\\$1" /v "$2" | sed -n 's/^ *[^ ].* REG_DWORD *//p' |
    xargs -r printf '%d'
}
settings='Software\Zelvo\pdaclient\Kestrovane\Pocket PC'
check "the profile's \"Schedule Type\"" \
  "$(dword "$settings\\6B0D3E1C-2F4A-4B7E-9C1D-5E8F7A6B4C3D\\Environment" "Schedule Type")" 1
check "the tray monitor's \"SyncType\"" "$(dword "$settings" SyncType)" 1

# Again on the same folder, with one new task in the post office: one more
# docking, which carries it and nothing else.
"$bin/postoffice" item add "$base/machines/postoffice.db" jdoe task --box personal --subject "Water the plants" \
  --start "$(date +%F)" --end "$(date -d '+2 days' +%F)" >/dev/null
if ! bash "$here/demo.sh" "$base/machines" >"$base/again.txt" 2>&1; then
  cat "$base/again.txt" >&2
  echo "demo_test: the demo failed on its own folder again" >&2
  exit 1
fi
check "the third docking" "$(sed -n '/^Docking 3 /,/^$/p' "$base/again.txt" | sed 1d)" \
  "   post office -> handheld: 0 mail, 0 phone messages, 0 appointments, 1 task, 0 notes, 0 contacts
   handheld -> post office: nothing"

# Counts read as counted everywhere: "1 task", "2 tasks" (mail is mail).
if cat "$base/output.txt" "$base/again.txt" | grep -E -e \
  "(^|[ (:])1 (phone messages|appointments|tasks|notes|contacts|items|address-book entries)\b" -e \
  "(^|[ (:])([02-9]|[0-9][0-9]+) (phone message|appointment|task|note|contact|item|address-book entry)([^s]|$)" >&2; then
  echo "demo_test: a count in words that do not agree with it (above)" >&2
  failed=1
fi
exit $failed
