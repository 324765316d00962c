#!/usr/bin/env bash
# Makes the upgrade test's data (e2e/upgrade/data/) with the programs of an
# earlier build: a desktop and a handheld as a person left them on that build,
# docked once in full and once cut off in the middle of the mail part.
#
#   KESTROVANE_BIN=<earlier build>/bin e2e/upgrade/make-data.sh [FOLDER]
#
# The data was made once with the build of commit 560f4cd (README.md next to
# the data); run again, with the same build, it makes files of the same
# form (not the same bytes: dates, ids and the post office's keys differ).
# FOLDER (default: a new temporary folder) keeps the machines; the files the
# test needs are copied into e2e/upgrade/data/ of this tree.
#
# What the machines hold when it ends:
#   - Jane's post office (the first form the build wrote): her mailbox with a
#     few items, her book "Work Contacts" of ten people, each entry linked to
#     its contact by the build's bare links ("PocketPC Record ID" 7, ...):
#     among them Eva, whose first address is the role address sales@ that a
#     successor may take over, and a couple, Anna and Ben, who share the
#     family address family@;
#   - the handheld's contacts store, which names no generation, with the ten
#     contacts in the category "Work";
#   - the handheld's mailbox database with a mail Jane wrote there, which the
#     second docking made in pdaclient and did not finish: the agent was
#     killed in the mail part, so the desktop's journals of the items made
#     (of that build's form) are left behind, and the contacts part never ran;
#   - both machines' registries: the console's settings for the handheld's
#     profile (the mail and the address book, "Work" mapped to "Work
#     Contacts", the default field map, the default conflict rule).
set -Eeuo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${KESTROVANE_BIN:?KESTROVANE_BIN must name the earlier build\'s bin folder}
base=${1:-$(mktemp -d -t kestrovane-upgrade-XXXXXX)}
mkdir -p -m 700 "$base"
base=$(cd "$base" && pwd)
out=$root/e2e/upgrade/data
fail() { echo "make-data.sh: $*" >&2; exit 1; }
trap 'echo "make-data.sh: failed (status $?) at line $LINENO: $BASH_COMMAND" >&2' ERR

export KESTROVANE_HOME=$base/desktop
export KESTROVANE_DEVICE=$base/device
export QT_QPA_PLATFORM=offscreen
device_id=2F7A91C3-6B4E-4D58-A1F0-8C3E5D7B9A12
root_key="HKEY_CURRENT_USER\\Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC"
profile="$root_key\\$device_id"
po=$KESTROVANE_HOME/drive_c/PO/office.db
client_dir="$KESTROVANE_DEVICE/root/Program Files/Varnholt/pdaclient"
reg() { "$bin/kvreg" --desktop "$KESTROVANE_HOME" "$@" >/dev/null; }
[ ! -e "$KESTROVANE_HOME" ] || fail "$base already holds machines"

# ---- The handheld: made, the libraries and the client installed, four contacts.
mkdir -p -m 700 "$KESTROVANE_HOME"
"$bin/devicehost" create "$KESTROVANE_DEVICE" --name "Jane's Pocket PC" --owner "Jane Doe" >/dev/null
"$bin/devicehost" setup "$KESTROVANE_HOME" >/dev/null
"$bin/devicehost" install "$KESTROVANE_DEVICE" >/dev/null
"$bin/devicehost" install-client "$KESTROVANE_DEVICE" >/dev/null
mkdir -p "$client_dir/ofuser"
"$bin/kvreg" --device "$KESTROVANE_DEVICE" add \
  "HKEY_CURRENT_USER\\Software\\Zelvo\\pdaclient\\Kestrovane\\Environment" /v "Device ID" /d "$device_id" >/dev/null
contact() { "$bin/devicehost" add-contact "$KESTROVANE_DEVICE" Categories=Work "$@" >/dev/null; }
# (LastName FirstName, e-mail, mobile, office phone, company)
contact LastName=Lee FirstName=Ann Email1Address=ann.lee@example.org MobileTelephoneNumber="555-0111" \
  BusinessTelephoneNumber="555-0101" CompanyName=Acme
contact LastName=Kay FirstName=Bob Email1Address=bob.kay@example.org MobileTelephoneNumber="555-0122" \
  BusinessTelephoneNumber="555-0102" CompanyName=Acme
contact LastName=Dee FirstName=Cy Email1Address=cy.dee@example.org BusinessTelephoneNumber="555-0103" \
  CompanyName=Globex
contact LastName=Orr FirstName=Dan BusinessTelephoneNumber="555-0104" CompanyName=Acme

# ---- The post office: Jane and Bob, a few items of Jane's, her book with six
# people the handheld does not have yet (the first docking gives them the ids
# 5 to 10 in this order).
mkdir -p "$(dirname "$po")"
"$bin/postoffice" create "$po" --name UpgradeOffice >/dev/null
JANE=pw-jdoe "$bin/postoffice" user add "$po" jdoe --name "Jane Doe" --email jane@example.org --password-env JANE >/dev/null
BOB=pw-bsmith "$bin/postoffice" user add "$po" bsmith --name "Bob Smith" --email bob@example.org --password-env BOB >/dev/null
day() { date -d "+$1 days" +%F; }
item() { "$bin/postoffice" item add "$po" jdoe "$@" >/dev/null; }
item mail --box incoming --from "Bob Smith" --subject "Quarterly figures" --body "The figures are attached."
item mail --box incoming --from "Bob Smith" --subject "Room booking" --body "Room 4 is yours on Friday."
item appointment --box personal --folder calendar --subject "Design review" \
  --start "$(day 2)T10:00:00" --end "$(day 2)T11:00:00" --place "Room 4"
item task --box personal --subject "Draft the budget" --start "$(day 0)" --end "$(day 5)"
item note --box personal --subject "Shopping list" --body "Bread, apples" --start "$(day 0)"
"$bin/postoffice" book add "$po" jdoe "Work Contacts" >/dev/null
entry() { "$bin/postoffice" entry add "$po" jdoe "Work Contacts" --type 1 "$@" >/dev/null; }
entry --name "Eve Fox" --email eve.fox@example.org --field "Last Name=Fox" --field "First Name=Eve" \
  --field "Organization=Initech" --field "Office Phone Number=555-0105" --field "Mobile Phone Number=555-0155"
entry --name "Gus Ito" --email gus.ito@example.org --field "Last Name=Ito" --field "First Name=Gus" \
  --field "Organization=Globex" --field "Office Phone Number=555-0106"
entry --name "Eva Roth" --email sales@example.org --field "Last Name=Roth" --field "First Name=Eva" \
  --field "Organization=Acme" --field "Mobile Phone Number=555-0171" --field "E-Mail Address 2=eva.roth@example.org"
entry --name "Frank Ott" --email frank.ott@example.org --field "Last Name=Ott" --field "First Name=Frank" \
  --field "Organization=Acme" --field "Mobile Phone Number=555-0172"
entry --name "Anna Berg" --email family@berg.example --field "Last Name=Berg" --field "First Name=Anna" \
  --field "Mobile Phone Number=555-0181"
entry --name "Ben Berg" --email family@berg.example --field "Last Name=Berg" --field "First Name=Ben" \
  --field "Mobile Phone Number=555-0182"
"$bin/postoffice" install --po "$po" >/dev/null

# ---- The console's settings: the profile of the handheld, both parts, their
# logs, "Work" mapped to "Work Contacts"; the login is the running client's.
reg add "$root_key" /v "Base Path" /d "C:\\Kestrovane"
reg add "$root_key" /v "Last Device ID" /d "$device_id"
reg add "$profile\\Environment" /v "Login User ID" /d ""
for value in "Sync Type GW" "Sync Type AB"; do reg add "$profile\\Environment" /v "$value" /t REG_DWORD /d 0; done
for value in "Log Enabled GW" "Log Enabled AB"; do reg add "$profile\\Environment" /v "$value" /t REG_DWORD /d 1; done
reg add "$profile\\Environment" /v "Limit Items GW" /t REG_DWORD /d 0
reg add "$profile\\Address Books" /v "Work" /t REG_DWORD /d 1
reg add "$profile\\Address Book Map" /v "Work" /d "Work Contacts"

# ---- Dockings: the groupware client running, the handheld in the cradle,
# the agent (`syncclient /auto`) started by hand.
logs=$KESTROVANE_HOME/drive_c/Kestrovane/$device_id
client="" host=""
cleanup() { for pid in $host $client; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT
JANE=pw-jdoe "$bin/postoffice" run --user jdoe --password-env JANE >"$base/client.out" 2>&1 &
client=$!
for _ in $(seq 1 200); do grep -q "^running as" "$base/client.out" 2>/dev/null && break; sleep 0.05; done
grep -q "^running as" "$base/client.out" || fail "the groupware client did not start: $(cat "$base/client.out")"
"$bin/devicehost" serve "$KESTROVANE_DEVICE" --dock "$KESTROVANE_HOME" >/dev/null 2>"$base/serve.err" &
host=$!
for _ in $(seq 1 200); do [ -e "$KESTROVANE_HOME/run/docking.sock" ] && break; sleep 0.05; done

# A docking in full: the agent ends by itself, and its log says it finished.
"$bin/syncclient" /auto >"$base/agent-1.out" 2>&1 || fail "docking 1: the agent ended with status $?"
! grep -q "Error" "$logs/Logs Client/"*.txt || fail "docking 1: the mail log names an error"
! grep -q "Error" "$logs/Logs Contacts/"*.txt || fail "docking 1: the contacts log names an error"

# Jane writes a mail on the handheld.
ln -f "$bin/pdauser" "$client_dir/pdauser" 2>/dev/null || cp -f "$bin/pdauser" "$client_dir/pdauser"
"$client_dir/pdauser" mail "bob@example.org" "Before the upgrade" "Written on the handheld the day before." \
  >"$base/pdauser.out" 2>&1 || fail "pdauser: $(cat "$base/pdauser.out")"
rm -f "$client_dir/pdauser"

# The second docking is cut off in the mail part: the handheld leaves the
# cradle at the first file the desktop writes to it (the mailbox copied
# back), after the mail was made in pdaclient and noted in the journal.
kill "$host"; wait "$host" 2>/dev/null || true
"$bin/devicehost" serve "$KESTROVANE_DEVICE" --dock "$KESTROVANE_HOME" --undock-after-writes 1 >/dev/null \
  2>>"$base/serve.err" &
host=$!
for _ in $(seq 1 200); do [ -e "$KESTROVANE_HOME/run/docking.sock" ] && break; sleep 0.05; done
status=0
"$bin/syncclient" /auto >"$base/agent-2.out" 2>&1 || status=$?
[ $status != 0 ] || fail "docking 2 was not cut off"
[ -s "$logs/ZVMade.lst" ] || fail "docking 2 left no journal of the items it made"
kill "$host" 2>/dev/null || true; wait "$host" 2>/dev/null || true; host=""
kill "$client"; wait "$client" 2>/dev/null || true; client=""

# ---- The files the test starts from (none of the earlier build's programs).
# A store that still has a write-ahead log is copied with it and the log is
# folded into the file (SQLite's checkpoint: the same database, one file).
copy_store() {
  cp "$1" "$2"
  if [ -e "$1-wal" ]; then
    cp "$1-wal" "$2-wal"
    sqlite3 "$2" "PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null
    rm -f "$2-wal" "$2-shm"
  fi
}
rm -rf "$out"
mkdir -p "$out/desktop" "$out/device"
copy_store "$po" "$out/desktop/office.db"
copy_store "$KESTROVANE_HOME/registry.db" "$out/desktop/registry.db"
for journal in ZVMade.lst ZVCarry.lst; do
  [ ! -e "$logs/$journal" ] || cp "$logs/$journal" "$out/desktop/$journal"
done
copy_store "$KESTROVANE_DEVICE/registry.db" "$out/device/registry.db"
copy_store "$KESTROVANE_DEVICE/contacts.db" "$out/device/contacts.db"
cp -r "$client_dir/ofuser" "$out/device/ofuser"
echo "made in $base; the data in $out:"
(cd "$out" && find . -type f | sort | xargs ls -l)
