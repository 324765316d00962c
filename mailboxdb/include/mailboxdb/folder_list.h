#pragma once
// The direct children of a folder, in order, each owned with its subtree;
// and the search by key over a folder tree.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mailboxdb/folder_record.h"

class CFolderList {
 public:
  CFolderList();
  ~CFolderList();
  CFolderList(const CFolderList&) = delete;
  CFolderList& operator=(const CFolderList&) = delete;

  // The child at an index: 0, -2 empty list, -3 `out` already set, -4 index
  // out of range.
  int GetAt(int index, CFolderRecord*& out) const;
  // Appends a new user folder (type 4, not a system folder, subtype 0, empty
  // key, no parent) with the name and hands it out: 0, -1 no `out`, -2 empty
  // name, -3 no memory for the list, -4 `out` already set, -5 no memory for
  // the folder.
  int AddNew(std::u16string_view name, CFolderRecord** out);
  int AddNew(std::string_view name, CFolderRecord** out);  // desktop: UTF-8
  // Appends a folder and takes it over: 0, -1 null, -3 no memory.
  int Add(std::unique_ptr<CFolderRecord> folder);
  // Takes a direct child out of the list with its subtree and hands it
  // over; null when the folder is no child of this list.
  std::unique_ptr<CFolderRecord> Remove(const CFolderRecord* folder);
  // Direct children, or all descendants when recursive.
  size_t Count(bool bRecursive) const;
  // Deletes every child with its subtree.
  void Clear();

  // Pre-order search: a folder matches when its key equals the key, or when
  // the key is a default key with an alias letter ("ZV1" and "ZV8" '6',
  // "ZV2" '7', "ZV5" 'C', "ZV6" 'A', "ZV7" 'D') and the folder's key begins
  // with that letter. The first match goes to `out`. 0 (the caller tests
  // `out`), -3 `out` already set, -4 empty key.
  int FindByKey(std::u16string_view key, CFolderRecord*& out) const;
  // The same walk with exact keys only: 0 (the caller tests `out`), -2 empty
  // list, -3 `out` already set, -4 empty key.
  int FindExact(std::u16string_view key, CFolderRecord*& out) const;

  // The alias letter of a key, 0 when it has none.
  static char16_t AliasLetter(std::u16string_view key);

  auto begin() const { return m_folders.begin(); }
  auto end() const { return m_folders.end(); }

 private:
  const CFolderRecord* Find(std::u16string_view key, char16_t alias, int depth) const;

  std::vector<std::unique_ptr<CFolderRecord>> m_folders;
};
