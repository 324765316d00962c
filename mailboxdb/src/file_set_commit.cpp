/*
 * Replaces a set of database files as a unit, using a list file as the commit record. The caller
 * first writes each file's new copy under its name plus FILE_SET_NEW_SUFFIX. CommitFileSet then
 * writes the list, swaps each copy over its file, and deletes the list. After an interruption,
 * CompletePendingFileSet finds the list and finishes the swaps; with no list the old files stand,
 * and stray copies can be removed. FileSetStorage carries the file operations, and
 * DirectoryFileSetStorage performs them in one folder.
 */
#include "mailboxdb/file_set_commit.h"

#include <cstdio>

#include "platform/byte_codec.h"
#include "platform/file.h"
#include "platform/text.h"

namespace {

bool isPlainName(const std::u16string& name) {
  // Names must fit the 8-bit text encoding and cannot be "." or "..".
  if (name.empty() || name.size() > platform::kMaxText8Units || name == u"." || name == u"..") return false;
  // Slashes and colons are refused, so a name cannot reach outside the folder.
  if (name.find_first_of(u"\\/:") != std::u16string::npos) return false;
  // A name ending in the new-copy suffix (in any case) is refused, so no listed name can be
  // another name's new copy.
  const std::u16string suffix = FILE_SET_NEW_SUFFIX;
  return !(name.size() >= suffix.size() &&
           platform::EqualsNoCase(std::u16string_view(name).substr(name.size() - suffix.size()), suffix));
}

bool plainNames(const std::vector<std::u16string>& names) {
  // The list must hold between one and FILE_SET_MAX_FILES names.
  if (names.empty() || names.size() > FILE_SET_MAX_FILES) return false;
  for (const std::u16string& name : names) {
    if (!isPlainName(name)) return false;
  }
  return true;
}

std::u16string newCopy(const std::u16string& name) { return name + FILE_SET_NEW_SUFFIX; }

// Puts the new copy of one file in place. Done when the new copy has gone
// and the file is there.
bool replaceFile(FileSetStorage& storage, const std::u16string& name) {
  const std::u16string copy = newCopy(name);
  // Once the copy is gone the file counts as done if it exists. A rerun after a partial commit
  // therefore skips files that were already replaced.
  if (!storage.Exists(copy)) return storage.Exists(name);
  // If a run stops between the delete and the move, only the copy remains; the next pass finds it
  // and moves it into place.
  if (!storage.Delete(name)) return false;
  return storage.Move(copy, name);
}

}  // namespace

// ---- Files of a folder on this machine -----------------------------------------

bool DirectoryFileSetStorage::Exists(const std::u16string& name) { return m_directory.Exists(name); }

bool DirectoryFileSetStorage::Delete(const std::u16string& name) {
  // A file that is already absent counts as deleted.
  return m_directory.DeleteFile(name) || !m_directory.Exists(name);
}

bool DirectoryFileSetStorage::Move(const std::u16string& from, const std::u16string& to) {
  return m_directory.MoveFile(from, to);
}

bool DirectoryFileSetStorage::ReadSmall(const std::u16string& name, size_t limit, std::vector<uint8_t>& bytes) {
  platform::File file;
  uint64_t length = 0;
  // The length is checked against the limit before any buffer is sized.
  if (!m_directory.OpenFile(file, name, platform::File::OpenMode::ReadOnlyShared) || !file.GetLength(length) ||
      length > limit) {
    return false;
  }
  std::vector<uint8_t> read(static_cast<size_t>(length));
  platform::DWORD got = 0;
  // An empty file skips the read and yields an empty vector.
  if (!read.empty() && (!file.ReadAt(0, read.data(), static_cast<platform::DWORD>(read.size()), got) ||
                        got != read.size())) {
    return false;
  }
  bytes = std::move(read);
  return true;
}

bool DirectoryFileSetStorage::WriteWhole(const std::u16string& name, std::span<const uint8_t> bytes) {
  // Written beside the target and renamed over it once every byte is on disk.
  const std::u16string part = name + u".part";
  {
    platform::File file;
    // On any write or flush failure the partial ".part" file is removed and the target is left
    // untouched.
    if (!m_directory.OpenFile(file, part, platform::File::OpenMode::CreateAndTruncate) ||
        !file.Write(bytes.data(), static_cast<platform::DWORD>(bytes.size())) || !file.Flush()) {
      file.Close();
      m_directory.DeleteFile(part);
      return false;
    }
  }
  // The target is deleted first, then the ".part" file is renamed to it; on failure the ".part"
  // file is removed.
  if (!Delete(name) || !m_directory.MoveFile(part, name)) {
    m_directory.DeleteFile(part);
    return false;
  }
  return true;
}

// ---- The set -------------------------------------------------------------------

std::vector<std::u16string> DatabaseFileSetNames(platform::BYTE fileSet) {
  // The index files by their numbers {00} to {04}.
  constexpr int INDEX_TYPES_BY_NUMBER[] = {INDEX_TYPE_PRIMARY, INDEX_TYPE_SUBJECT, INDEX_TYPE_SENDER,
                                           INDEX_TYPE_LENGTH, INDEX_TYPE_KEY_DATE};
  // The order is the five index files, then Msg, User and Idx. For fileSet 3 the last three are
  // Msg03.db, User03.db and Idx03.db.
  std::vector<std::u16string> names;
  for (const int type : INDEX_TYPES_BY_NUMBER) names.push_back(IndexFileName(fileSet, type));
  char text[32];
  std::snprintf(text, sizeof text, "Msg%02d.db", static_cast<int>(fileSet));
  names.push_back(platform::Utf8ToUtf16(text));
  std::snprintf(text, sizeof text, "User%02d.db", static_cast<int>(fileSet));
  names.push_back(platform::Utf8ToUtf16(text));
  std::snprintf(text, sizeof text, "Idx%02d.db", static_cast<int>(fileSet));
  names.push_back(platform::Utf8ToUtf16(text));
  return names;
}

std::vector<uint8_t> EncodeFileSetList(const std::vector<std::u16string>& names) {
  // An empty result means the names were refused; CommitFileSet relies on this.
  if (!plainNames(names)) return {};
  platform::ByteWriter writer;
  writer.PutU32(FILE_SET_LIST_MAGIC);
  writer.PutU32(FILE_SET_LIST_VERSION);
  writer.PutU32(static_cast<uint32_t>(names.size()));
  for (const std::u16string& name : names) writer.PutText8(name);
  return writer.Bytes();
}

bool DecodeFileSetList(std::span<const uint8_t> bytes, std::vector<std::u16string>& names) {
  platform::ByteReader reader(bytes);
  uint32_t magic = 0, version = 0, count = 0;
  if (!reader.GetU32(magic) || !reader.GetU32(version) || !reader.GetU32(count)) return false;
  if (magic != FILE_SET_LIST_MAGIC || version != FILE_SET_LIST_VERSION || count == 0 || count > FILE_SET_MAX_FILES)
    return false;
  std::vector<std::u16string> read(count);
  for (std::u16string& name : read) {
    if (!reader.GetText8(name)) return false;
  }
  // Trailing bytes make the list invalid. The decoded names are checked again, so a damaged list
  // cannot name paths outside the folder.
  if (reader.Remaining() != 0 || !plainNames(read)) return false;
  names = std::move(read);
  return true;
}

int CommitFileSet(FileSetStorage& storage, const std::vector<std::u16string>& names, FileSetProgress afterReplace,
                  void* context) {
  const std::vector<uint8_t> list = EncodeFileSetList(names);
  if (list.empty()) return FILE_SET_ERROR_NAMES;
  // Every new copy must exist before the list is written; otherwise the call fails with nothing on
  // disk changed.
  for (const std::u16string& name : names) {
    if (!storage.Exists(newCopy(name))) return FILE_SET_ERROR_MISSING;
  }
  // The list is written, through WriteWhole's rename, before any file is replaced. Its presence
  // marks the point after which the set must be completed.
  if (!storage.WriteWhole(FILE_SET_LIST_NAME, list)) return FILE_SET_ERROR_LIST_WRITE;
  size_t replaced = 0;
  for (const std::u16string& name : names) {
    if (!replaceFile(storage, name)) return FILE_SET_ERROR_REPLACE;
    ++replaced;
    // The callback receives the number of files replaced so far, counting from 1.
    if (afterReplace != nullptr) afterReplace(context, replaced);
  }
  // Deleting the list ends the commit. If the delete fails, the files are already replaced but the
  // list remains.
  return storage.Delete(FILE_SET_LIST_NAME) ? FILE_SET_OK : FILE_SET_ERROR_LIST_DELETE;
}

int CompletePendingFileSet(FileSetStorage& storage, const std::vector<std::u16string>& names, bool removeStrayCopies,
                           bool* completed) {
  if (completed != nullptr) *completed = false;
  // With no list, no commit was under way.
  if (!storage.Exists(FILE_SET_LIST_NAME)) {
    if (!removeStrayCopies) return FILE_SET_OK;
    // An unfinished write: the old set stands, its unused new copies go.
    int result = FILE_SET_OK;
    for (const std::u16string& name : names) {
      // Only plain names have their copies deleted. A failure is recorded, but the loop goes on
      // with the other names.
      if (isPlainName(name) && !storage.Delete(newCopy(name))) result = FILE_SET_ERROR_REPLACE;
    }
    return result;
  }
  std::vector<uint8_t> bytes;
  std::vector<std::u16string> listed;
  // The names come from the list on disk, not from the caller; a list that cannot be read or
  // decoded stops everything.
  if (!storage.ReadSmall(FILE_SET_LIST_NAME, FILE_SET_LIST_MAX_LENGTH, bytes) || !DecodeFileSetList(bytes, listed)) {
    return FILE_SET_ERROR_BAD_LIST;
  }
  // Each listed file must have either its copy or its original before any swap begins.
  for (const std::u16string& name : listed) {
    if (!storage.Exists(newCopy(name)) && !storage.Exists(name)) return FILE_SET_ERROR_MISSING;
  }
  for (const std::u16string& name : listed) {
    if (!replaceFile(storage, name)) return FILE_SET_ERROR_REPLACE;
  }
  if (!storage.Delete(FILE_SET_LIST_NAME)) return FILE_SET_ERROR_LIST_DELETE;
  // The flag is set only once the list itself is gone.
  if (completed != nullptr) *completed = true;
  return FILE_SET_OK;
}
