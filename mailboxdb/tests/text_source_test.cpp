// Where the database takes the names of the default folders: from the text
// source its user gives it. The engine gives its own interface-language
// library, a handheld program its own; both are loaded here at once, as test
// bundles with names of their own, and each database takes its user's.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "deskfoundation/language.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/user_store.h"
#include "pdafoundation/language.h"
#include "platform/path.h"
#include "platform/testing/machines.h"
#include "platform/testing/programs.h"
#include "platform/text.h"

namespace {

class DefaultFolderNames : public platform::testing::TempMachines {
 protected:
  void TearDown() override {
    FreeLanguageDll();
    PdaFreeLanguageDll();
    TempMachines::TearDown();
  }

  // The names of the default tree's folders, in the tree's order, and the
  // Trash folder's type.
  static std::vector<std::u16string> Names(CMailboxDatabase& db, platform::DWORD& trashType) {
    std::vector<std::u16string> names;
    EXPECT_EQ(db.GetUserStore()->CreateDefaultFolders(), 0);
    for (const char16_t* key : {u"ZV2", u"ZV6", u"ZV7", u"ZV5", u"ZV4", u"ZV3"}) {
      CFolderRecord* folder = nullptr;
      EXPECT_EQ(db.GetUserStore()->FindFolder(key, folder), 0);
      names.push_back(folder ? folder->m_strName : u"(missing)");
      if (folder && std::u16string_view(key) == u"ZV3") trashType = folder->m_dwType;
    }
    return names;
  }
};

TEST_F(DefaultFolderNames, EachBuildTakesItsOwnInterfaceLanguage) {
  // The engine's library beside it, as a desktop program's; the handheld
  // program's in the handheld's \Windows.
  const std::string engineBundle = platform::testing::BinDir() + "/mailboxdb_test_engineDE.dll";
  ASSERT_NE(LoadLanguageDll(platform::DesktopPathFromHost(engineBundle)), nullptr);
  std::filesystem::copy_file(platform::testing::BinDir() + "/mailboxdb_test_handheldFR.rcc",
                             m_device + "/Windows/pdalangFR.rcc");
  ASSERT_NE(PdaLoadLanguageDll(u"\\Windows\\pdalangFR.dll"), nullptr);

  platform::DWORD trashType = 0;
  CMailboxDatabase engine;
  engine.SetDesktopBuild(true);
  engine.SetTextSource([](platform::UINT id) { return platform::Utf8ToUtf16(LoadAppString(id)); });
  ASSERT_EQ(engine.Open(std::string("C:\\Temp\\dana\\ofuser")), 0);
  EXPECT_EQ(Names(engine, trashType), (std::vector<std::u16string>{u"Posteingang", u"Kalender", u"In Bearbeitung",
                                                                     u"Ablage", u"Gesendete Objekte", u"Papierkorb"}));
  EXPECT_EQ(trashType, FOLDER_TYPE_TRASH_DESKTOP);

  // The handheld's library lacks the Cabinet's text: that one is English.
  CMailboxDatabase handheld;
  handheld.SetTextSource(PdaLoadString);
  ASSERT_EQ(handheld.Open(std::u16string(u"\\ofuser")), 0);
  EXPECT_EQ(Names(handheld, trashType),
            (std::vector<std::u16string>{u"Boîte de réception", u"Calendrier", u"En cours", u"Cabinet",
                                         u"Éléments envoyés", u"Corbeille"}));
  EXPECT_EQ(trashType, FOLDER_TYPE_TRASH);

  // Without a source, the English names, whatever libraries are loaded.
  CMailboxDatabase plain;
  ASSERT_EQ(plain.Open(std::u16string(u"\\plain")), 0);
  EXPECT_EQ(Names(plain, trashType), (std::vector<std::u16string>{u"Mailbox", u"Calendar", u"Work In Progress",
                                                                    u"Cabinet", u"Sent Items", u"Trash"}));
}

}  // namespace
