/*
 * Stores a tree of folder records as bytes, reads it back, sizes it, and checks a tree read from a
 * handheld for damage. Each CFolderRecord holds a name, key, parent key, kind and flags, plus a
 * child list it owns and creates on demand. Write and Read walk the tree depth first: each node is
 * a head with a one-byte child count and its present texts, followed by that many child nodes,
 * down to FOLDER_MAX_DEPTH. ByteSize reserves CHILD_SLACK extra bytes for each folder below the
 * root. CheckFolderTree flattens the tree, then checks the root, each folder's kind and flags, and
 * key uniqueness, and checks that parent keys lead to the root without looping.
 */
#include "mailboxdb/folder_record.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <vector>

#include "mailboxdb/folder_list.h"
#include "platform/text.h"

using platform::ByteReader;
using platform::ByteWriter;
using platform::DWORD;

namespace {

// The reserved length counts this many bytes more than is written for every
// folder below the root.
constexpr DWORD CHILD_SLACK = 10;

// One count byte plus two bytes per UTF-16 unit, or nothing for an empty text, because Write
// stores no empty text. For example, "Inbox" takes 1 + 2 * 5 = 11 bytes.
DWORD TextSize(const std::u16string& text) {
  return text.empty() ? 0 : 1 + 2 * static_cast<DWORD>(text.size());
}

}  // namespace

// Keeps the prefix that platform::Utf16PrefixLength allows within kMaxText8Units, the limit Write
// checks every text against.
std::u16string StorableFolderName(std::u16string_view name) {
  return std::u16string(name.substr(0, platform::Utf16PrefixLength(name, platform::kMaxText8Units)));
}

CFolderRecord::CFolderRecord() = default;

CFolderRecord::CFolderRecord(std::u16string_view name, DWORD type, DWORD system, std::u16string_view key,
                             CFolderRecord* parent) {
  Set(name, type, system, key, parent);
}

CFolderRecord::CFolderRecord(std::string_view name, DWORD type, DWORD system, std::string_view key,
                             CFolderRecord* parent) {
  Set(name, type, system, key, parent);
}

CFolderRecord::~CFolderRecord() = default;

void CFolderRecord::Set(std::u16string_view name, DWORD type, DWORD system, std::u16string_view key,
                        CFolderRecord* parent) {
  m_dwType = type;
  m_dwSystem = system;
  // The user flag is the inverse of system: 0 gives 1, and any nonzero system gives 0.
  // CheckFolderTree accepts only system 0 or 1 with the user flag equal to 1 - system.
  m_dwUserFolder = system ? 0 : 1;
  m_strName = name;
  m_strKey = key;
  // The parent key is copied now, so a later change to the parent's key is not followed here.
  m_strParentKey = parent ? parent->m_strKey : std::u16string();
  m_pParent = parent;
}

void CFolderRecord::Set(std::string_view name, DWORD type, DWORD system, std::string_view key,
                        CFolderRecord* parent) {
  Set(platform::Utf8ToUtf16(name), type, system, platform::Utf8ToUtf16(key), parent);
}

// A null folder, a failed allocation or a failed Add all give -10. The child's m_pParent is left
// as it is; Read sets it for the children it reads.
int CFolderRecord::AddChild(std::unique_ptr<CFolderRecord> folder) {
  if (!folder) return -10;
  try {
    if (!m_pChildren) m_pChildren = std::make_unique<CFolderList>();
    return m_pChildren->Add(std::move(folder)) == 0 ? 0 : -10;
  } catch (const std::bad_alloc&) {
    return -10;
  }
}

int CFolderRecord::EnsureChildList() {
  if (m_pChildren) return 0;
  try {
    m_pChildren = std::make_unique<CFolderList>();
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

size_t CFolderRecord::GetChildCount() const { return m_pChildren ? m_pChildren->Count(false) : 0; }

DWORD CFolderRecord::GetPresenceBits() const {
  DWORD bits = 0;
  if (!m_strName.empty()) bits |= FOLDER_HAS_NAME;
  if (!m_strKey.empty()) bits |= FOLDER_HAS_KEY;
  if (!m_strParentKey.empty()) bits |= FOLDER_HAS_PARENT_KEY;
  return bits;
}

// The limits are checked before this node writes any byte. A refusal deeper in the tree still
// leaves the ancestors' bytes already in writer.
int CFolderRecord::Write(ByteWriter& writer, bool bRecursive, int depth) const {
  if (depth > FOLDER_MAX_DEPTH) return FOLDER_ERROR_TOO_DEEP;
  const size_t children = GetChildCount();
  // The count is one byte: a folder with more children cannot be stored
  // without losing some of them.
  if (children > FOLDER_MAX_CHILDREN) return FOLDER_ERROR_TOO_MANY_CHILDREN;
  for (const std::u16string* text : {&m_strName, &m_strKey, &m_strParentKey})
    if (text->size() > platform::kMaxText8Units) return FOLDER_ERROR_TEXT_TOO_LONG;

  // Field order must match Read exactly.
  writer.PutU32(GetPresenceBits());
  writer.PutU8(static_cast<uint8_t>(children));
  writer.PutU32(m_dwType);
  writer.PutU32(m_dwUserFolder);
  writer.PutU32(m_dwSystem);
  writer.PutU32(m_dwSubtype);
  for (const std::u16string* text : {&m_strName, &m_strKey, &m_strParentKey})
    if (!text->empty()) writer.PutText8(*text);

  // The child count is written even when the children are not, so the reader must pass the same
  // bRecursive.
  if (!bRecursive || children == 0) return 0;
  for (const auto& child : *m_pChildren) {
    const int result = child->Write(writer, true, depth + 1);
    // The three limit errors pass up unchanged so the caller learns the cause; any other child
    // failure becomes -125.
    if (result == FOLDER_ERROR_TOO_MANY_CHILDREN || result == FOLDER_ERROR_TEXT_TOO_LONG ||
        result == FOLDER_ERROR_TOO_DEEP) {
      return result;
    }
    if (result != 0) return -125;
  }
  return 0;
}

int CFolderRecord::Read(ByteReader& reader, bool bRecursive, int depth) {
  if (depth > FOLDER_MAX_DEPTH) return FOLDER_ERROR_TOO_DEEP;
  // The whole fixed head must be present before any field is read, so the unchecked Get calls
  // below cannot run short.
  if (reader.Remaining() < FOLDER_NODE_HEAD_LENGTH) return -7;
  DWORD presence = 0;
  uint8_t children = 0;
  reader.GetU32(presence);
  reader.GetU8(children);
  reader.GetU32(m_dwType);
  reader.GetU32(m_dwUserFolder);
  reader.GetU32(m_dwSystem);
  reader.GetU32(m_dwSubtype);
  const std::pair<DWORD, std::u16string*> texts[] = {
      {FOLDER_HAS_NAME, &m_strName}, {FOLDER_HAS_KEY, &m_strKey}, {FOLDER_HAS_PARENT_KEY, &m_strParentKey}};
  for (const auto& [bit, text] : texts) {
    // Each text is cleared first, so a text without its presence bit reads back empty instead of
    // keeping an earlier value.
    text->clear();
    if ((presence & bit) && !reader.GetText8(*text)) return FOLDER_ERROR_SHORT_TEXT;
  }
  if (!bRecursive || children == 0) return 0;

  try {
    // This replaces any child list already held, which drops the children it had.
    m_pChildren = std::make_unique<CFolderList>();
  } catch (const std::bad_alloc&) {
    return -101;
  }
  for (int i = 0; i < children; ++i) {
    std::unique_ptr<CFolderRecord> child;
    try {
      child = std::make_unique<CFolderRecord>();
    } catch (const std::bad_alloc&) {
      return -105;
    }
    const int result = child->Read(reader, true, depth + 1);
    if (result == FOLDER_ERROR_TOO_DEEP) return result;
    // Any child failure other than too-deep becomes -105. Children added before the failure stay
    // in the list.
    if (result != 0) return -105;
    // This link is what Depth walks up.
    child->m_pParent = this;
    if (m_pChildren->Add(std::move(child)) != 0) return -105;
  }
  return 0;
}

DWORD CFolderRecord::OwnSize() const {
  // The head plus each present text. For example, name "Inbox" (11) and a 3-unit key (7) with no
  // parent key give FOLDER_NODE_HEAD_LENGTH + 18.
  return FOLDER_NODE_HEAD_LENGTH + TextSize(m_strName) + TextSize(m_strKey) + TextSize(m_strParentKey);
}

DWORD CFolderRecord::SizeBelow(bool bRecursive) const {
  DWORD size = 0;
  if (!bRecursive || !m_pChildren) return 0;
  // Every descendant adds CHILD_SLACK. A root with two leaf children reserves both children's
  // OwnSize plus 20.
  for (const auto& child : *m_pChildren) size += child->OwnSize() + CHILD_SLACK + child->SizeBelow(true);
  return size;
}

DWORD CFolderRecord::ByteSize(bool bRecursive) const { return OwnSize() + SizeBelow(bRecursive); }

DWORD CFolderRecord::Count(bool bRecursive) const {
  // The folder itself plus the child list's own recursive count when bRecursive is set.
  return 1 + static_cast<DWORD>(bRecursive && m_pChildren ? m_pChildren->Count(true) : 0);
}

int CFolderRecord::Depth() const {
  int depth = 0;
  // A damaged set of links cannot loop: no tree is deeper than a stored one.
  for (const CFolderRecord* up = m_pParent; up != nullptr && depth <= FOLDER_MAX_DEPTH; up = up->m_pParent) ++depth;
  return depth;
}

// ---- Checks of a tree read from a handheld -------------------------------------

bool IsSpecialFolderKind(DWORD type) {
  return std::find(std::begin(kSpecialFolderKinds), std::end(kSpecialFolderKinds), type) != std::end(kSpecialFolderKinds);
}

bool IsFolderKindOfEveryTree(DWORD type) {
  return type == FOLDER_TYPE_ROOT || type == FOLDER_TYPE_MAILBOX || type == FOLDER_TYPE_CABINET ||
         type == FOLDER_TYPE_CALENDAR || type == FOLDER_TYPE_WORK_IN_PROGRESS;
}

bool IsHiddenFolderKind(DWORD type) { return type == 14 || type == 15; }

namespace {

// Kinds 0 to 15 and the two trash kinds.
bool isFolderKind(DWORD type) { return type <= 15 || type == FOLDER_TYPE_TRASH || type == FOLDER_TYPE_TRASH_DESKTOP; }

// The kinds a system folder has: the account's special folders and the
// trash.
bool isSystemKind(DWORD type) {
  return IsSpecialFolderKind(type) || type == FOLDER_TYPE_TRASH || type == FOLDER_TYPE_TRASH_DESKTOP;
}

void collectFolders(const CFolderRecord& folder, int depth, std::vector<const CFolderRecord*>& out) {
  out.push_back(&folder);
  // Folders are added parent before child. Folders below FOLDER_MAX_DEPTH are not collected, so
  // they are not checked.
  if (depth >= FOLDER_MAX_DEPTH || folder.GetChildren() == nullptr) return;
  for (const auto& child : *folder.GetChildren()) collectFolders(*child, depth + 1, out);
}

}  // namespace

// The first damage found is returned together with the folder that shows it; an empty result means
// no damage.
FolderTreeCheck CheckFolderTree(const CFolderRecord& root) {
  std::vector<const CFolderRecord*> folders;
  collectFolders(root, 0, folders);
  if (root.m_dwType != FOLDER_TYPE_ROOT || root.m_dwSystem != 1 || root.m_dwUserFolder != 0 ||
      root.m_strKey.empty() || !root.m_strParentKey.empty()) {
    return {FolderDamage::RootNotRoot, &root};
  }
  std::unordered_map<std::u16string, const CFolderRecord*> byKey;
  for (const CFolderRecord* folder : folders) {
    if (!isFolderKind(folder->m_dwType)) return {FolderDamage::KindOutOfRange, folder};
    // System must be 0 or 1, and the user flag must be its inverse.
    if (folder->m_dwSystem > 1 || folder->m_dwUserFolder != 1 - folder->m_dwSystem) {
      return {FolderDamage::FlagsInconsistent, folder};
    }
    if (folder != &root &&
        (folder->m_dwType == FOLDER_TYPE_ROOT || (folder->m_dwSystem == 1 && !isSystemKind(folder->m_dwType)))) {
      return {FolderDamage::SystemKind, folder};
    }
    if (folder->m_strKey.empty()) return {FolderDamage::NoKey, folder};
    // Keys must be unique, because parent keys are resolved through this map.
    if (!byKey.emplace(folder->m_strKey, folder).second) return {FolderDamage::KeyTwice, folder};
  }
  // Each folder's parent keys lead up to the root. What is known to lead
  // there is remembered, so each folder is walked past once.
  std::unordered_map<const CFolderRecord*, bool> reachesRoot{{&root, true}};
  for (const CFolderRecord* folder : folders) {
    std::vector<const CFolderRecord*> path;
    const CFolderRecord* at = folder;
    // The walk follows parent keys, not the child-list links. For example, with root R, A under R
    // and B under A, B's walk records [B, A], stops at R, and marks both.
    while (reachesRoot.find(at) == reachesRoot.end()) {
      // Seen already on this walk: the keys go round.
      if (std::find(path.begin(), path.end(), at) != path.end()) return {FolderDamage::ParentLoop, folder};
      path.push_back(at);
      const auto parent = byKey.find(at->m_strParentKey);
      // The folder reported is the one whose parent is missing, which may be an ancestor of the
      // folder the walk started from.
      if (at->m_strParentKey.empty() || parent == byKey.end()) return {FolderDamage::NoSuchParent, at};
      at = parent->second;
    }
    for (const CFolderRecord* walked : path) reachesRoot[walked] = true;
  }
  return {};
}
