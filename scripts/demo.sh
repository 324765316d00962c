#!/usr/bin/env bash
# A day of the system on a pair of fresh machines, in one go: a desktop and a
# handheld in a folder; a post office with a populated mailbox, a few items of
# the day and an address book, the groupware client installed; the handheld
# client, its Today items and the handheld libraries installed; the tray
# monitor running. Docking the handheld makes the monitor start the sync
# agent (`syncclient /auto`), which synchronizes and ends. Then the person at
# the handheld reads, accepts, declines, deletes, completes, rewrites and
# writes items in the client (`pdauser`) and adds a contact; the second
# docking carries all of it to the post office. Pictures of the agent's window
# after each run, of the Today screen and of the client as it opens are written to
# FOLDER/png/, and a summary says what moved each way in each run (read from
# the post office's dumps and the handheld's databases before and after).
#
# Run it again on the same folder: one more docking, which changes nothing.
# A folder whose machines were not made whole (a run stopped or failed while
# it made them) has them made again.
#
#   scripts/demo.sh [FOLDER] [--items N]
#
# FOLDER defaults to a new temporary folder (kept afterwards); N is the number
# of pdaclient items the post office is filled with (1800: 300 of every kind;
# the post office tool takes 1 to 100000, and another N is refused before
# anything is made). The programs are those of build/bin (built when missing),
# or of the folder KESTROVANE_BIN names. Windows show when there is a display,
# offscreen otherwise. A step that fails ends the script with a message and a
# non-zero status.
set -Eeuo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The built programs: build/bin of this tree, or those of KESTROVANE_BIN (a
# build folder's bin, which must hold them all).
bin=${KESTROVANE_BIN:-$root/build/bin}

base=""
items=1800
while [ $# -gt 0 ]; do
  case $1 in
    --items) items=${2:?--items needs a number}; shift 2 ;;
    -h|--help) sed -n '2,27p' "$0"; exit 0 ;;
    -*) echo "demo.sh: unknown option $1 (scripts/demo.sh [FOLDER] [--items N])" >&2; exit 2 ;;
    *) [ -z "$base" ] || { echo "demo.sh: one folder only" >&2; exit 2; }; base=$1; shift ;;
  esac
done

fail() { echo "demo.sh: $*" >&2; exit 1; }
# Any other step that fails says which it was.
trap 'echo "demo.sh: failed (status $?) at line $LINENO: $BASH_COMMAND" >&2' ERR

programs="devicehost postoffice kvreg consolesettings deskconsole syncclient traymonitor cplhost pdaclient pdauser
  todayhost todayconfig stub"
libraries="rapi.so ceutil.so gwclient.so contactbridge.so devicemanager.so syncengine.so todaydata.so
  todayappointments.so todaytasks.so todaynotes.so todaymail.so configpanel.cpl consolelangUS.rcc syncclientUS.rcc
  syncengineUS.rcc pdalangUS.rcc traymonitorUS.rcc configpanelUS.rcc"
missing=0
for f in $programs $libraries; do [ -e "$bin/$f" ] || missing=1; done
if [ $missing = 1 ]; then
  [ -z "${KESTROVANE_BIN:-}" ] || fail "$bin lacks programs the demo runs (build them first)"
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/build" --target devicehost postoffice kvreg consolesettings rapi ceutil gwclient contactbridge \
    devicemanager deskconsole consolelang_us syncclient syncengine traymonitor traymonitor_us cplhost configpanel configpanel_us \
    pdaclient pdalang_us pdauser todayhost todaydata todayappointments todaytasks todaynotes todaymail todayconfig stub
fi

# The number of items as the post office tool takes it, asked of the tool
# itself before anything is made: its check of the whole command line comes
# before it looks for the post office (there is none at that path), and a
# number it refuses is a wrong command line (status 2).
check=$("$bin/postoffice" populate /dev/null/no-post-office jdoe --count "$items" 2>&1 >/dev/null) && status=0 || status=$?
case $status in
  1) ;;
  2) echo "demo.sh: $(echo "$check" | head -n 1 | sed 's/^postoffice: --count /--items /')" >&2; exit 2 ;;
  0) echo "demo.sh: --items takes a number, not \"$items\"" >&2; exit 2 ;;  # "--help": the tool's usage
  *) fail "the post office tool could not check the number of items (status $status): $check" ;;
esac

base=${base:-$(mktemp -d -t kestrovane-demo-XXXXXX)}
[ ! -e "$base" ] || [ -d "$base" ] || { echo "demo.sh: $base is not a folder" >&2; exit 2; }
# A folder the script makes is its owner's only, as the machines' folders are.
[ -d "$base" ] || mkdir -p -m 700 "$base"
base=$(cd "$base" && pwd)
export KESTROVANE_HOME=$base/desktop
export KESTROVANE_DEVICE=$base/device
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}; fi
po=$base/postoffice.db
png=$base/png
work=$base/demo            # the snapshots the summary compares, the programs' own output
client_dir="$KESTROVANE_DEVICE/root/Program Files/Varnholt/pdaclient"
# The handheld's device id, which names the desktop's profile of it.
device_id=6B0D3E1C-2F4A-4B7E-9C1D-5E8F7A6B4C3D
profile="HKEY_CURRENT_USER\\Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\$device_id"
reg() { "$bin/kvreg" --desktop "$KESTROVANE_HOME" "$@" >/dev/null; }
start=$(date +%s.%N)

# The offscreen platform's notes about window hints are left out of what the
# programs print.
quiet() {
  grep --line-buffered -v -e "propagateSizeHints" -e "does not support raise" -e "XDG_RUNTIME_DIR" \
    -e "^traymonitor: synchronize: " >&2 || true
}

# What the set-up makes, and its marks: "setting-up" before it makes
# anything, "set-up" once everything is made. Machines an earlier version of
# the script made whole have docked (a docking's time is kept).
made=("$KESTROVANE_HOME" "$KESTROVANE_DEVICE" "$po" "$png" "$work")
if [ ! -e "$work/set-up" ] && [ ! -e "$work/setting-up" ] && [ -e "$KESTROVANE_HOME/registry.db" ] &&
  [ -n "$(find "$work" -maxdepth 1 -name 'time-*' 2>/dev/null)" ]; then
  touch "$work/set-up"
fi
if [ -e "$work/set-up" ]; then
  first=0
  echo "== Machines in $base (again: one more docking, which changes nothing)"
else
  if [ -e "$work/setting-up" ]; then
    # A run of this script began to make them and did not finish: they are
    # made again.
    echo "== The machines in $base were not made whole (an earlier run stopped while it made them): made again"
    rm -rf "${made[@]}"
  else
    for part in "${made[@]}"; do
      [ ! -e "$part" ] || fail "$part is there, but no set-up of this script finished in $base: remove it" \
        "(or the whole folder) and run the script again, or give it another folder"
    done
  fi
  first=1
  echo "== Machines in $base"
  mkdir -p -m 700 "$work"
  touch "$work/setting-up"
  # The desktop's folder holds the run logs, the archived handheld mailbox and
  # the contact transfer files: its owner's only (0700), as the programs make
  # the machines' folders themselves.
  mkdir -p -m 700 "$KESTROVANE_HOME"
  # The handheld with the system's handheld libraries and client, its
  # device id, and two contacts of its own; the link's libraries in the
  # desktop's system folder.
  "$bin/devicehost" create "$KESTROVANE_DEVICE" --name "Demo Pocket PC" --owner "Jane Doe" >/dev/null
  "$bin/devicehost" setup "$KESTROVANE_HOME" >/dev/null
  "$bin/devicehost" install "$KESTROVANE_DEVICE" >/dev/null
  "$bin/devicehost" install-client "$KESTROVANE_DEVICE" >/dev/null
  mkdir -p "$client_dir/ofuser"
  "$bin/kvreg" --device "$KESTROVANE_DEVICE" add \
    "HKEY_CURRENT_USER\\Software\\Zelvo\\pdaclient\\Kestrovane\\Environment" /v "Device ID" /d "$device_id" >/dev/null
  "$bin/devicehost" add-contact "$KESTROVANE_DEVICE" LastName=Doe FirstName=John Email1Address=john@example.com \
    FileAs="Doe, John" >/dev/null
  "$bin/devicehost" add-contact "$KESTROVANE_DEVICE" LastName=Lee FirstName=Ann Email1Address=ann@example.com \
    BusinessTelephoneNumber="+1 555 0100" FileAs="Lee, Ann" >/dev/null
  # The four Today items, registered as todayconfig's "Add All Components"
  # registers them.
  order=2
  for item in "GW Appointments:todayappointments" "GW Tasks:todaytasks" "GW Notes:todaynotes" "GW Mail:todaymail"; do
    key="HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Today\\Items\\${item%%:*}"
    dev() { "$bin/kvreg" --device "$KESTROVANE_DEVICE" add "$key" "$@" >/dev/null; }
    dev /v DLL /d "\\Program Files\\Varnholt\\pdaclient\\${item#*:}.DLL"
    dev /v Enabled /t REG_DWORD /d 1
    dev /v Options /t REG_DWORD /d 0
    dev /v Order /t REG_DWORD /d $order
    dev /v Type /t REG_DWORD /d 4
    order=$((order + 1))
  done

  # A post office with one user, her mailbox filled with items of every kind
  # and a personal address book, the items of her day, and the groupware
  # client installed.
  "$bin/postoffice" create "$po" --name DemoOffice >/dev/null
  DEMO_PASSWORD=demo "$bin/postoffice" user add "$po" jdoe --name "Jane Doe" --email jdoe@example.com --password-env DEMO_PASSWORD >/dev/null
  "$bin/postoffice" populate "$po" jdoe --count "$items" >/dev/null
  day() { date -d "+$1 days" +%F; }
  item() { "$bin/postoffice" item add "$po" jdoe "$@" >/dev/null; }
  item mail --box incoming --from "Bob Smith" --subject "Quarterly figures" --body "The figures are attached."
  item mail --box incoming --from "Newsletter" --subject "Old newsletter" --body "Last month's news."
  item phone --box incoming --from "Ann Lee" --subject "Call from Ann Lee" --body "Please call back."
  item appointment --box incoming --folder mailbox --from "Bob Smith" --subject "Invitation: design review" \
    --start "$(day 2)T10:00:00" --end "$(day 2)T11:00:00" --place "Room 4"
  item appointment --box incoming --folder mailbox --from "Bob Smith" --subject "Invitation: offsite lunch" \
    --start "$(day 3)T12:00:00" --end "$(day 3)T13:30:00" --place "Harbour Inn"
  item task --box personal --subject "Draft the budget" --start "$(day 0)" --end "$(day 5)"
  item note --box personal --subject "Shopping list" --body "Bread, apples" --start "$(day 0)"
  "$bin/postoffice" install --po "$po" >/dev/null

  # The settings as the console stores them: the profile of the handheld,
  # the login, both parts on with their logs, and the handheld's contacts
  # without a category paired with pdaclient's "Contacts of jdoe".
  reg add "HKEY_CURRENT_USER\\Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC" /v "Base Path" /d "C:\\Kestrovane"
  reg add "HKEY_CURRENT_USER\\Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC" /v "Last Device ID" /d "$device_id"
  # No login of its own: the agent uses the user of the running client.
  reg add "$profile\\Environment" /v "Login User ID" /d ""
  for value in "Sync Type GW" "Sync Type AB"; do reg add "$profile\\Environment" /v "$value" /t REG_DWORD /d 0; done
  for value in "Log Enabled GW" "Log Enabled AB"; do reg add "$profile\\Environment" /v "$value" /t REG_DWORD /d 1; done
  # No limit on the items of a run (an unattended run declines the question
  # the limit would ask), and the date window: three months back and three
  # months ahead.
  reg add "$profile\\Environment" /v "Limit Items GW" /t REG_DWORD /d 0
  for value in "Before Unit GW" "After Unit GW"; do reg add "$profile\\Environment" /v "$value" /t REG_DWORD /d 3; done
  for value in "Before Type GW" "After Type GW"; do reg add "$profile\\Environment" /v "$value" /t REG_DWORD /d 2; done
  reg add "$profile\\Address Books" /v "< No Category >" /t REG_DWORD /d 1
  reg add "$profile\\Address Book Map" /v "< No Category >" /d "Contacts of jdoe"
  # Automatic synchronization at every connection, stored by the console's
  # own settings code as its Connection panel and Save store it (the
  # profile's "Schedule Type" with its copy "SyncType" for the tray monitor),
  # so the console shows what the monitor does; the monitor starts the agent
  # registered under the "Sync" role (as the agent's own first start
  # registers it).
  "$bin/consolesettings" schedule 1 >/dev/null
  reg add "HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelvo\\Shared\\Kestrovane\\Pocket PC\\Sync\\Exe Location" /ve \
    /d "Z:$(echo "$bin/syncclient" | tr / '\\')"
  # The product as its installation registers it: its program (the console)
  # and version, which the Control Panel's Products page lists, and the
  # console's own role, which the agent's Console command opens.
  product="HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelvo\\Shared\\Kestrovane\\Pocket PC"
  console="Z:$(echo "$bin/deskconsole" | tr / '\\')"
  reg add "$product\\Exe Location" /ve /d "$console"
  reg add "$product\\Version" /ve /d "6.1"
  reg add "$product\\Console\\Exe Location" /ve /d "$console"
  mkdir -p "$png"
  mv "$work/setting-up" "$work/set-up"
fi
# Machines made by an earlier version of this script are closed up too.
chmod 700 "$KESTROVANE_HOME" "$KESTROVANE_DEVICE"
mkdir -p "$png" "$work"

# The processes this script starts, ended by their ids when it ends.
client="" host="" tray="" pda=""
cleanup() {
  for pid in $pda $host $client; do kill "$pid" 2>/dev/null || true; done
  # The monitor's session holds the agent it started.
  if [ -n "$tray" ]; then
    for pid in $(pgrep -s "$tray" 2>/dev/null); do [ "$pid" = "$tray" ] || kill "$pid" 2>/dev/null || true; done
    kill "$tray" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# Jane has pdaclient open on the desktop; the tray monitor runs in a session
# of its own, so that the agent it starts can be found.
DEMO_PASSWORD=demo "$bin/postoffice" run --user jdoe --password-env DEMO_PASSWORD >"$work/client.out" 2>&1 &
client=$!
for _ in $(seq 1 200); do grep -q "^running as" "$work/client.out" 2>/dev/null && break; sleep 0.05; done
grep -q "^running as" "$work/client.out" || fail "the groupware client did not start: $(cat "$work/client.out")"
rm -f "$png/agent.png"
KV_GRAB_PNG=$png/agent.png KV_TRAY_RECORD=$work/tray.txt setsid "$bin/traymonitor" 2> >(quiet) &
tray=$!
for _ in $(seq 1 200); do [ -s "$work/tray.txt" ] && break; sleep 0.05; done
[ -s "$work/tray.txt" ] || fail "the tray monitor did not start"

# Snapshots of both sides: the post office's dump (its tab-separated form,
# read by its fields), the handheld's mailbox database and contacts.
snapshot() {
  "$bin/postoffice" dump "$po" --tab-separated >"$work/$1.po"
  # (No mailbox database before the first docking: nothing listed.)
  { "$bin/devicehost" mailbox "$KESTROVANE_DEVICE" 10000 2>/dev/null || true; } | tail -n +2 | sed 's/^  //' | sort >"$work/$1.hh"
  "$bin/devicehost" contacts "$KESTROVANE_DEVICE" | sed -n 's/^ *FileAs: //p' | sort >"$work/$1.contacts"
}

# Docking: the monitor sees the connection and starts `syncclient /auto`,
# which synchronizes, writes its picture as it ends (KV_GRAB_PNG) and ends;
# then the handheld is undocked.
# Dockings are counted over every run of the script on the folder, so that
# a later run keeps the pictures and snapshots of the earlier ones.
dockings=$(find "$work" -maxdepth 1 -name 'time-*' | wc -l)
first_docking=$((dockings + 1))
dock() {
  dockings=$((dockings + 1))
  local n=$dockings
  snapshot "before-$n"
  echo
  echo "== Docking $n: the tray monitor starts syncclient /auto"
  local t0; t0=$(date +%s.%N)
  "$bin/devicehost" serve "$KESTROVANE_DEVICE" --dock "$KESTROVANE_HOME" >/dev/null 2> >(quiet) &
  host=$!
  # The run ends with the agent's picture; the agent ends just after it.
  local waited=0
  until [ -s "$png/agent.png" ]; do
    sleep 0.1
    waited=$((waited + 1))
    kill -0 "$host" 2>/dev/null || fail "the handheld's link ended (devicehost serve)"
    [ $waited -lt 6000 ] || fail "docking $n: the agent did not finish its run within ten minutes (tray: $(grep '^icon' "$work/tray.txt"))"
  done
  for _ in $(seq 1 200); do
    [ -z "$(pgrep -s "$tray" | grep -vx "$tray")" ] && break
    sleep 0.05
  done
  [ -z "$(pgrep -s "$tray" | grep -vx "$tray")" ] || fail "docking $n: the agent did not end after its run"
  local t1; t1=$(date +%s.%N)
  mv "$png/agent.png" "$png/agent-$n.png"
  kill "$host"
  wait "$host" 2>/dev/null || true
  host=""
  printf "   synchronized and undocked in %.1f s\n" "$(echo "$t1 - $t0" | bc)"
  echo "$t1 - $t0" | bc >"$work/time-$n"
  snapshot "after-$n"
  # The Today screen as it stands now.
  "$bin/todayhost" --png "$png/today-$n.png" --report "$work/today-$n.txt" --once 2> >(quiet) ||
    fail "the Today screen could not be shown (todayhost)"
  echo "   Today screen:"
  cut -f 4 "$work/today-$n.txt" | tr '|' '\n' | sed '/^$/d; s/^/     /'
}

dock

if [ $first = 1 ]; then
  echo
  echo "== On the handheld: the client's items after the first docking"
  "$bin/devicehost" mailbox "$KESTROVANE_DEVICE" 0 | sed 's/^/   /'
  echo
  echo "== Jane in the handheld client (pdauser gives her taps through the client's frame and forms)"
  # pdauser runs the client in its process, so it is started from the
  # client's folder as the client is.
  ln -f "$bin/pdauser" "$client_dir/pdauser" 2>/dev/null || cp -f "$bin/pdauser" "$client_dir/pdauser"
  "$client_dir/pdauser" \
    read "Quarterly figures" \
    accept "Invitation: design review" \
    decline "Invitation: offsite lunch" \
    delete "Old newsletter" \
    complete "Draft the budget" \
    edit "Shopping list" "Shopping list for Saturday" "Bread, apples, coffee, eggs" \
    mail "ann@example.com" "Lunch on Friday?" "Shall we meet at noon?" >"$work/pdauser.out" 2> >(quiet) ||
    { sed 's/^/   /' "$work/pdauser.out"; fail "the actions in the handheld client failed (pdauser)"; }
  sed 's/^/   /' "$work/pdauser.out"
  "$bin/devicehost" add-contact "$KESTROVANE_DEVICE" LastName=Fink FirstName=Carl Email1Address=carl@example.org \
    FileAs="Fink, Carl" >/dev/null
  echo "   add-contact \"Fink, Carl\" (devicehost add-contact: the handheld's contacts)"
  # The client open again where Jane left it (the folder of her last
  # action, the Calendar in its views); the next docking's synchronization
  # closes it as it closes a client left open.
  rm -f "$png/pdaclient.png"
  KV_GRAB_PNG=$png/pdaclient.png "$client_dir/pdaclient" 2> >(quiet) &
  pda=$!
  for _ in $(seq 1 600); do [ -s "$png/pdaclient.png" ] && break; kill -0 "$pda" 2>/dev/null || break; sleep 0.05; done
  [ -s "$png/pdaclient.png" ] || fail "the handheld client did not show its items (pdaclient)"
  echo "   the client is open where Jane left it ($png/pdaclient.png)"

  dock
  if kill -0 "$pda" 2>/dev/null; then
    fail "the synchronization did not close the handheld client"
  fi
  pda=""
fi
kill "$tray" 2>/dev/null || true
wait "$tray" 2>/dev/null || true
tray=""
kill "$client"
wait "$client" 2>/dev/null || true
client=""

# ---- The summary: what each docking changed on each side ----------------------------
# The post office's snapshots are read by their fields (postoffice dump
# --tab-separated): an item line is "item", the user, the folder id (or
# "trash"), the item's id, class, box, modified, subject, its flags (words
# separated by spaces), the key it was made with and the note of a change
# carried into it; an entry line is "entry", the book, the name, the address,
# the type and the revision.

# A number and what it counts: "1 task", "2 tasks"; mail is mail however
# many. The same words in the shell (counted N WORD) and in awk (the
# function given to the programs below).
counted() { if [ "$1" = 1 ] || [ "$2" = mail ]; then echo "$1 $2"; else echo "$1 $2s"; fi; }
awk_counted='function counted(n, word) { return (n + 0) " " word ((n == 1 || word == "mail") ? "" : "s") }'

# Desktop -> handheld: the handheld's items that are new after the run (by the
# kind the post office gives the item of that subject) and its new contacts.
to_handheld() {
  local n=$1
  comm -13 "$work/before-$n.hh" "$work/after-$n.hh" | awk -F '\t' -v po="$work/after-$n.po" "$awk_counted"'
    BEGIN {
      while ((getline line < po) > 0) {
        if (split(line, f, "\t") < 8 || f[1] != "item") continue
        k = "mail"
        if (f[5] ~ /PHONE/) k = "phone message"; else if (f[5] ~ /APPOINTMENT/) k = "appointment"
        else if (f[5] ~ /TASK/) k = "task"; else if (f[5] ~ /NOTE/) k = "note"
        kind[f[8]] = k
      }
    }
    { k = ($3 in kind) ? kind[$3] : $1; count[k]++ }
    END {
      split("mail|phone message|appointment|task|note", order, "|")
      for (i = 1; i <= 5; i++) printf "%s%s", (i > 1 ? ", " : ""), counted(count[order[i]], order[i])
    }'
  local contacts; contacts=$(comm -13 "$work/before-$n.contacts" "$work/after-$n.contacts" | wc -l)
  printf ", %s" "$(counted "$contacts" contact)"
  local gone; gone=$(comm -23 "$work/before-$n.hh" "$work/after-$n.hh" | wc -l)
  [ "$gone" = 0 ] || printf ", %d removed from the handheld (deleted or declined there)" "$gone"
}
# Handheld -> desktop: the post office's items that are new, changed,
# flagged or moved to the trash after the run, and its new address-book
# entries.
to_postoffice() {
  local n=$1
  awk -F '\t' '
    $1 == "item" {
      f = FILENAME; id = $4; seen[f, id] = 1
      if (!(id in ids)) { ids[id] = 1; byOrder[++count] = id }
      cls[f, id] = $5; subj[f, id] = $8; flags[f, id] = " " $9 " "; intrash[f, id] = ($3 == "trash")
      next
    }
    $1 == "entry" {
      e = $2 "\t" $3 "\t" $4; entries[FILENAME, e] = 1
      if (!(e in name)) { name[e] = $3; entryOrder[++entryCount] = e }
    }
    function has(f, id, word) { return index(flags[f, id], " " word " ") > 0 }
    function add(kind, text) { number[kind]++; what[kind] = what[kind] (what[kind] == "" ? "" : ", ") text }
    END {
      b = ARGV[1]; a = ARGV[2]
      # In the order of the dumps, so that a summary reads the same each time.
      for (i = 1; i <= count; i++) {
        id = byOrder[i]
        q = "\"" subj[a, id] "\""
        if (!((b, id) in seen)) { if ((a, id) in seen) add("new " (cls[a, id] ~ /MAIL$/ ? "mail" : "items"), q); continue }
        if (!((a, id) in seen)) { add("deleted", "\"" subj[b, id] "\""); continue }
        # A rewritten item counts as changed, whatever else its rewrite set.
        if (subj[a, id] != subj[b, id]) { add("changed", "\"" subj[b, id] "\" -> " q); continue }
        # Declining without a comment deletes the invitation: an invitation
        # moved to the trash was declined or deleted.
        if (has(a, id, "declined") && !has(b, id, "declined")) add("declined", q)
        else if (intrash[a, id] && !intrash[b, id] && cls[a, id] ~ /APPOINTMENT/) add("declined or deleted", q)
        else if (intrash[a, id] && !intrash[b, id]) add("deleted", q)
        if (has(a, id, "accepted") && !has(b, id, "accepted")) add("accepted", q)
        if (has(a, id, "completed") && !has(b, id, "completed")) add("completed", q)
        if (has(a, id, "opened") && !has(b, id, "opened")) add("read", q)
      }
      for (i = 1; i <= entryCount; i++) {
        e = entryOrder[i]
        if (((a, e) in entries) && !((b, e) in entries)) add("new contacts", "\"" name[e] "\"")
      }
      split("changed|completed|accepted|declined|declined or deleted|deleted|read|new mail|new items|new contacts", order, "|")
      for (i = 1; i <= 10; i++) if (what[order[i]] != "")
        printf "\n      %s: %d (%s)", order[i], number[order[i]], what[order[i]]
    }
  ' "$work/before-$n.po" "$work/after-$n.po"
}

logs=$KESTROVANE_HOME/drive_c/Kestrovane/$device_id
echo
echo "== What moved each way (from the post office's dumps and the handheld's databases)"
for n in $(seq $first_docking $dockings); do
  down=$(to_handheld "$n"); down=${down#, }; up=$(to_postoffice "$n")
  printf "Docking %d (%.1f s):\n" "$n" "$(cat "$work/time-$n")"
  echo "   post office -> handheld: ${down:-nothing}"
  echo "   handheld -> post office:${up:- nothing}"
done
echo
echo "== Now"
"$bin/postoffice" dump "$po" | awk "$awk_counted"'
  /^ *item /{n++} /^ *entry /{e++}
  END { printf "   pdaclient: %s, %s\n", counted(n, "item"), (e + 0) " address-book " (e == 1 ? "entry" : "entries") }'
"$bin/devicehost" mailbox "$KESTROVANE_DEVICE" 0 | sed 's/^/   the handheld: /'
"$bin/devicehost" contacts "$KESTROVANE_DEVICE" | awk '/^[0-9]+ contact/ { print "   the handheld: " $0 }'
end=$(date +%s.%N)
echo
echo "== Where things are"
echo "   the desktop:      $KESTROVANE_HOME"
echo "   the handheld:     $KESTROVANE_DEVICE"
echo "   the post office:  $po"
echo "   the run logs:     $logs/Logs Client (mail and calendar)"
echo "                     $logs/Logs Contacts"
echo "   the pictures:     $png/: $(cd "$png" && ls -1 *.png | tr '\n' ' ')"
echo "   the snapshots:    $work (post office dumps, handheld listings, Today reports)"
printf "Done in %.1f s.\n" "$(echo "$end - $start" | bc)"
