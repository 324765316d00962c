/*
 * Tests the step that swaps a database's whole file set for new copies. Each test starts from a
 * folder holding the old set, and may add new copies under the new-copy suffix. CommitFileSet
 * carries out a swap. CompletePendingFileSet finishes a swap that was cut off, working from a list
 * file written at the start. SetState and NoLeftovers check the outcome: every file old or every
 * file new, and neither the list nor any new copy left over.
 */
#include "mailboxdb/file_set_commit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database_machine.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/mailbox_database.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

// A folder on the handheld with an old set ("old-<name>") and, where asked,
// the new copies ("new-<name>").
class FileSetCommitTest : public DatabaseMachineTest {
 protected:
  void SetUp() override {
    DatabaseMachineTest::SetUp();
    // If the base setup failed fatally, the old set is not written.
    if (HasFatalFailure()) return;
    for (const std::u16string& name : m_names) WriteText(name, "old-" + Utf8(name));
  }
  static std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }
  void WriteText(const std::u16string& name, const std::string& text) const {
    WriteBytes(Utf8(name), std::vector<uint8_t>(text.begin(), text.end()));
  }
  std::string Text(const std::u16string& name) const {
    const std::vector<uint8_t> bytes = Bytes(Utf8(name));
    return std::string(bytes.begin(), bytes.end());
  }
  bool Exists(const std::u16string& name) const { return std::filesystem::exists(Host(Utf8(name))); }
  void WriteNewCopies() const {
    for (const std::u16string& name : m_names) WriteText(name + FILE_SET_NEW_SUFFIX, "new-" + Utf8(name));
  }
  // "old", "new", or "mix" with the set's files listed.
  std::string SetState() const {
    // Both flags start true, and any file that is neither old nor new clears both. For example, a
    // new first file and old others give "mix".
    bool allOld = true, allNew = true;
    for (const std::u16string& name : m_names) {
      allOld = allOld && Text(name) == "old-" + Utf8(name);
      allNew = allNew && Text(name) == "new-" + Utf8(name);
    }
    return allOld ? "old" : allNew ? "new" : "mix";
  }
  bool NoLeftovers() const {
    // The list file counts as a leftover too.
    if (Exists(FILE_SET_LIST_NAME)) return false;
    for (const std::u16string& name : m_names) {
      if (Exists(name + FILE_SET_NEW_SUFFIX)) return false;
    }
    return true;
  }

  // The first test pins these as eight names in copy order.
  const std::vector<std::u16string> m_names = DatabaseFileSetNames(1);
  DatabaseDirectory m_folder{std::u16string_view(u"\\ofuser")};
  // The storage must be declared after the folder, because members are built in declaration order
  // and the storage is built from the folder.
  DirectoryFileSetStorage m_storage{m_folder};
};

TEST_F(FileSetCommitTest, TheSetNamesTheEightFilesInTheCopyOrder) {
  std::vector<std::string> names;
  for (const std::u16string& name : m_names) names.push_back(Utf8(name));
  EXPECT_EQ(names, (std::vector<std::string>{"01{00}.idx", "01{01}.idx", "01{02}.idx", "01{03}.idx", "01{04}.idx",
                                             "Msg01.db", "User01.db", "Idx01.db"}));
}

TEST_F(FileSetCommitTest, ACommitReplacesEveryFileAndLeavesNothingBehind) {
  WriteNewCopies();
  EXPECT_EQ(CommitFileSet(m_storage, m_names), FILE_SET_OK);
  EXPECT_EQ(SetState(), "new");
  EXPECT_TRUE(NoLeftovers());
}

TEST_F(FileSetCommitTest, ACommitWithAMissingNewCopyChangesNothing) {
  WriteNewCopies();
  std::filesystem::remove(Host("Msg01.db.zvnew"));
  EXPECT_EQ(CommitFileSet(m_storage, m_names), FILE_SET_ERROR_MISSING);
  EXPECT_EQ(SetState(), "old");
  EXPECT_FALSE(Exists(FILE_SET_LIST_NAME));
}

// An interruption after each number of renames (the list written, then k
// files replaced): the completion always ends with the whole new set.
TEST_F(FileSetCommitTest, AnInterruptedCommitIsCompletedToTheNewSetWhateverItsPoint) {
  // The bound is inclusive, so eight names give nine runs. Runs 0 to 7 also delete the next old
  // file, and run 8 has replaced every file.
  for (size_t stopAfter = 0; stopAfter <= m_names.size(); ++stopAfter) {
    SCOPED_TRACE("replaced before the interruption: " + std::to_string(stopAfter));
    // Each round rewrites the old set and the new copies, because the round before left the new
    // set in place.
    for (const std::u16string& name : m_names) WriteText(name, "old-" + Utf8(name));
    WriteNewCopies();
    // The list is written before any rename, as in the commit's own first step.
    ASSERT_TRUE(m_storage.WriteWhole(FILE_SET_LIST_NAME, EncodeFileSetList(m_names)));
    for (size_t i = 0; i < stopAfter; ++i) {
      ASSERT_TRUE(m_storage.Delete(m_names[i]));
      ASSERT_TRUE(m_storage.Move(m_names[i] + FILE_SET_NEW_SUFFIX, m_names[i]));
    }
    // The interruption can fall between the deletion and the rename too.
    if (stopAfter < m_names.size()) {
      // The name is now missing while its new copy still waits, so the completion has to rename
      // rather than delete.
      ASSERT_TRUE(m_storage.Delete(m_names[stopAfter]));
    }
    bool completed = false;
    // The false argument does not stop the completion, because a list exists.
    EXPECT_EQ(CompletePendingFileSet(m_storage, m_names, false, &completed), FILE_SET_OK);
    EXPECT_TRUE(completed);
    EXPECT_EQ(SetState(), "new");
    EXPECT_TRUE(NoLeftovers());
  }
}

TEST_F(FileSetCommitTest, WithoutAListTheOldSetStandsAndStrayCopiesGoOnlyWhenAsked) {
  WriteNewCopies();
  // Starting at true shows that the call sets it to false when there is no list.
  bool completed = true;
  EXPECT_EQ(CompletePendingFileSet(m_storage, m_names, false, &completed), FILE_SET_OK);
  EXPECT_FALSE(completed);
  EXPECT_EQ(SetState(), "old");
  EXPECT_TRUE(Exists(m_names[0] + FILE_SET_NEW_SUFFIX)) << "a reader leaves a writer's copies alone";
  // With true, the stray new copies are deleted, and the old set still stands.
  EXPECT_EQ(CompletePendingFileSet(m_storage, m_names, true), FILE_SET_OK);
  EXPECT_EQ(SetState(), "old");
  EXPECT_TRUE(NoLeftovers());
}

TEST_F(FileSetCommitTest, ADamagedOrForeignListIsLeftAlone) {
  WriteNewCopies();
  std::vector<uint8_t> good = EncodeFileSetList(m_names);
  const std::vector<std::u16string> evil = {u"..\\Windows\\x.dll"};
  // No list can be encoded for a name holding a path, so the path case is built by hand.
  EXPECT_TRUE(EncodeFileSetList(evil).empty()) << "a path is never written as a name";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The damaged lists are the good list missing its last three bytes, the good list with one extra
  // byte, and the good list with the lowest bit of its first byte flipped.
  std::vector<uint8_t> cut(good.begin(), good.end() - 3);
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  std::vector<uint8_t> wrongMagic = good;
  wrongMagic[0] ^= 1;
  // A list naming a path: count 1, name "..\x".
  std::vector<uint8_t> path = {0x5A, 0x56, 0x46, 0x53, 1, 0, 0, 0, 1, 0, 0, 0, 4, '.', 0, '.', 0, '\\', 0, 'x', 0};
  for (const Case& c : {Case{"cut", cut}, Case{"trailing bytes", longer}, Case{"magic", wrongMagic},
                        Case{"path", path}}) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the list. The list must be refused, and both it and the old set must be
    // kept.
    WriteBytes(Utf8(FILE_SET_LIST_NAME), c.bytes);
    EXPECT_EQ(CompletePendingFileSet(m_storage, m_names, true), FILE_SET_ERROR_BAD_LIST);
    EXPECT_EQ(SetState(), "old");
    EXPECT_TRUE(Exists(FILE_SET_LIST_NAME));
  }
}

TEST_F(FileSetCommitTest, OpeningTheDatabaseOnTheHandheldCompletesAPendingSet) {
  // A real database as the old set, a real one with an item as the new set.
  for (const std::u16string& name : m_names) std::filesystem::remove(Host(Utf8(name)));
  {
    CMailboxDatabase database;
    ASSERT_EQ(database.Open(std::u16string(u"\\ofuser")), 0);
    database.GetSettings()->SetText(u"old owner", 1);
  }
  std::filesystem::create_directories(m_dir + "/new");
  {
    CMailboxDatabase database;
    // The new database is built in a host subfolder, reached through its desktop path with a
    // trailing backslash.
    ASSERT_EQ(database.Open(platform::DesktopPathFromHost(m_dir + "/new") + "\\"), 0);
    database.GetSettings()->SetText(u"new owner", 1);
    ASSERT_EQ(database.BuildTodayIndex(1, 1, 1, 1), 0);
  }
  for (const std::u16string& name : m_names) {
    // The new database's files become the new copies in the handheld folder.
    std::filesystem::copy_file(m_dir + "/new/" + Utf8(name), Host(Utf8(name + FILE_SET_NEW_SUFFIX)));
  }
  ASSERT_TRUE(m_storage.WriteWhole(FILE_SET_LIST_NAME, EncodeFileSetList(m_names)));
  ASSERT_TRUE(m_storage.Delete(u"User01.db"));  // cut off between the deletion and the rename

  CMailboxDatabase database;
  // Opening the folder finishes the pending set. Reading the owner text from the new set shows
  // that this happened.
  ASSERT_EQ(database.Open(std::u16string(u"\\ofuser")), 0);
  EXPECT_EQ(database.GetSettings()->GetText(1), u"new owner");
  // The database is closed before checking that nothing is left behind.
  database.Close();
  EXPECT_TRUE(NoLeftovers());
}

}  // namespace
