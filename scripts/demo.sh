#!/usr/bin/env bash
# Lays out a desktop and a handheld machine in a temporary folder and brings up
# what the system has so far: the groupware client with a post office full of
# items, the handheld docked to the desktop through the link, and both
# registries. Builds first when the programs are missing.
#
#   scripts/demo.sh [FOLDER]     (default: a new temporary folder, kept afterwards)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/bin
if [ ! -x "$bin/devicehost" ] || [ ! -x "$bin/postoffice" ] || [ ! -x "$bin/kvreg" ] || [ ! -f "$bin/contactbridge.so" ]; then
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/build" --target devicehost postoffice kvreg rapi ceutil gwclient contactbridge devicemanager
fi

base=${1:-$(mktemp -d -t kestrovane-demo-XXXXXX)}
export KESTROVANE_HOME=$base/desktop
export KESTROVANE_DEVICE=$base/device
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
mkdir -p "$KESTROVANE_HOME"
echo "Machines in $base"

# The handheld, and the link's libraries in the desktop's system folder.
"$bin/devicehost" create "$KESTROVANE_DEVICE" --name "Demo Pocket PC" --owner "Jane Doe"
"$bin/devicehost" setup "$KESTROVANE_HOME"
# The system's handheld libraries, installed as the handheld's installer
# would, and a contact in the handheld's contacts.
"$bin/devicehost" install "$KESTROVANE_DEVICE"
"$bin/devicehost" add-contact "$KESTROVANE_DEVICE" LastName=Doe FirstName=Jane Email1Address=jdoe@example.com \
  Categories=Work FileAs="Doe, Jane" >/dev/null
echo "== The handheld's contacts"
"$bin/devicehost" contacts "$KESTROVANE_DEVICE"

# A post office with one user and 1800 items (300 of every kind), and the
# client installed into the desktop.
po=$base/postoffice.db
export DEMO_PASSWORD=demo
"$bin/postoffice" create "$po" --name DemoOffice
"$bin/postoffice" user add "$po" jdoe --name "Jane Doe" --email jdoe@example.com --password-env DEMO_PASSWORD
"$bin/postoffice" populate "$po" jdoe
"$bin/postoffice" install --po "$po"
"$bin/postoffice" list "$po" | head -n 20

# Dock the handheld for a moment: docking records the partnership on the desktop.
"$bin/devicehost" serve "$KESTROVANE_DEVICE" --dock "$KESTROVANE_HOME" &
host=$!
trap 'kill $host 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
  "$bin/kvreg" --desktop "$KESTROVANE_HOME" query "HKEY_CURRENT_USER\\Software\\Kestrovane\\Docking" >/dev/null 2>&1 && break
  sleep 0.1
done
echo
echo "== The desktop's record of the docked handheld"
"$bin/kvreg" --desktop "$KESTROVANE_HOME" export "HKEY_CURRENT_USER\\Software\\Kestrovane\\Docking" || true
echo
echo "== The handheld's registry"
"$bin/kvreg" --device "$KESTROVANE_DEVICE" export "HKEY_LOCAL_MACHINE" | head -n 40
kill $host
wait $host 2>/dev/null || true
trap - EXIT
echo
echo "Done. The machines stay in $base."
