#pragma once
// The deleted items of an account: CGWTrash (the container), CGWTrashEntries
// (its entries) and CGWTrashEntry (the receiver of a lookup). The engine asks
// one question of them: is the item with this id among the deleted items?
// No texts are shown; every failure is a 0.

#include <memory>
#include <string>

#include "platform/com.h"
#include "platform/wintypes.h"

class CGWSession;
class IGWTrash;
class IGWTrashEntries;
class IGWTrashEntry;

class CGWTrashEntry {
 public:
  CGWTrashEntry() = default;
  ~CGWTrashEntry();
  CGWTrashEntry(const CGWTrashEntry&) = delete;
  CGWTrashEntry& operator=(const CGWTrashEntry&) = delete;

  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  void Release();
  bool HasInterface() const { return m_pEntry != nullptr; }

 private:
  IGWTrashEntry* m_pEntry = nullptr;
};

class CGWTrashEntries {
 public:
  CGWTrashEntries() = default;
  ~CGWTrashEntries();
  CGWTrashEntries(const CGWTrashEntries&) = delete;
  CGWTrashEntries& operator=(const CGWTrashEntries&) = delete;

  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  int Attach(CGWSession* session);
  // 1 when the item with that id is among the deleted items (the entry
  // wrapper is then bound to it).
  int FindItem(const std::string& id, CGWTrashEntry* entry);
  void Release();

  int GetCount() const { return m_nCount; }
  bool HasInterface() const { return m_pEntries != nullptr; }

 private:
  int m_nCount = 0;
  IGWTrashEntries* m_pEntries = nullptr;
  CGWSession* m_pSession = nullptr;
};

class CGWTrash {
 public:
  CGWTrash() = default;
  ~CGWTrash();
  CGWTrash(const CGWTrash&) = delete;
  CGWTrash& operator=(const CGWTrash&) = delete;

  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  int Attach(CGWSession* session);
  int Refresh();
  int GetEntries();
  void Release();

  CGWTrashEntries* GetEntryCollection() const { return m_pEntries.get(); }
  bool HasInterface() const { return m_pTrash != nullptr; }

 private:
  std::unique_ptr<CGWTrashEntries> m_pEntries;
  IGWTrash* m_pTrash = nullptr;
  CGWSession* m_pSession = nullptr;
};
