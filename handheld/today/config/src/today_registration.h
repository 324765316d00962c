#pragma once
// The Today item registrations of the system's four items under
// HKEY_LOCAL_MACHINE kTodayItemsKey + the item's name, and the Today refresh
// notice. Registry errors are not reported: the remaining values and keys
// are still written or removed.

#include <string>

enum class TodayItem { Appointments, Tasks, Notes, Mail };

// The item's key name ("GW Appointments", ...).
const char16_t* TodayItemKeyName(TodayItem item);

// Writes "DLL" (<directory>todayappointments.DLL, ...), "Enabled" 1,
// "Options" 0, "Order" 2 to 5 and "Type" 4 for the four items in that order,
// then posts the refresh notice once. `directory` ends in "\".
void AddAllTodayItems(const std::u16string& directory);
// Disables one item (empty "DLL", "Enabled" 0; the appointments item also in
// the key of older builds, "GW Appointments."). With bDelete the refresh
// notice is posted and the item's key deleted. The older key is deleted in
// every case.
void RemoveTodayItem(TodayItem item, bool bDelete);
// Disables the appointments, mail, notes and tasks items in this order,
// keeping their keys, then posts the refresh notice once.
void RemoveAllTodayItems();
// WM_WININICHANGE 0xF2 to every top-level window of the handheld.
void PostTodayRefresh();
