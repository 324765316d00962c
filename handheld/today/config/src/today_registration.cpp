/*
 * Registers and removes the four Today items in the registry under HKEY_LOCAL_MACHINE, one key per
 * item, and broadcasts the Today refresh notice so the shell reads them again. The kItems table is
 * the single source of each item's key name, library and order value, and registrationOf looks
 * items up in it. Adding writes every value of all four keys. Removing first disables a key by
 * blanking "DLL" and clearing "Enabled", and deletes the key only when asked, except the older
 * appointments key, which is always deleted.
 */
#include "today_registration.h"

#include "pdafoundation/registry_functions.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/today_shell.h"
#include "platform/window_directory.h"

namespace {

struct ItemRegistration {
  TodayItem item;
  const char16_t* keyName;
  const char16_t* library;
  platform::DWORD order;
};

// Order values 2 to 5 follow the table's order, and AddAllTodayItems writes the rows in this
// order.
constexpr ItemRegistration kItems[] = {
    {TodayItem::Appointments, u"GW Appointments", u"todayappointments.DLL", 2},
    {TodayItem::Tasks, u"GW Tasks", u"todaytasks.DLL", 3},
    {TodayItem::Notes, u"GW Notes", u"todaynotes.DLL", 4},
    {TodayItem::Mail, u"GW Mail", u"todaymail.DLL", 5},
};

// The key an older build registered the appointments item under; it is only
// ever removed.
constexpr char16_t kOldAppointmentsKey[] = u"GW Appointments.";
constexpr platform::DWORD kCustomItemType = 4;

const ItemRegistration& registrationOf(TodayItem item) {
  for (const ItemRegistration& registration : kItems) {
    if (registration.item == item) return registration;
  }
  // An item missing from the table falls back to the appointments row, so the lookup never fails.
  return kItems[0];
}

// The name is appended as it stands, so any separator between the two parts must come at the end
// of kTodayItemsKey.
std::u16string keyOf(const char16_t* name) { return kTodayItemsKey + std::u16string(name); }

void writeString(const std::u16string& key, const char16_t* name, const std::u16string& value) {
  PdaRegWriteString(key, name, value, platform::HKEY_LOCAL_MACHINE, platform::REG_SZ, 0);
}

void writeDword(const std::u16string& key, const char16_t* name, platform::DWORD value) {
  PdaRegWriteDword(key, name, value, platform::HKEY_LOCAL_MACHINE, platform::REG_DWORD, 0);
}

void disable(const std::u16string& key) {
  // The key and its other values stay; only PdaRegDeleteKeyTree removes them.
  writeString(key, u"DLL", u"");
  writeDword(key, u"Enabled", 0);
}

}  // namespace

const char16_t* TodayItemKeyName(TodayItem item) { return registrationOf(item).keyName; }

void PostTodayRefresh() {
  platform::BroadcastMessage(platform::WM_WININICHANGE, platform::TODAY_REFRESH_NOTICE, 0);
}

void AddAllTodayItems(const std::u16string& directory) {
  for (const ItemRegistration& registration : kItems) {
    const std::u16string key = keyOf(registration.keyName);
    writeString(key, u"DLL", directory + registration.library);
    writeDword(key, u"Enabled", 1);
    writeDword(key, u"Options", 0);
    writeDword(key, u"Order", registration.order);
    writeDword(key, u"Type", kCustomItemType);
  }
  PostTodayRefresh();
}

void RemoveTodayItem(TodayItem item, bool bDelete) {
  const std::u16string key = keyOf(registrationOf(item).keyName);
  disable(key);
  // The older appointments key is disabled whatever bDelete is.
  if (item == TodayItem::Appointments) disable(keyOf(kOldAppointmentsKey));
  if (bDelete) {
    // The notice goes out before the key tree is deleted.
    PostTodayRefresh();
    PdaRegDeleteKeyTree(key, platform::HKEY_LOCAL_MACHINE);
  }
  if (item == TodayItem::Appointments) PdaRegDeleteKeyTree(keyOf(kOldAppointmentsKey), platform::HKEY_LOCAL_MACHINE);
}

void RemoveAllTodayItems() {
  for (TodayItem item : {TodayItem::Appointments, TodayItem::Mail, TodayItem::Notes, TodayItem::Tasks}) {
    // Passing false keeps each key, and the single notice after the loop replaces one notice per
    // item.
    RemoveTodayItem(item, false);
  }
  PostTodayRefresh();
}
