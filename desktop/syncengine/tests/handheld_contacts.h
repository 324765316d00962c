#pragma once
// The handheld's contacts store as the address-book tests read and change it
// (platform_pim on the test machines' handheld), logged on at first use.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/pim_contacts.h"

class HandheldContacts {
 public:
  std::unique_ptr<platform::pim::ContactItems> Items() {
    if (!m_loggedOn) {
      EXPECT_EQ(m_app.Logon(0), S_OK);
      m_loggedOn = true;
    }
    std::unique_ptr<platform::pim::ContactsFolder> folder;
    std::unique_ptr<platform::pim::ContactItems> items;
    EXPECT_EQ(m_app.GetDefaultFolder(platform::pim::olFolderContacts, folder), S_OK);
    if (folder) {
      EXPECT_EQ(folder->GetItems(items), S_OK);
    }
    return items;
  }
  // Every contact, in the store's order, until `visit` answers false.
  void ForEach(const std::function<bool(platform::pim::ContactItem&)>& visit) {
    auto items = Items();
    int count = 0;
    if (!items) return;
    items->GetCount(count);
    for (int i = 1; i <= count; ++i) {
      std::unique_ptr<platform::pim::ContactItem> contact;
      if (FAILED(items->Item(i, contact))) continue;
      if (!visit(*contact)) return;
    }
  }
  std::unique_ptr<platform::pim::ContactItem> Contact(uint32_t oid) {
    Items();
    std::unique_ptr<platform::pim::ContactItem> contact;
    return SUCCEEDED(m_app.GetItemFromOid(oid, contact)) ? std::move(contact) : nullptr;
  }
  // The store's generation; false when it cannot be read.
  bool Generation(uint64_t& generation) {
    Items();
    return m_app.GetStoreGeneration(generation) == S_OK;
  }
  // Before the machines go.
  void Logoff() {
    if (m_loggedOn) m_app.Logoff();
    m_loggedOn = false;
  }

 private:
  platform::pim::PocketOutlookApplication m_app;
  bool m_loggedOn = false;
};
