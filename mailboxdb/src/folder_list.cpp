/*
 * Owns folder records through unique_ptr; each record may carry a child list, so the lists form a
 * tree. Lookups walk it depth-first, checking each folder before its children, down to
 * FOLDER_MAX_DEPTH. FindByKey also matches a folder whose key starts with the alias letter tied to
 * certain keys, while FindExact matches the whole key only.
 */
#include "mailboxdb/folder_list.h"

#include <new>

#include "platform/text.h"

CFolderList::CFolderList() = default;
CFolderList::~CFolderList() = default;

// The out pointer must be null on entry (-3 otherwise). The returned pointer stays owned by the
// list.
int CFolderList::GetAt(int index, CFolderRecord*& out) const {
  if (m_folders.empty()) return -2;
  if (out) return -3;
  if (index < 0 || static_cast<size_t>(index) >= m_folders.size()) return -4;
  out = m_folders[static_cast<size_t>(index)].get();
  return 0;
}

int CFolderList::AddNew(std::u16string_view name, CFolderRecord** out) {
  if (!out) return -1;
  if (name.empty()) return -2;
  if (*out) return -4;
  std::unique_ptr<CFolderRecord> folder;
  try {
    folder = std::make_unique<CFolderRecord>(name, FOLDER_TYPE_USER, 0, std::u16string_view(), nullptr);
  } catch (const std::bad_alloc&) {
    return -5;
  }
  CFolderRecord* const added = folder.get();
  // The raw pointer is taken before the move, because the move leaves folder empty.
  if (Add(std::move(folder)) != 0) return -3;
  *out = added;
  return 0;
}

int CFolderList::AddNew(std::string_view name, CFolderRecord** out) {
  return AddNew(platform::Utf8ToUtf16(name), out);
}

int CFolderList::Add(std::unique_ptr<CFolderRecord> folder) {
  if (!folder) return -1;
  try {
    m_folders.push_back(std::move(folder));
  } catch (const std::bad_alloc&) {
    return -3;
  }
  return 0;
}

// This searches only this level, not the child lists. A found record is handed back to the caller,
// who then owns it; otherwise nullptr is returned.
std::unique_ptr<CFolderRecord> CFolderList::Remove(const CFolderRecord* folder) {
  for (auto it = m_folders.begin(); it != m_folders.end(); ++it) {
    if (it->get() != folder) continue;
    std::unique_ptr<CFolderRecord> taken = std::move(*it);
    m_folders.erase(it);
    return taken;
  }
  return nullptr;
}

// With bRecursive, every child list's own recursive count is added to this level's size.
size_t CFolderList::Count(bool bRecursive) const {
  size_t count = m_folders.size();
  if (bRecursive)
    for (const auto& folder : m_folders)
      if (folder->GetChildren()) count += folder->GetChildren()->Count(true);
  return count;
}

void CFolderList::Clear() { m_folders.clear(); }

// Six keys map to a letter; every other key returns 0, meaning no alias.
char16_t CFolderList::AliasLetter(std::u16string_view key) {
  struct Alias {
    std::u16string_view key;
    char16_t letter;
  };
  static constexpr Alias ALIASES[] = {{u"ZV1", u'6'}, {u"ZV8", u'6'}, {u"ZV2", u'7'},
                                      {u"ZV5", u'C'}, {u"ZV6", u'A'}, {u"ZV7", u'D'}};
  for (const Alias& alias : ALIASES)
    if (key == alias.key) return alias.letter;
  return 0;
}

const CFolderRecord* CFolderList::Find(std::u16string_view key, char16_t alias, int depth) const {
  // A tree in memory is as deep as it was built or read; reading and writing
  // both stop at FOLDER_MAX_DEPTH, and so does the search.
  if (depth > FOLDER_MAX_DEPTH) return nullptr;
  for (const auto& folder : m_folders) {
    // A folder matches on its full key, or, when an alias letter is given, on a key whose first
    // unit is that letter. The first match in depth-first order wins.
    if (folder->m_strKey == key || (alias && !folder->m_strKey.empty() && folder->m_strKey.front() == alias))
      return folder.get();
    if (const CFolderList* children = folder->GetChildren()) {
      if (const CFolderRecord* found = children->Find(key, alias, depth + 1)) return found;
    }
  }
  return nullptr;
}

int CFolderList::FindByKey(std::u16string_view key, CFolderRecord*& out) const {
  // Unlike FindExact, an empty list returns 0 here and leaves out null.
  if (m_folders.empty()) return 0;
  if (out) return -3;
  if (key.empty()) return -4;
  // The search starts at depth 1, so FOLDER_MAX_DEPTH levels are searched in all.
  out = const_cast<CFolderRecord*>(Find(key, AliasLetter(key), 1));
  return 0;
}

int CFolderList::FindExact(std::u16string_view key, CFolderRecord*& out) const {
  if (m_folders.empty()) return -2;
  if (out) return -3;
  if (key.empty()) return -4;
  out = const_cast<CFolderRecord*>(Find(key, 0, 1));
  return 0;
}
