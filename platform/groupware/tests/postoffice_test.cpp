#include "platform/postoffice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace platform::gw {
namespace {

class PostOfficeStore : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvgwpXXXXXX";
    m_root = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(m_root); }
  std::string m_root;
};

TEST_F(PostOfficeStore, RefusesWhatIsNotAPostOfficeAndKeepsPasswordsHashed) {
  std::string error;
  EXPECT_FALSE(PostOffice::Open(m_root + "/missing.db", error));
  {
    std::FILE* f = std::fopen((m_root + "/other.db").c_str(), "w");
    std::fputs("not a database", f);
    std::fclose(f);
  }
  EXPECT_FALSE(PostOffice::Open(m_root + "/other.db", error));
  EXPECT_FALSE(PostOffice::Create(m_root + "/bad.db", "a.b", error));
  auto po = PostOffice::Create(m_root + "/po.db", "KVPO", error);
  ASSERT_TRUE(po) << error;
  EXPECT_FALSE(PostOffice::Create(m_root + "/po.db", "KVPO", error));
  const int64_t alice = po->AddUser("alice", "Alice", "a@example.org", "s3cret!");
  ASSERT_NE(alice, 0);
  EXPECT_EQ(po->AddUser("ALICE", "Other", "", "x"), 0);  // user ids are unique without regard to case
  EXPECT_EQ(po->AddUser("carol", "Carol", "", "x", "short key"), 0);
  EXPECT_TRUE(po->CheckPassword(alice, "s3cret!"));
  EXPECT_FALSE(po->CheckPassword(alice, "s3cret"));
  EXPECT_FALSE(po->CheckKey(alice, ""));
  EXPECT_EQ(po->Dump().find("s3cret"), std::string::npos);
  // The whole file holds no password in clear.
  po.reset();
  std::ifstream in(m_root + "/po.db", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find("s3cret!"), std::string::npos);
}

TEST_F(PostOfficeStore, SeveralConnectionsWriteAtOnce) {
  std::string error;
  auto po = PostOffice::Create(m_root + "/po.db", "KVPO", error);
  ASSERT_TRUE(po) << error;
  const int64_t alice = po->AddUser("alice", "Alice", "", "pw");
  Folder mailbox;
  ASSERT_TRUE(po->FindSpecialFolder(alice, 1, mailbox));
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&] {
      std::string e;
      auto own = PostOffice::Open(m_root + "/po.db", e);
      ASSERT_TRUE(own) << e;
      for (int i = 0; i < 25; ++i) {
        Item item;
        item.folderId = mailbox.id;
        EXPECT_NE(own->AddItem(item), 0) << own->LastError();
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(po->CountFolderItems(mailbox.id), 100);
}

}  // namespace
}  // namespace platform::gw
