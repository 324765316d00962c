#pragma once
// The handheld mailbox database as one object: the files of one directory,
// opened and closed together, and the queries over the sorted indexes.
//
// The file set of a database (file-set number NN, always 1, written "%02d"):
//   MsgNN.db     message store: every item record
//   UserNN.db    user store: settings image, folder tree, alarm list, text
//                list, identity list
//   NN{00}.idx   primary index
//   NN{04}.idx   sorted index by key date       (index type 2)
//   NN{02}.idx   sorted index by sender         (index type 3)
//   NN{01}.idx   sorted index by subject        (index type 4)
//   NN{03}.idx   sorted index by record length  (index type 5)
//   Idx01.db     Today index (a fixed name), made only when it is built
//
// One source serves the handheld programs and the desktop engine. The
// directory is a Windows path of one machine: Open(std::u16string) takes a
// handheld path, Open(std::string) a desktop path. Where the engine's build
// behaves differently (the Trash folder type of the default tree), the
// database's user sets that with SetDesktopBuild. The interface texts the
// database stores (the default folder names) come from the text source its
// user gives it: the handheld programs give their language library's strings,
// the engine its own interface-language library's.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "mailboxdb/index_file.h"
#include "platform/datetime.h"
#include "platform/wintypes.h"

class CMessageStore;
class CUserStore;
class CPrimaryIndex;
class CSortedIndex;
class CDeviceUserRecord;
class CItemRecord;
class CTodayIndexFile;
class ItemFilter;
class QueryCursor;

class CMailboxDatabase : public MailboxParts {
 public:
  // An empty database: file-set number 1, no directory, no parts.
  CMailboxDatabase();
  // Closes every part.
  ~CMailboxDatabase();
  CMailboxDatabase(const CMailboxDatabase&) = delete;
  CMailboxDatabase& operator=(const CMailboxDatabase&) = delete;

  // Opens every file of the set in the directory (a handheld path, or a
  // desktop path for the std::string form), creating the directory and the
  // files that are missing, and starts the settings' counter of new ids past
  // every local id the message store holds (not in a reader's database).
  // 0 when every part opened, 1 otherwise; the parts
  // made before a failure stay attached until Close. An open database is
  // closed first. On the handheld a file set whose replacement was
  // interrupted is completed first (file_set_commit.h).
  int Open(const std::u16string& directory);
  int Open(const std::string& directory);
  // The file of the set whose part made the last Open fail ("Msg01.db",
  // "01{02}.idx", ...); empty after an Open that did not fail at a file.
  const std::u16string& GetFailedFileName() const { return m_strFailedFile; }
  // Destroys the parts: the message store (which rewrites its header), the
  // user store (which writes back what changed), the primary index (saved),
  // then the subject, key date, sender and length indexes (each saved when
  // its entries are loaded). Always 0.
  int Close();
  // A reader's database: Open creates no missing file and reorders nothing,
  // and Close writes nothing back (what changed in memory is dropped). Only
  // the Today index, which is no part of the store, is written by
  // BuildTodayIndex. Set before Open.
  void SetReadOnly(bool bReadOnly) { m_bReadOnly = bReadOnly; }
  bool IsReadOnly() const { return m_bReadOnly; }
  bool IsOpen() const { return m_pMessageStore != nullptr; }

  // Starts a query on the sorted index of the type: 3 sender, 4 subject, 5
  // record length, any other value the key date index (the cursor's type
  // becomes 2). The result is the index's; the cursor's found flag tells
  // whether an item passed.
  int FindFirst(QueryCursor& cursor, ItemFilter& filter, int indexType);
  // Continues the query on the index named by the cursor's type (2 to 5);
  // any other type sets the cursor's type to 0 and returns 1.
  int FindNext(QueryCursor& cursor, ItemFilter& filter);
  // From the cursor's entry, moves to the next (or, with bBackwards, the
  // previous) entry whose item passes the filter and reads that item into
  // `item`. 0 when one was found; 1 when the walk ran out or the cursor's
  // type names no index; the index's code on an error.
  int ReadNextInIndex(QueryCursor& cursor, ItemFilter& filter, CItemRecord& item, bool bBackwards = false);

  // Recreates the Today index (Idx01.db) with one summary record for each
  // requested kind that has items, counting from `now`: 0 done, 1 failed.
  int BuildTodayIndex(int bUnreadMail, int bAppointments, int bActiveTasks, int bCurrentNotes,
                      const platform::COleDateTime& now = platform::COleDateTime::GetCurrentTime());
  // Opens the Today index without creating it, reads its records of one
  // kind (0 all) into the file object's entries and closes it: 0, or 1 when
  // the file cannot be opened (no entries then).
  int ReadTodayEntries(CTodayIndexFile& file, int kind);
  // Appends the summary record of one kind for `count` items, whose first is
  // the cursor's current entry: 0, or 1 on failure.
  int AddTodaySummary(CTodayIndexFile& file, QueryCursor& first, int kind, int count);
  // The Today index's path in this database's directory.
  std::u16string GetTodayIndexPath() const;

  // The parts, reached directly by their users; null while closed.
  CMessageStore* GetMessageStore() override { return m_pMessageStore.get(); }
  CUserStore* GetUserStore() const { return m_pUserStore.get(); }
  CPrimaryIndex* GetPrimaryIndex() override { return m_pPrimaryIndex.get(); }
  // The sorted index of a type 2 to 5; null for another type or while closed.
  CSortedIndex* GetSortedIndex(int indexType) override;
  // The user store's settings record; null while there is none.
  const CDeviceUserRecord* GetSettingsRecord() override { return GetSettings(); }
  CDeviceUserRecord* GetSettings() const;

  platform::BYTE GetFileSetNumber() const { return m_bFileSet; }
  // A local id for an item made on the handheld (or a record the engine
  // tells apart from another under the same id): the settings' counter of
  // new ids, counted up (the settings marked changed; the caller writes
  // them). Open starts the counter past every serial the message store
  // holds. Empty without settings.
  std::u16string NewLocalItemId();
  const DatabaseDirectory& GetDirectory() const { return m_directory; }
  int GetOpenCount() const { return m_nOpenCount; }

  // The engine's build: the default folder tree gives Trash type 666.
  void SetDesktopBuild(bool bDesktop) { m_bDesktopBuild = bDesktop; }
  bool IsDesktopBuild() const { return m_bDesktopBuild; }

  // Where the texts the database stores come from, by string id: the names
  // of the default folders (9001 Mailbox, 9005 Cabinet, 9006 Calendar, 9007
  // Work In Progress, 9012 Trash, 9013 Sent Items). A handheld program gives
  // PdaLoadString (its interface-language library); the engine gives its own
  // library's texts (LoadAppString, converted to UTF-16). Without a source,
  // or for a text the source lacks (an empty answer), the English name is
  // used.
  using TextSource = std::function<std::u16string(platform::UINT id)>;
  void SetTextSource(TextSource source) { m_textSource = std::move(source); }
  // The source's text of an id; empty without a source.
  std::u16string LoadText(platform::UINT id) const { return m_textSource ? m_textSource(id) : std::u16string(); }

 private:
  int OpenIn(const DatabaseDirectory& directory);
  // Whether every file of the set lies in the directory (a read-only open
  // creates none).
  bool HasEveryFile(const DatabaseDirectory& directory) const;
  // Sorts the sender and subject indexes again when the settings say they
  // were sorted with other case data.
  void ReorderTextIndexes();
  // Moves the settings' counter of new ids past the highest serial of a
  // local id in the message store.
  void CountNewIdsPastTheStore();
  bool CreateDirectoryPath(const DatabaseDirectory& directory) const;

  platform::BYTE m_nOpenCount = 0;
  std::unique_ptr<CMessageStore> m_pMessageStore;
  std::unique_ptr<CUserStore> m_pUserStore;
  std::unique_ptr<CPrimaryIndex> m_pPrimaryIndex;
  std::unique_ptr<CSortedIndex> m_pSubjectIndex;
  std::unique_ptr<CSortedIndex> m_pKeyDateIndex;
  std::unique_ptr<CSortedIndex> m_pSenderIndex;
  std::unique_ptr<CSortedIndex> m_pLengthIndex;
  platform::BYTE m_bFileSet = 1;
  DatabaseDirectory m_directory;
  bool m_bDesktopBuild = false;
  bool m_bReadOnly = false;
  TextSource m_textSource;
  std::u16string m_strFailedFile;
};
