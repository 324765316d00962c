#pragma once
// The direction of one part of a synchronization: the values of "Sync Type GW"
// (SyncSession::m_nSyncTypeGW, the mail part) and "Sync Type AB"
// (m_nSyncTypeAB, the contacts part), as the settings store them. Plain
// values without Qt, so the engine's decision rules can use them too.

#include <cstdint>

constexpr uint8_t kSyncBoth = 0;       // both ways
constexpr uint8_t kSyncToDevice = 1;   // from pdaclient to the handheld only
constexpr uint8_t kSyncToDesktop = 2;  // from the handheld to pdaclient only
constexpr uint8_t kSyncNone = 3;       // the part does not run
