#include "mailboxdb/folder_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "mailboxdb/folder_list.h"
#include "platform/byte_codec.h"
#include "platform/text.h"

using platform::ByteReader;
using platform::ByteWriter;

namespace {

std::u16string Text(const std::string& s) { return platform::Utf8ToUtf16(s); }

CFolderRecord* AddFolder(CFolderRecord& parent, const std::string& name, const std::string& key,
                         platform::DWORD type = FOLDER_TYPE_USER) {
  auto folder = std::make_unique<CFolderRecord>(Text(name), type, 0, Text(key), &parent);
  CFolderRecord* const added = folder.get();
  EXPECT_EQ(parent.AddChild(std::move(folder)), 0);
  return added;
}

void ExpectSameTree(const CFolderRecord& a, const CFolderRecord& b) {
  EXPECT_EQ(a.m_strName, b.m_strName);
  EXPECT_EQ(a.m_strKey, b.m_strKey);
  EXPECT_EQ(a.m_strParentKey, b.m_strParentKey);
  EXPECT_EQ(a.m_dwType, b.m_dwType);
  EXPECT_EQ(a.m_dwUserFolder, b.m_dwUserFolder);
  EXPECT_EQ(a.m_dwSystem, b.m_dwSystem);
  EXPECT_EQ(a.m_dwSubtype, b.m_dwSubtype);
  ASSERT_EQ(a.GetChildCount(), b.GetChildCount());
  if (a.GetChildCount() == 0) return;
  auto ia = a.GetChildren()->begin();
  for (auto ib = b.GetChildren()->begin(); ib != b.GetChildren()->end(); ++ia, ++ib) ExpectSameTree(**ia, **ib);
}

// A synchronized tree: keys are the groupware's folder ids.
//   root "6R"
//     Mailbox "7M"
//       Sub "X1"
//     Calendar "AC"
//       Deep "X2"
//     Work "ZV3"
std::unique_ptr<CFolderRecord> SynchronizedTree() {
  auto root = std::make_unique<CFolderRecord>(u"Owner", FOLDER_TYPE_ROOT, 1, u"6R", nullptr);
  CFolderRecord* mailbox = AddFolder(*root, "Mailbox", "7M", FOLDER_TYPE_MAILBOX);
  AddFolder(*mailbox, "Sub", "X1");
  CFolderRecord* calendar = AddFolder(*root, "Calendar", "AC", FOLDER_TYPE_CALENDAR);
  AddFolder(*calendar, "Deep", "X2");
  AddFolder(*root, "Work", "ZV3");
  return root;
}

TEST(FolderRecord, TreeWithFullChildCountRoundTrips) {
  CFolderRecord root(u"Owner", FOLDER_TYPE_ROOT, 1, u"ZV1", nullptr);
  for (int i = 0; i < 255; ++i) AddFolder(root, "F" + std::to_string(i), "K" + std::to_string(i));
  CFolderRecord* first = nullptr;
  ASSERT_EQ(root.GetChildren()->GetAt(0, first), 0);
  AddFolder(*first, "Grandchild", "G")->m_dwSubtype = 2;
  CFolderRecord* emptyList = nullptr;
  ASSERT_EQ(root.GetChildren()->GetAt(1, emptyList), 0);
  ASSERT_EQ(emptyList->EnsureChildList(), 0);

  ByteWriter writer;
  ASSERT_EQ(root.Write(writer, true), 0);
  // The stored length counts 10 bytes per folder below the root that are
  // not written.
  EXPECT_EQ(root.Count(true), 257u);
  EXPECT_EQ(writer.Size() + 10 * 256, root.ByteSize(true));
  // The root's head: presence 1|2 (no parent key), 255 children.
  EXPECT_EQ(writer.Bytes()[0], 0x3);
  EXPECT_EQ(writer.Bytes()[4], 255);

  CFolderRecord back;
  ByteReader reader(writer.Bytes());
  ASSERT_EQ(back.Read(reader, true), 0);
  EXPECT_EQ(reader.Remaining(), 0u);
  ExpectSameTree(root, back);
}

TEST(FolderRecord, MoreThan255ChildrenAreRefusedAtWriteTime) {
  CFolderRecord root(u"Owner", FOLDER_TYPE_ROOT, 1, u"ZV1", nullptr);
  CFolderRecord* parent = AddFolder(root, "Parent", "P");
  for (int i = 0; i < 256; ++i) AddFolder(*parent, "F", "K" + std::to_string(i));
  ByteWriter writer;
  EXPECT_EQ(root.Write(writer, true), FOLDER_ERROR_TOO_MANY_CHILDREN);

  CFolderRecord longName(std::u16string(256, u'n'), FOLDER_TYPE_USER, 0, u"K", nullptr);
  ByteWriter other;
  EXPECT_EQ(longName.Write(other, true), FOLDER_ERROR_TEXT_TOO_LONG);
}

TEST(FolderRecord, DamagedNodesFailWithoutReadingPastTheBytes) {
  const auto tree = SynchronizedTree();
  ByteWriter writer;
  ASSERT_EQ(tree->Write(writer, true), 0);
  const std::vector<uint8_t>& whole = writer.Bytes();
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
    ByteReader reader(part);
    CFolderRecord back;
    EXPECT_NE(back.Read(reader, true), 0);
  }
}

TEST(FolderRecord, NestingDeeperThanTheLimitIsRefused) {
  // A chain of nodes that each claim one child, deeper than any real tree.
  ByteWriter chain;
  for (int i = 0; i < FOLDER_MAX_DEPTH + 10; ++i) {
    chain.PutU32(0);
    chain.PutU8(1);
    for (int field = 0; field < 4; ++field) chain.PutU32(0);
  }
  ByteReader reader(chain.Bytes());
  CFolderRecord back;
  EXPECT_EQ(back.Read(reader, true), FOLDER_ERROR_TOO_DEEP);

  // Such a tree is refused when written too, so what is written reads back.
  CFolderRecord root(u"Owner", FOLDER_TYPE_ROOT, 1, u"ZV1", nullptr);
  CFolderRecord* level = &root;
  for (int i = 0; i <= FOLDER_MAX_DEPTH; ++i) level = AddFolder(*level, "L", "K");
  ByteWriter writer;
  EXPECT_EQ(root.Write(writer, true), FOLDER_ERROR_TOO_DEEP);
}

TEST(FolderList, SearchByKeyUsesAliasLettersOfDefaultKeys) {
  const auto tree = SynchronizedTree();
  const CFolderList* children = tree->GetChildren();
  struct Case {
    const char16_t* key;
    const char16_t* byKey;  // name found by FindByKey, null for none
    const char16_t* exact;  // name found by FindExact, null for none
  } const cases[] = {
      {u"ZV2", u"Mailbox", nullptr},     // no "ZV2", but a key beginning with '7'
      {u"ZV6", u"Calendar", nullptr},    // 'A'
      {u"ZV3", u"Work", u"Work"},        // no alias: exact only
      {u"ZV4", nullptr, nullptr},
      {u"X2", u"Deep", u"Deep"},         // below the second branch
      {u"ZV7", nullptr, nullptr},        // no key begins with 'D' (a name does not count)
      {u"x2", nullptr, nullptr},         // keys compare case-sensitively
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.key));
    CFolderRecord* found = nullptr;
    ASSERT_EQ(children->FindByKey(c.key, found), 0);
    EXPECT_EQ(found ? found->m_strName : u"", c.byKey ? c.byKey : u"");
    CFolderRecord* exact = nullptr;
    ASSERT_EQ(children->FindExact(c.key, exact), 0);
    EXPECT_EQ(exact ? exact->m_strName : u"", c.exact ? c.exact : u"");
  }
  CFolderRecord* found = nullptr;
  EXPECT_EQ(children->FindByKey(u"", found), -4);
  found = tree.get();
  EXPECT_EQ(children->FindByKey(u"X1", found), -3);
}

TEST(FolderList, AddNewMakesAnEmptyUserFolder) {
  CFolderList list;
  CFolderRecord* folder = nullptr;
  EXPECT_EQ(list.AddNew(u"", &folder), -2);
  EXPECT_EQ(list.AddNew(u"Projects", nullptr), -1);
  ASSERT_EQ(list.AddNew(std::string("Projects"), &folder), 0);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->m_strName, u"Projects");
  EXPECT_EQ(folder->m_dwType, FOLDER_TYPE_USER);
  EXPECT_EQ(folder->m_dwUserFolder, 1u);
  EXPECT_EQ(folder->m_dwSystem, 0u);
  EXPECT_EQ(folder->m_dwSubtype, 0u);
  EXPECT_TRUE(folder->m_strKey.empty());
  EXPECT_EQ(list.AddNew(u"Other", &folder), -4);  // out already set
  CFolderRecord* at = nullptr;
  EXPECT_EQ(list.GetAt(1, at), -4);
  EXPECT_EQ(list.GetAt(0, at), 0);
  EXPECT_EQ(at, folder);
}

}  // namespace

// A name is shown, never matched: one longer than a node holds is cut to 255
// units, on a whole character.
TEST(FolderRecord, ANameLongerThanANodeHoldsIsCutOnAWholeCharacter) {
  const struct {
    std::u16string name;
    std::u16string stored;
  } cases[] = {
      {std::u16string(255, u'a'), std::u16string(255, u'a')},
      {std::u16string(256, u'b'), std::u16string(255, u'b')},
      {std::u16string(254, u'c') + u"\U0001F600", std::u16string(254, u'c')},
      {std::u16string(1000, u'd'), std::u16string(255, u'd')},
  };
  for (const auto& c : cases) {
    const std::u16string stored = StorableFolderName(c.name);
    EXPECT_EQ(stored, c.stored) << c.name.size();
    CFolderRecord folder(stored, FOLDER_TYPE_USER, 0, u"K", nullptr);
    ByteWriter writer;
    EXPECT_EQ(folder.Write(writer, true), 0);
  }
}

// A tree read from a handheld is checked against what its writers make. The
// tree of an earlier run passes, also with a folder whose parent key names
// another folder than the one it lies in (moved in pdaclient); each damage a
// bad sector or a cut write leaves is named with the first folder it shows
// in.
TEST(FolderRecord, CheckFolderTreeNamesTheDamagedFolder) {
  struct Folders {
    CFolderRecord* root;
    CFolderRecord* mailbox;
    CFolderRecord* clients;
    CFolderRecord* acme;
  };
  struct Case {
    const char* what;
    std::function<void(Folders&)> damage;
    FolderDamage expected;
    const char* folder;  // its name, or null for none
  };
  const Case cases[] = {
      {"sound", [](Folders&) {}, FolderDamage::None, nullptr},
      {"a folder moved in pdaclient", [](Folders& f) { f.acme->m_strParentKey = u"7M"; }, FolderDamage::None, nullptr},
      {"the root of another kind", [](Folders& f) { f.root->m_dwType = FOLDER_TYPE_USER; }, FolderDamage::RootNotRoot,
       "Owner"},
      {"the root with a parent", [](Folders& f) { f.root->m_strParentKey = u"7M"; }, FolderDamage::RootNotRoot, "Owner"},
      {"a kind out of range", [](Folders& f) { f.acme->m_dwType = 0x10004; }, FolderDamage::KindOutOfRange, "Acme"},
      {"a system flag of 2", [](Folders& f) { f.clients->m_dwSystem = 2; }, FolderDamage::FlagsInconsistent,
       "Clients"},
      {"both flags set", [](Folders& f) { f.mailbox->m_dwUserFolder = 1; }, FolderDamage::FlagsInconsistent,
       "Mailbox"},
      {"a system folder of a user folder's kind",
       [](Folders& f) {
         f.clients->m_dwSystem = 1;
         f.clients->m_dwUserFolder = 0;
       },
       FolderDamage::SystemKind, "Clients"},
      {"a second root", [](Folders& f) { f.acme->m_dwType = FOLDER_TYPE_ROOT; }, FolderDamage::SystemKind, "Acme"},
      {"no key", [](Folders& f) { f.acme->m_strKey.clear(); }, FolderDamage::NoKey, "Acme"},
      {"a key twice", [](Folders& f) { f.acme->m_strKey = u"F15"; }, FolderDamage::KeyTwice, "Acme"},
      {"a parent that does not exist", [](Folders& f) { f.acme->m_strParentKey = u"F99"; },
       FolderDamage::NoSuchParent, "Acme"},
      {"no parent key", [](Folders& f) { f.clients->m_strParentKey.clear(); }, FolderDamage::NoSuchParent, "Clients"},
      {"a loop through a child", [](Folders& f) { f.clients->m_strParentKey = u"F16"; }, FolderDamage::ParentLoop,
       "Clients"},
      {"a folder its own parent", [](Folders& f) { f.acme->m_strParentKey = u"F16"; }, FolderDamage::ParentLoop, "Acme"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto root = std::make_unique<CFolderRecord>(u"Owner", FOLDER_TYPE_ROOT, 1, u"6R", nullptr);
    Folders f{root.get(), nullptr, nullptr, nullptr};
    f.mailbox = AddFolder(*root, "Mailbox", "7M", FOLDER_TYPE_MAILBOX);
    f.mailbox->Set(u"Mailbox", FOLDER_TYPE_MAILBOX, 1, u"7M", root.get());
    CFolderRecord* trash = AddFolder(*root, "Trash", "ZV3", FOLDER_TYPE_TRASH_DESKTOP);
    trash->Set(u"Trash", FOLDER_TYPE_TRASH_DESKTOP, 1, u"ZV3", root.get());
    f.clients = AddFolder(*root, "Clients", "F15");
    f.acme = AddFolder(*f.clients, "Acme", "F16");
    c.damage(f);
    const FolderTreeCheck check = CheckFolderTree(*root);
    EXPECT_EQ(check.damage, c.expected);
    if (c.folder == nullptr) {
      EXPECT_EQ(check.folder, nullptr);
    } else {
      ASSERT_NE(check.folder, nullptr);
      EXPECT_EQ(check.folder->m_strName, Text(c.folder));
    }
  }
}

// The folder kinds' rules agree: every special folder is one the client's
// tree shows (the console offers it, the handheld takes it), and the ones
// every tree is made with are special; the trash is none of them.
TEST(FolderKinds, EverySpecialFolderIsShownAndThoseOfEveryTreeAreSpecial) {
  for (platform::DWORD type = 0; type <= 700; ++type) {
    if (IsSpecialFolderKind(type)) {
      EXPECT_FALSE(IsHiddenFolderKind(type)) << type;
    }
    if (IsFolderKindOfEveryTree(type)) {
      EXPECT_TRUE(IsSpecialFolderKind(type)) << type;
    }
  }
  for (const platform::DWORD type : {FOLDER_TYPE_TRASH, FOLDER_TYPE_TRASH_DESKTOP, FOLDER_TYPE_USER}) {
    EXPECT_FALSE(IsSpecialFolderKind(type)) << type;
  }
  for (const platform::DWORD type : {8u, 13u, FOLDER_TYPE_SENT_ITEMS}) {
    EXPECT_TRUE(IsSpecialFolderKind(type) && !IsFolderKindOfEveryTree(type)) << type;
  }
}
