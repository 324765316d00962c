// The post office's folders: each user's tree, found by row, id, type or name.

#include "platform/postoffice.h"

#include "platform/gwapi.h"
#include "platform/text.h"
#include "postoffice_store.h"

namespace platform::gw {

int64_t PostOffice::AddFolder(int64_t ownerId, int64_t parentId, const std::string& name, int32_t type,
                              int32_t number, bool flag) {
  // The length is counted in bytes of the string, not characters; on failure m_error is set and 0
  // is returned, with nothing inserted.
  if (name.empty() || name.size() > 256) {
    m_error = "a folder name of 1 to 256 characters is needed";
    return 0;
  }
  Statement s(*this, "INSERT INTO folders(owner, parent, name, type, number, flag) VALUES (?, ?, ?, ?, ?, ?)");
  s.bind(ownerId).bind(parentId).bind(name).bind(type).bind(number).bind(flag ? 1 : 0);
  if (!s.run()) return 0;
  // The new row's id is read right after the insert, before any other statement runs on the
  // connection, and becomes part of the folder_id written next.
  const int64_t id = sqlite3_last_insert_rowid(m_db->handle());
  // Folder ids begin with "F" and a number, so their first part is never
  // "A" or "19" (which the engine reads as the account's mailbox).
  Statement key(*this, "UPDATE folders SET folder_id = ? WHERE id = ?");
  key.bind(Hex(id, "F") + "." + Name() + "." + std::to_string(ownerId)).bind(id);
  // The row id comes back only when both the insert and the key update ran; 0 means either of them
  // failed.
  return key.run() ? id : 0;
}

namespace {
constexpr const char* kFolderColumns = "SELECT id, owner, parent, folder_id, name, type, number, flag FROM folders ";
// The column indexes follow the order of kFolderColumns, so the two must change together.
void ReadFolder(const Statement& s, Folder& f) {
  f.id = s.i64(0);
  f.ownerId = s.i64(1);
  f.parentId = s.i64(2);
  f.folderId = s.text(3);
  f.name = s.text(4);
  f.type = s.i32(5);
  f.number = s.i32(6);
  f.flag = s.i32(7) != 0;
}
}  // namespace

bool PostOffice::GetFolder(int64_t id, Folder& folder) {
  // Cached folders are used only while the recorded serial is nonzero and still equals the store's
  // current snapshot; otherwise the database is read.
  if (m_folderSerial != 0 && m_folderSerial == ReadSnapshot()) {
    const auto found = m_folders.find(id);
    if (found != m_folders.end()) {
      folder = found->second;
      return true;
    }
  }
  static const std::string sql = std::string(kFolderColumns) + "WHERE id = ?";
  Statement s(*this, sql);
  s.bind(id);
  if (!s.step()) return false;
  ReadFolder(s, folder);
  const uint64_t snapshot = ReadSnapshot();
  if (snapshot != 0) {
    // A changed snapshot drops every cached folder before the fresh one is stored; a snapshot of 0
    // leaves the cache alone and caches nothing.
    if (snapshot != m_folderSerial) m_folders.clear();
    m_folderSerial = snapshot;
    m_folders[id] = folder;
  }
  return true;
}

bool PostOffice::FindFolderById(int64_t ownerId, const std::string& folderId, Folder& folder) {
  // folder_id is matched only among the given owner's folders.
  Statement s(*this, std::string(kFolderColumns) + "WHERE owner = ? AND folder_id = ?");
  s.bind(ownerId).bind(folderId);
  if (!s.step()) return false;
  ReadFolder(s, folder);
  return true;
}

bool PostOffice::FindSpecialFolder(int64_t ownerId, int32_t type, Folder& folder) {
  // When several of the owner's folders share the type, the one with the lowest row id is taken.
  Statement s(*this, std::string(kFolderColumns) + "WHERE owner = ? AND type = ? ORDER BY id LIMIT 1");
  s.bind(ownerId).bind(type);
  if (!s.step()) return false;
  ReadFolder(s, folder);
  return true;
}

std::vector<Folder> PostOffice::Subfolders(int64_t ownerId, int64_t parentId) {
  std::vector<Folder> folders;
  // A parent of 0 stands for the owner's root folder; an owner without one gets an empty list.
  if (parentId == 0) {
    Folder root;
    if (!FindSpecialFolder(ownerId, FOLDER_ROOT, root)) return folders;
    parentId = root.id;
  }
  Statement s(*this, std::string(kFolderColumns) + "WHERE owner = ? AND parent = ? ORDER BY id");
  s.bind(ownerId).bind(parentId);
  while (s.step()) {
    Folder f;
    ReadFolder(s, f);
    folders.push_back(f);
  }
  return folders;
}

bool PostOffice::FindSubfolderByName(int64_t ownerId, int64_t parentId, const std::string& name, Folder& folder) {
  // Names are compared ignoring case, and the first match in row-id order is returned, so "Inbox"
  // and "INBOX" find the same folder.
  for (const Folder& f : Subfolders(ownerId, parentId)) {
    if (EqualsNoCase(f.name, name)) {
      folder = f;
      return true;
    }
  }
  return false;
}

}  // namespace platform::gw
