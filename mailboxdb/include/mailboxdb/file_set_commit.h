#pragma once
// Replacing the database's file set as a whole. A synchronization writes a
// new copy of every file of the set into the database's folder on the
// handheld; readers must never see some files of the new set beside files of
// the old one. So a writer:
//
//   1. writes each new file whole under its name + FILE_SET_NEW_SUFFIX
//      ("Msg01.db.zvnew"), leaving the old files as they are;
//   2. when every new file is there, writes the list of the set
//      (FILE_SET_LIST_NAME, whole or not at all): from now on the new set is
//      the one that counts;
//   3. replaces each old file by its new copy (delete the old, rename the new);
//   4. deletes the list.
//
// An interruption (an undocked link, a crash) before step 2 leaves the old
// set whole, plus new copies that are not used; one after step 2 leaves a
// list. CompletePendingFileSet, run before anything reads the set again,
// finishes the job: with a list it completes every replacement the list names
// and deletes the list (the new set); without one it can delete stray new
// copies (the old set). The engine runs it before it reads or writes the
// handheld's files at each connection, and CMailboxDatabase::Open runs it
// (completing only) on the handheld, so the client and every other program
// that opens the database on the handheld see one whole set.
//
// The completion is not meant to run while another writer works on the same
// folder: the engine closes the handheld client before it writes the set.
//
// List file layout (little-endian):
//   0   u32  magic "ZVFS" (bytes 5A 56 46 53)
//   4   u32  version, 1
//   8   u32  count n of file names, 1 to FILE_SET_MAX_FILES
//   12  n x  {u8 units, UTF-16LE name}: plain names in the folder (no
//            separator, not "." or "..", no new-copy suffix)

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mailboxdb/index_file.h"
#include "platform/wintypes.h"

constexpr char16_t FILE_SET_NEW_SUFFIX[] = u".zvnew";
constexpr char16_t FILE_SET_LIST_NAME[] = u"ZVFileSet.lst";
constexpr uint32_t FILE_SET_LIST_MAGIC = 0x5346565Au;  // "ZVFS"
constexpr uint32_t FILE_SET_LIST_VERSION = 1;
constexpr size_t FILE_SET_MAX_FILES = 16;
// The largest list file that is read.
constexpr size_t FILE_SET_LIST_MAX_LENGTH = 12 + FILE_SET_MAX_FILES * (1 + 2 * 255);

// Results of the commit and the completion.
constexpr int FILE_SET_OK = 0;
constexpr int FILE_SET_ERROR_LIST_WRITE = -1;   // the list could not be written: the old set stands
constexpr int FILE_SET_ERROR_REPLACE = -2;      // a replacement failed: the list stays, the set is pending
constexpr int FILE_SET_ERROR_LIST_DELETE = -3;  // every file replaced, the list could not be deleted
constexpr int FILE_SET_ERROR_BAD_LIST = -4;     // a list that cannot be read: left alone
constexpr int FILE_SET_ERROR_MISSING = -5;      // a file the list names has neither a new copy nor an old file
constexpr int FILE_SET_ERROR_NAMES = -6;        // a name that is not a plain file name, or too many

// How the commit reaches the files of one folder (on this machine, or on the
// handheld over the docking link). Names are plain file names in the folder.
class FileSetStorage {
 public:
  virtual bool Exists(const std::u16string& name) = 0;
  // True when the file is gone afterwards (also when it was not there).
  virtual bool Delete(const std::u16string& name) = 0;
  // Renames a file; fails when the target exists.
  virtual bool Move(const std::u16string& from, const std::u16string& to) = 0;
  // Reads a whole small file (at most `limit` bytes; a larger file fails).
  virtual bool ReadSmall(const std::u16string& name, size_t limit, std::vector<uint8_t>& bytes) = 0;
  // Writes a whole small file so that it appears complete or not at all.
  virtual bool WriteWhole(const std::u16string& name, std::span<const uint8_t> bytes) = 0;

 protected:
  ~FileSetStorage() = default;
};

// The files of a database folder on the machine that runs the code.
class DirectoryFileSetStorage : public FileSetStorage {
 public:
  explicit DirectoryFileSetStorage(const DatabaseDirectory& directory) : m_directory(directory) {}
  bool Exists(const std::u16string& name) override;
  bool Delete(const std::u16string& name) override;
  bool Move(const std::u16string& from, const std::u16string& to) override;
  bool ReadSmall(const std::u16string& name, size_t limit, std::vector<uint8_t>& bytes) override;
  bool WriteWhole(const std::u16string& name, std::span<const uint8_t> bytes) override;

 private:
  DatabaseDirectory m_directory;
};

// The files of a database's set in the order in which the engine moves them:
// the five index files "NN{00}.idx" to "NN{04}.idx", "MsgNN.db", "UserNN.db"
// and the Today index "IdxNN.db".
std::vector<std::u16string> DatabaseFileSetNames(platform::BYTE fileSet = 1);

// The list file's bytes for a set; empty when a name is not a plain file name
// or there are no names or more than FILE_SET_MAX_FILES.
std::vector<uint8_t> EncodeFileSetList(const std::vector<std::u16string>& names);
// The names of a list file; false when the bytes are not a whole valid list.
bool DecodeFileSetList(std::span<const uint8_t> bytes, std::vector<std::u16string>& names);

// Steps 2 to 4 for a set whose new copies are all written: FILE_SET_OK, or an
// error above. `afterReplace`, when given, is called after each file's
// replacement with the number of files replaced so far (tests use it to
// interrupt the commit).
using FileSetProgress = void (*)(void* context, size_t replaced);
int CommitFileSet(FileSetStorage& storage, const std::vector<std::u16string>& names,
                  FileSetProgress afterReplace = nullptr, void* context = nullptr);

// Finishes an interrupted commit (see the top): FILE_SET_OK when the folder
// holds one whole set afterwards (also when nothing was pending), else an
// error. Without a list and with `removeStrayCopies`, the new copies of the
// `names` given are deleted. `completed`, when given, is set to true when a
// pending set was completed.
int CompletePendingFileSet(FileSetStorage& storage, const std::vector<std::u16string>& names,
                           bool removeStrayCopies, bool* completed = nullptr);
