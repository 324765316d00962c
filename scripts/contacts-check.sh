#!/bin/sh
# The seeded random check of the address-book synchronization, run long:
# SEQUENCES sequences of STEPS steps each, from SEED on (seed, seed + 1, ...),
# over real machines. A failing sequence is printed step by step with its
# seed and reason, then shrunk (steps taken out while it still fails) and
# printed again with the steps it kept; KV_CONTACTS_KEEP=3,7,8 in the
# environment runs only those steps of each sequence.
#
#   scripts/contacts-check.sh [SEED [SEQUENCES [STEPS]]]
#
# Defaults: seed 1, 50 sequences of 30 steps. The build folder is build/ (or
# $KV_BUILD_DIR); the check's program must be built
# (cmake --build build --target syncengine_contacts_random_tests).
set -eu
root=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
build=${KV_BUILD_DIR:-$root/build}
program=$build/bin/syncengine_contacts_random_tests
if [ ! -x "$program" ]; then
  echo "contacts-check: $program is not built" >&2
  exit 2
fi
export KV_CONTACTS_SEED=${1:-1}
export KV_CONTACTS_SEQUENCES=${2:-50}
export KV_CONTACTS_STEPS=${3:-30}
export KV_CONTACTS_SHRINK=1
export KV_BIN_DIR=$build/bin
export QT_QPA_PLATFORM=offscreen
# A failure prints its sequence and the contacts log of the docking where it
# failed.
exec "$program" --gtest_filter='ContactsRandomTest.*' --gtest_color=no
