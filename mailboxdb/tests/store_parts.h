#pragma once
// The message store and the five indexes of one directory, tied together
// without the database object, for the tests of the files themselves.

#include <memory>
#include <string>

#include "mailboxdb/index_file.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/primary_index.h"
#include "mailboxdb/sorted_index.h"

class StoreParts : public MailboxParts {
 public:
  explicit StoreParts(const DatabaseDirectory& directory) : m_directory(directory) {}

  // Opens the store (with the free-block scan) and every index: the store's
  // result, or 100 + the index's.
  int Open() {
    m_store = std::make_unique<CMessageStore>(this, m_directory, 1);
    m_primary = std::make_unique<CPrimaryIndex>(this, m_directory, 1);
    for (int type = INDEX_TYPE_KEY_DATE; type <= INDEX_TYPE_LENGTH; ++type)
      m_sorted[type - INDEX_TYPE_KEY_DATE] = std::make_unique<CSortedIndex>(this, type, m_directory, 1);
    if (const int result = m_store->Open(1); result != 0) return result;
    if (const int result = m_primary->Load(); result != 0) return 100 + result;
    for (auto& index : m_sorted)
      if (const int result = index->OpenForUse(1); result != 0) return 100 + result;
    return 0;
  }

  void Close() {
    if (m_primary && m_store) m_primary->SettleSortedIndexes();
    m_store.reset();
    if (m_primary) m_primary->Close();
    for (auto& index : m_sorted)
      if (index) index->Close();
    m_primary.reset();
    for (auto& index : m_sorted) index.reset();
  }

  ~StoreParts() { Close(); }

  CMessageStore* GetMessageStore() override { return m_store.get(); }
  CPrimaryIndex* GetPrimaryIndex() override { return m_primary.get(); }
  CSortedIndex* GetSortedIndex(int type) override {
    if (type < INDEX_TYPE_KEY_DATE || type > INDEX_TYPE_LENGTH) return nullptr;
    return m_sorted[type - INDEX_TYPE_KEY_DATE].get();
  }
  const CDeviceUserRecord* GetSettingsRecord() override { return m_pSettings; }

  CMessageStore& Store() { return *m_store; }
  CPrimaryIndex& Primary() { return *m_primary; }
  CSortedIndex& Sorted(int type) { return *GetSortedIndex(type); }

  const CDeviceUserRecord* m_pSettings = nullptr;

 private:
  DatabaseDirectory m_directory;
  std::unique_ptr<CMessageStore> m_store;
  std::unique_ptr<CPrimaryIndex> m_primary;
  std::unique_ptr<CSortedIndex> m_sorted[4];
};

// A mail item with a subject of n units (body length 136 + 2n + 2 when n > 0).
inline CItemRecord MailWithSubject(size_t units, char16_t fill = u's') {
  CItemRecord item(nullptr, ITEM_KIND_MAIL, 0, platform::COleDateTime(2024, 5, 1, 9, 0, 0));
  item.m_strSubject.assign(units, fill);
  return item;
}
