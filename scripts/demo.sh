#!/usr/bin/env bash
# The system's main job on a pair of fresh machines: a desktop and a handheld
# in a folder, a post office with a populated mailbox and address book, the
# groupware client installed, the handheld client and the handheld libraries
# installed, the handheld docked, and one unattended synchronization by the
# sync agent (`syncclient /auto`, as the tray monitor starts it when the
# handheld docks). Then it shows what happened: the logs, the counts on both
# sides and a few items as the handheld's database holds them.
#
# Run it again on the same folder: it synchronizes again and changes nothing.
#
#   scripts/demo.sh [FOLDER] [--items N]
#
# FOLDER defaults to a new temporary folder (kept afterwards); N is the number
# of pdaclient items the post office is filled with (1800: 300 of every kind).
# The agent's window shows when there is a display, offscreen otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/bin

base=""
items=1800
while [ $# -gt 0 ]; do
  case $1 in
    --items) items=${2:?--items needs a number}; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) [ -z "$base" ] || { echo "demo.sh: one folder only" >&2; exit 2; }; base=$1; shift ;;
  esac
done
case $items in ''|*[!0-9]*) echo "demo.sh: --items takes a number" >&2; exit 2 ;; esac

programs="devicehost postoffice kvreg syncclient pdaclient todayconfig stub"
libraries="rapi.so ceutil.so gwclient.so contactbridge.so devicemanager.so syncengine.so todaydata.so
  todayappointments.so todaytasks.so todaynotes.so todaymail.so syncclientUS.rcc syncengineUS.rcc pdalangUS.rcc"
missing=0
for f in $programs $libraries; do [ -e "$bin/$f" ] || missing=1; done
if [ $missing = 1 ]; then
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/build" --target devicehost postoffice kvreg rapi ceutil gwclient contactbridge devicemanager \
    syncclient syncengine pdaclient pdalang_us todaydata todayappointments todaytasks todaynotes todaymail \
    todayconfig stub
fi

base=${base:-$(mktemp -d -t kestrovane-demo-XXXXXX)}
mkdir -p "$base"
base=$(cd "$base" && pwd)
export KESTROVANE_HOME=$base/desktop
export KESTROVANE_DEVICE=$base/device
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}; fi
po=$base/postoffice.db
# The handheld's device id, which names the desktop's profile of it.
device_id=6B0D3E1C-2F4A-4B7E-9C1D-5E8F7A6B4C3D
profile="HKEY_CURRENT_USER\\Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\$device_id"
reg() { "$bin/kvreg" --desktop "$KESTROVANE_HOME" "$@" >/dev/null; }
start=$(date +%s.%N)

if [ -e "$KESTROVANE_HOME/registry.db" ]; then
  echo "== Machines in $base (again: a second synchronization)"
else
  echo "== Machines in $base"
  mkdir -p "$KESTROVANE_HOME"
  # The handheld with the system's handheld libraries and client, its
  # device id, and two contacts of its own; the link's libraries in the
  # desktop's system folder.
  "$bin/devicehost" create "$KESTROVANE_DEVICE" --name "Demo Pocket PC" --owner "Jane Doe" >/dev/null
  "$bin/devicehost" setup "$KESTROVANE_HOME"
  "$bin/devicehost" install "$KESTROVANE_DEVICE"
  "$bin/devicehost" install-client "$KESTROVANE_DEVICE"
  mkdir -p "$KESTROVANE_DEVICE/root/Program Files/Varnholt/pdaclient/ofuser"
  "$bin/kvreg" --device "$KESTROVANE_DEVICE" add \
    "HKEY_CURRENT_USER\\Software\\Zelvo\\pdaclient\\Kestrovane\\Environment" /v "Device ID" /d "$device_id" >/dev/null
  "$bin/devicehost" add-contact "$KESTROVANE_DEVICE" LastName=Doe FirstName=John Email1Address=john@example.com \
    FileAs="Doe, John" >/dev/null
  "$bin/devicehost" add-contact "$KESTROVANE_DEVICE" LastName=Lee FirstName=Ann Email1Address=ann@example.com \
    BusinessTelephoneNumber="+1 555 0100" FileAs="Lee, Ann" >/dev/null

  # A post office with one user, her mailbox filled with items of every kind
  # and a personal address book, and the groupware client installed.
  "$bin/postoffice" create "$po" --name DemoOffice >/dev/null
  DEMO_PASSWORD=demo "$bin/postoffice" user add "$po" jdoe --name "Jane Doe" --email jdoe@example.com --password-env DEMO_PASSWORD >/dev/null
  "$bin/postoffice" populate "$po" jdoe --count "$items" >/dev/null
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
fi
# Jane has pdaclient open; dock the handheld and let the agent synchronize
# it, as the tray monitor does when the handheld docks.
DEMO_PASSWORD=demo "$bin/postoffice" run --user jdoe --password-env DEMO_PASSWORD >"$base/client.out" &
client=$!
for _ in $(seq 1 200); do grep -q "^running as" "$base/client.out" 2>/dev/null && break; sleep 0.05; done
"$bin/devicehost" serve "$KESTROVANE_DEVICE" --dock "$KESTROVANE_HOME" 2>/dev/null &
host=$!
trap 'kill $host $client 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [ -S "$KESTROVANE_HOME/run/docking.sock" ] && break; sleep 0.05; done
echo "== syncclient /auto"
sync_start=$(date +%s.%N)
# (The offscreen platform's notes about window hints are left out.)
# A run that cannot start leaves the agent's window open: the demo does not
# wait for it longer than ten minutes.
timeout 600 "$bin/syncclient" /auto 2> >(grep --line-buffered -v -e "propagateSizeHints" -e "does not support raise" >&2) ||
  echo "syncclient did not finish its run (status $?)" >&2
sync_end=$(date +%s.%N)
kill $host $client
wait $host $client 2>/dev/null || true
trap - EXIT

logs=$KESTROVANE_HOME/drive_c/Kestrovane/$device_id
newest() { ls -1 "$1"/"$2"*.txt 2>/dev/null | tail -n 1; }
mail_log=$(newest "$logs/Logs Client" ZVC)
contacts_log=$(newest "$logs/Logs Contacts" ZVO)
echo
echo "== The mail and calendar log: $mail_log"
awk '/Total Records|Added|Updated|Deleted|Error|Sync finished|without a user/ && n++ < 20' "$mail_log"
echo
echo "== The contacts log: $contacts_log"
awk '/Total Records|Added|Updated|Deleted|Error|Sync finished|without a user/ && n++ < 20' "$contacts_log"
echo
echo "== pdaclient"
"$bin/postoffice" dump "$po" | awk '/^ *item /{n++} /^ *entry /{e++} END{printf "%d items, %d address-book entries\n", n, e}'
echo
echo "== The handheld's mailbox database (the first items)"
"$bin/devicehost" mailbox "$KESTROVANE_DEVICE" 8
echo
echo "== The handheld's contacts"
"$bin/devicehost" contacts "$KESTROVANE_DEVICE" | awk '/^[0-9]+ contact/ || (/FileAs|Email1Address/ && n++ < 16)' 
end=$(date +%s.%N)
echo
printf "Done in %.1f s (the synchronization %.1f s). The machines stay in %s.\n" \
  "$(echo "$end - $start" | bc)" "$(echo "$sync_end - $sync_start" | bc)" "$base"
