#include "mailboxdb/user_store.h"

#include <gtest/gtest.h>

#include <string>

#include "database_machine.h"
#include "platform/text.h"

namespace {

class UserStoreTest : public DatabaseMachineTest {
 protected:
  std::unique_ptr<CUserStore> OpenStore(int expected = 0) {
    auto store = std::make_unique<CUserStore>(nullptr, DatabaseDirectory(std::u16string_view(u"\\ofuser")));
    EXPECT_EQ(store->Open(), expected);
    return store;
  }

  // The block table as the file holds it: {offset, length} for kinds 5, 3,
  // 8, 9 at image offsets 20 to 48 (file offsets 25 to 53).
  struct Extent {
    uint32_t offset, length;
  };
  // A store with the default tree, an identity and a quick text, in that
  // order in the file; the tree is not written back at close.
  void WriteTreeIdentityAndText() {
    auto store = OpenStore();
    ASSERT_EQ(store->CreateDefaultFolders(), 0);
    ASSERT_EQ(store->WriteFolderTree(), 0);
    ASSERT_EQ(store->LoadOrCreateIdentityList(u"Dana", u"d@x"), 0);
    ASSERT_EQ(store->WriteIdentityList(), 0);
    store->AddText(u"quick text");
    ASSERT_EQ(store->WriteTextList(), 0);
    store->SetFolderTree(nullptr);
  }
  Extent StoredExtent(platform::BYTE kind) {
    const std::vector<uint8_t> bytes = Bytes("User01.db");
    const size_t slot = kind == 5 ? 0 : kind == 3 ? 1 : kind == 8 ? 2 : 3;
    return {U32(bytes, 5 + 20 + 8 * slot), U32(bytes, 5 + 24 + 8 * slot)};
  }
};

TEST_F(UserStoreTest, NewFileIsTheSettingsFrameAndNoBlocks) {
  {
    auto store = OpenStore();
    EXPECT_EQ(store->GetSettings()->GetBlockOffset(USER_BLOCK_FOLDERS), 0u);
  }
  const std::vector<uint8_t> bytes = Bytes("User01.db");
  ASSERT_EQ(bytes.size(), 4442u);
  EXPECT_EQ(bytes[0], 6);
  EXPECT_EQ(U32(bytes, 1), 4432u);
  EXPECT_EQ(bytes[4437], 6);
  EXPECT_EQ(U32(bytes, 4438), 4432u);
  EXPECT_EQ(U32(bytes, 5), 3u);  // the record version of a new settings image
  for (size_t at = 25; at < 57; ++at) EXPECT_EQ(bytes[at], 0) << at;

  // Opened again, the file is read, not rewritten.
  auto again = OpenStore();
  EXPECT_FALSE(again->GetSettings()->m_bChanged);
}

TEST_F(UserStoreTest, SettingsFrameKindIsCheckedAndItsLengthIgnored) {
  { OpenStore()->GetSettings()->SetText(u"Dana", USER_TEXT_DISPLAY_NAME); }
  std::vector<uint8_t> bytes = Bytes("User01.db");
  bytes[1] = 0x99;  // the frame's length is not used
  WriteBytes("User01.db", bytes);
  EXPECT_EQ(OpenStore()->GetSettings()->GetText(USER_TEXT_DISPLAY_NAME), u"Dana");

  bytes[0] = 5;
  WriteBytes("User01.db", bytes);
  OpenStore(-7);
  bytes[0] = 6;
  bytes.resize(3000);  // the image cut short
  WriteBytes("User01.db", bytes);
  OpenStore(-8);
}

TEST_F(UserStoreTest, BlocksFollowEachOtherAndMoveWhenOneChangesLength) {
  auto store = OpenStore();
  store->GetSettings()->SetText(u"Dana", USER_TEXT_DISPLAY_NAME);
  ASSERT_EQ(store->CreateDefaultFolders(), 0);
  ASSERT_EQ(store->WriteFolderTree(), 0);
  const Extent tree = StoredExtent(USER_BLOCK_FOLDERS);
  EXPECT_EQ(tree.offset, 4442u);
  // The default tree: count 7, a length 60 bytes larger than its body.
  const std::vector<uint8_t> afterTree = Bytes("User01.db");
  EXPECT_EQ(afterTree[4442], 5);
  EXPECT_EQ(U32(afterTree, 4442 + 5), 7u);
  EXPECT_EQ(afterTree.size(), 4442u + tree.length + 18);  // reserved space included
  const size_t trailer = 4442 + 9 + (tree.length - 60);
  EXPECT_EQ(afterTree[trailer], 5);
  EXPECT_EQ(U32(afterTree, trailer + 1), tree.length);

  ASSERT_EQ(store->LoadOrCreateIdentityList(u"Dana", u"dana@example.org"), 0);
  ASSERT_EQ(store->WriteIdentityList(), 0);
  EXPECT_EQ(StoredExtent(USER_BLOCK_IDENTITIES).offset, 4442u + tree.length + 18);

  // A longer tree pushes the identity list back.
  CFolderRecord* added = nullptr;
  ASSERT_EQ(store->GetFolderTree()->GetChildren()->AddNew(u"Projects", &added), 0);
  ASSERT_EQ(store->WriteFolderTree(), 0);
  const Extent longer = StoredExtent(USER_BLOCK_FOLDERS);
  EXPECT_EQ(longer.offset, 4442u);
  EXPECT_EQ(StoredExtent(USER_BLOCK_IDENTITIES).offset, 4442u + longer.length + 18);
  store.reset();

  auto reopened = OpenStore();
  ASSERT_EQ(reopened->ReadFolderTree(), 0);
  EXPECT_EQ(reopened->GetFolderTree()->GetChildCount(), 7u);
  EXPECT_EQ(reopened->GetFolderTree()->m_strName, u"Dana");
  ASSERT_EQ(reopened->ReadIdentityList(), 0);
  UserIdentity primary;
  ASSERT_EQ(reopened->GetPrimaryIdentity(&primary), 0);
  EXPECT_EQ(primary.m_strAddress, u"dana@example.org");
}

TEST_F(UserStoreTest, RewritingTheLastBlockKeepsTheChainWalkable) {
  auto store = OpenStore();
  ASSERT_EQ(store->CreateDefaultFolders(), 0);
  ASSERT_EQ(store->WriteFolderTree(), 0);
  const Extent first = StoredExtent(USER_BLOCK_FOLDERS);

  // The tree is the last block: its new copy goes behind it and the old one
  // stays as a dead block.
  CFolderRecord* added = nullptr;
  ASSERT_EQ(store->GetFolderTree()->GetChildren()->AddNew(u"Projects", &added), 0);
  ASSERT_EQ(store->WriteFolderTree(), 0);
  const Extent second = StoredExtent(USER_BLOCK_FOLDERS);
  EXPECT_EQ(second.offset, first.offset + first.length + 18);
  EXPECT_EQ(Bytes("User01.db")[first.offset], 5);  // the dead copy

  // Blocks appended afterwards lie past the new copy's whole reserved space,
  // where the chain walk looks for them.
  ASSERT_EQ(store->LoadOrCreateIdentityList(u"Dana", u""), 0);
  ASSERT_EQ(store->WriteIdentityList(), 0);
  EXPECT_EQ(StoredExtent(USER_BLOCK_IDENTITIES).offset, second.offset + second.length + 18);
  ASSERT_EQ(store->GetFolderTree()->GetChildren()->AddNew(u"More", &(added = nullptr)), 0);
  ASSERT_EQ(store->WriteFolderTree(), 0);
  store.reset();

  auto reopened = OpenStore();
  ASSERT_EQ(reopened->ReadFolderTree(), 0);
  EXPECT_EQ(reopened->GetFolderTree()->GetChildCount(), 8u);
  ASSERT_EQ(reopened->ReadIdentityList(), 0);
  EXPECT_EQ(reopened->GetIdentityList()->GetAt(0).m_strName, u"Dana");
  EXPECT_EQ(reopened->RefreshBlockTable(), 0);
}

TEST_F(UserStoreTest, UnknownBlockKindStopsTheTableRefresh) {
  {
    auto store = OpenStore();
    ASSERT_EQ(store->CreateDefaultFolders(), 0);
    ASSERT_EQ(store->WriteFolderTree(), 0);
  }
  const Extent tree = StoredExtent(USER_BLOCK_FOLDERS);
  std::vector<uint8_t> bytes = Bytes("User01.db");
  const uint8_t kind7[18] = {7, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0};
  bytes.insert(bytes.end(), std::begin(kind7), std::end(kind7));
  WriteBytes("User01.db", bytes);

  auto store = OpenStore();
  ASSERT_EQ(store->LoadOrCreateIdentityList(u"Dana", u""), 0);
  EXPECT_EQ(store->WriteIdentityList(), -42);
  // The table the record holds is left as it was.
  EXPECT_EQ(store->GetSettings()->GetBlockOffset(USER_BLOCK_FOLDERS), tree.offset);
  EXPECT_EQ(store->ReadFolderTree(), 0);
}

TEST_F(UserStoreTest, IdentitiesNeedATextAndKeepTheirFlags) {
  UserIdentityList list;
  EXPECT_EQ(list.Add(u"", u"", true), -1);
  ASSERT_EQ(list.Add(u"", u"only@example.org", false), 0);
  ASSERT_EQ(list.Add(u"Dana", u"dana@example.org", true), 0);
  list.GetAt(1).m_dwFlags |= 0x60;  // bits of the client's identity filter
  list.GetAt(1).m_bValue = 7;

  platform::ByteWriter writer;
  ASSERT_EQ(list.Write(writer), 0);
  const std::vector<uint8_t>& block = writer.Bytes();
  EXPECT_EQ(block.size(), 18u + list.ByteSize());
  EXPECT_EQ(list.ByteSize(), (9u + 1 + 32) + (9u + 9 + 33));
  EXPECT_EQ(U32(block, 9), 0x2u);  // the first entry: an address only
  EXPECT_EQ(U32(block, 13), 0x1u);

  UserIdentityList back;
  platform::ByteReader reader(block);
  ASSERT_EQ(back.Read(reader), 0);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_TRUE(back.GetAt(0).m_strName.empty());
  EXPECT_EQ(back.GetAt(1).m_dwFlags, 0x60u);
  EXPECT_EQ(back.GetAt(1).m_bValue, 7);

  auto store = OpenStore();
  UserIdentity primary;
  EXPECT_EQ(store->GetPrimaryIdentity(&primary), -2);
  EXPECT_EQ(store->LoadOrCreateIdentityList(std::string(), std::string()), -1);
  ASSERT_EQ(store->LoadOrCreateIdentityList(u"Dana", u"d@x"), 0);
  store->GetIdentityList()->Add(u"Other", u"o@x", true);
  store->GetIdentityList()->GetAt(0).m_dwFlags = IDENTITY_NOT_PRIMARY;
  ASSERT_EQ(store->GetPrimaryIdentity(&primary), 0);
  EXPECT_EQ(primary.m_strName, u"Other");
  store->GetIdentityList()->GetAt(1).m_dwFlags = IDENTITY_NOT_PRIMARY;
  ASSERT_EQ(store->GetPrimaryIdentity(&primary), 0);
  EXPECT_EQ(primary.m_strName, u"Other");  // none primary: the last one
}

// Every store made is a new mailbox: it gets a generation of its own, which
// it keeps while it lives, also when the settings it starts from are those
// of the mailbox before it (a reset that opens the new files with the old
// settings object).
TEST_F(UserStoreTest, EachStoreMadeIsANewMailboxGeneration) {
  auto store = OpenStore();
  const uint64_t first = store->GetSettings()->m_qwGeneration;
  EXPECT_NE(first, 0u);
  store->Close();
  store = OpenStore();
  EXPECT_EQ(store->GetSettings()->m_qwGeneration, first);
  store->Close();
  std::filesystem::remove(Host("User01.db"));
  ASSERT_EQ(store->Open(), 0);
  const uint64_t second = store->GetSettings()->m_qwGeneration;
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, first);
  store->Close();
  EXPECT_EQ(OpenStore()->GetSettings()->m_qwGeneration, second);
}

TEST_F(UserStoreTest, TreeAndIdentitiesAreWrittenBackAtClose) {
  {
    auto store = OpenStore();
    ASSERT_EQ(store->CreateDefaultFolders(), 0);
    ASSERT_EQ(store->LoadOrCreateIdentityList(u"Dana", u"d@x"), 0);
  }
  auto store = OpenStore();
  EXPECT_EQ(store->GetSettings()->GetText(USER_TEXT_MAILBOX_KEY), u"ZV2");
  EXPECT_EQ(store->GetSettings()->GetText(USER_TEXT_CALENDAR_KEY), u"ZV6");
  ASSERT_EQ(store->CreateDefaultFolders(), 0);  // reads the stored tree
  const CFolderRecord* root = store->GetFolderTree();
  EXPECT_EQ(root->m_strKey, u"ZV1");
  CFolderRecord* trash = nullptr;
  ASSERT_EQ(store->FindFolder(u"ZV3", trash), 0);
  ASSERT_NE(trash, nullptr);
  EXPECT_EQ(trash->m_dwType, FOLDER_TYPE_TRASH);
  EXPECT_EQ(trash->m_strParentKey, u"ZV1");
  CFolderRecord* none = nullptr;
  EXPECT_EQ(store->FindFolder(u"6R", none), 0);  // exact keys only here
  EXPECT_EQ(none, nullptr);
  ASSERT_EQ(store->ReadIdentityList(), 0);
  EXPECT_EQ(store->GetIdentityList()->Count(), 1);
}

TEST_F(UserStoreTest, AFolderWithTooManyChildrenIsNotWritten) {
  auto store = OpenStore();
  ASSERT_EQ(store->CreateDefaultFolders(), 0);
  ASSERT_EQ(store->WriteFolderTree(), 0);
  const std::vector<uint8_t> before = Bytes("User01.db");
  CFolderRecord* cabinet = nullptr;
  ASSERT_EQ(store->FindFolder(u"ZV5", cabinet), 0);
  for (int i = 0; i < 256; ++i) {
    CFolderRecord* added = nullptr;
    ASSERT_EQ(cabinet->GetChildren()->AddNew(u"F" + platform::Utf8ToUtf16(std::to_string(i)), &added), 0);
  }
  EXPECT_EQ(store->WriteFolderTree(), -6);
  EXPECT_EQ(Bytes("User01.db"), before);
}

TEST_F(UserStoreTest, DamagedBlocksGiveErrorsNotOverReads) {
  WriteTreeIdentityAndText();
  if (HasFatalFailure()) return;
  const std::vector<uint8_t> whole = Bytes("User01.db");
  const Extent tree = StoredExtent(USER_BLOCK_FOLDERS);
  const Extent ids = StoredExtent(USER_BLOCK_IDENTITIES);
  const Extent texts = StoredExtent(USER_BLOCK_TEXTS);
  // Each block's written bytes: the tree's reserved length counts 10 unwritten
  // bytes for each of its six folders below the root.
  const struct {
    const char* what;
    uint32_t from, to;
    int (CUserStore::*read)();
  } blocks[] = {
      {"tree", tree.offset, tree.offset + tree.length - 60 + 18, &CUserStore::ReadFolderTree},
      {"identities", ids.offset, ids.offset + ids.length + 18, &CUserStore::ReadIdentityList},
      {"texts", texts.offset, texts.offset + texts.length + 18, &CUserStore::ReadTextList},
  };
  for (const auto& block : blocks) {
    for (uint32_t cut = block.from; cut < block.to; ++cut) {
      SCOPED_TRACE(std::string(block.what) + " cut at " + std::to_string(cut));
      WriteBytes("User01.db", std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
      auto store = OpenStore();
      EXPECT_NE((store.get()->*block.read)(), 0);
    }
  }

  // A folder block that claims a huge length and a root with 255 children
  // is read within the file's bytes and refused.
  std::vector<uint8_t> huge = whole;
  for (size_t at = 1; at <= 4; ++at) huge[tree.offset + at] = 0xFF;
  huge[tree.offset + 9 + 4] = 0xFF;  // the root's child count
  WriteBytes("User01.db", huge);
  auto store = OpenStore();
  EXPECT_EQ(store->ReadFolderTree(), -30);
  EXPECT_EQ(store->GetFolderTree(), nullptr);
}

// The folder block's frame is what its writer made: a head whose length is
// not the table's (a flipped bit; it says where the next block lies), a
// count that is not the nodes', a trailer that differs from the head, are
// refused. Such a frame breaks the chain for every block behind it, so a
// store whose tree is taken again writes every block anew: the blocks that
// still read come back whole, the chain walks again.
TEST_F(UserStoreTest, ADamagedFolderBlockFrameIsRefusedAndRewritingTheBlocksMendsTheChain) {
  WriteTreeIdentityAndText();
  if (HasFatalFailure()) return;
  const std::vector<uint8_t> whole = Bytes("User01.db");
  const Extent tree = StoredExtent(USER_BLOCK_FOLDERS);
  ASSERT_EQ(tree.offset, USER_STORE_FIRST_BLOCK) << "the tree lies before the other blocks";
  const uint32_t trailer = tree.offset + 9 + tree.length - 60;
  const struct {
    const char* what;
    uint32_t at;
    uint8_t bit;
    int expected;
  } damages[] = {
      {"the head's length", tree.offset + 4, 0x04, -28},
      {"the head's count", tree.offset + 5, 0x01, -28},
      {"the trailer's length", trailer + 1, 0x10, -38},
      {"the trailer's count", trailer + 5, 0x02, -38},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::vector<uint8_t> bytes = whole;
    bytes[damage.at] ^= damage.bit;
    WriteBytes("User01.db", bytes);
    auto store = OpenStore();
    EXPECT_EQ(store->ReadFolderTree(), damage.expected);
    EXPECT_EQ(store->GetFolderTree(), nullptr);
  }

  // The head's length runs past the end of the file: no write of the block
  // in its place could keep the chain.
  std::vector<uint8_t> bytes = whole;
  bytes[tree.offset + 4] ^= 0x04;
  WriteBytes("User01.db", bytes);
  {
    auto store = OpenStore();
    ASSERT_EQ(store->MakeDefaultFolders(), 0);
    ASSERT_EQ(store->RewriteBlocks(), 0);
    store->SetFolderTree(nullptr);
  }
  auto store = OpenStore();
  ASSERT_EQ(store->ReadFolderTree(), 0);
  EXPECT_EQ(store->GetFolderTree()->Count(true), 7u);
  ASSERT_EQ(store->ReadIdentityList(), 0);
  EXPECT_EQ(store->GetIdentityList()->GetAt(0).m_strName, u"Dana");
  ASSERT_EQ(store->ReadTextList(), 0);
  ASSERT_EQ(store->GetTextList()->size(), 1u);
  EXPECT_EQ(store->GetTextList()->at(0), u"quick text");
  EXPECT_EQ(store->RefreshBlockTable(), 0);
}

TEST_F(UserStoreTest, TextListRoundTripsThroughTheFile) {
  {
    auto store = OpenStore();
    EXPECT_EQ(store->WriteTextList(), -5);
    EXPECT_EQ(store->ReadTextList(), -4);
    EXPECT_EQ(store->WriteAlarmList(), -1);
    EXPECT_EQ(store->ReadAlarmList(), -4);
    store->AddText(u"See you");
    store->AddText(u"Running late");
    ASSERT_EQ(store->WriteTextList(), 0);
  }
  auto store = OpenStore();
  ASSERT_EQ(store->ReadTextList(), 0);
  ASSERT_EQ(store->GetTextList()->size(), 2u);
  EXPECT_EQ(store->GetTextList()->at(1), u"Running late");
  EXPECT_EQ(StoredExtent(USER_BLOCK_TEXTS).length, (2u + 14) + (2u + 24));
}

}  // namespace
