// What the desktop keeps of a handheld's contacts store, without machines:
// the record's lines (other handhelds' kept), and what the store met at a
// docking is (the same, put back from a copy, made anew).

#include <gtest/gtest.h>

#include "syncengine/contact_store_record.h"

namespace {

constexpr char kDevice[] = "5E1D0C4B-3A29-4817-9605-F4E3D2C1B0A9";
constexpr uint64_t kStore = 0x0F1E2D3C4B5A6978ull;

TEST(ContactStoreRecordTest, TheRecordKeepsItsLinesAndOtherHandheldsLines) {
  ContactStoreRecord record;
  record.m_strDeviceId = kDevice;
  record.m_qwGeneration = kStore;
  record.AddAnchor(0xA1);
  ASSERT_TRUE(record.TookAnchor(0xA1, 300));
  record.AddAnchor(0xA2);
  record.m_wentBack = 120;
  record.m_books = {"Work Contacts"};
  record.m_linked = {{1, 0x11}, {300, 0x22}};
  record.m_qwMailbox = 0x5A5A;
  record.m_removalAdvised = 0;
  record.m_declined = {300};
  const std::string other = "0A1B2C3D-4E5F-1A2B-8C9D-0E1F2A3B4C5D\tstore\t1122334455667788\n";
  const std::string text = ContactStoreRecordText(record, other + std::string(kDevice) + "\tstore\t00000000000000AA\n");
  EXPECT_EQ(text.find(other), 0u) << "another handheld's lines stay";
  EXPECT_EQ(text.find("00000000000000AA"), std::string::npos) << "this handheld's old lines go";

  const ContactStoreRecord read = ParseContactStoreRecord(text + std::string(kDevice) + "\tnonsense\tx\n", kDevice);
  EXPECT_EQ(read.m_qwGeneration, kStore);
  ASSERT_EQ(read.m_anchors.size(), 2u);
  EXPECT_EQ(read.m_anchors[0].m_qwAnchor, 0xA1u);
  EXPECT_EQ(read.m_anchors[0].m_dwCounter, 300u);
  EXPECT_TRUE(read.m_anchors[0].m_bHeld);
  EXPECT_FALSE(read.m_anchors[1].m_bHeld);
  EXPECT_EQ(read.m_wentBack, 120u);
  EXPECT_EQ(read.m_books, std::vector<std::string>{"Work Contacts"});
  EXPECT_EQ(read.m_linked, (std::map<uint32_t, uint64_t>{{1, 0x11}, {300, 0x22}}));
  EXPECT_EQ(read.m_qwMailbox, 0x5A5Au);
  EXPECT_EQ(read.m_removalAdvised, std::optional<uint64_t>(0));
  EXPECT_EQ(read.m_declined, std::set<uint32_t>{300});
  // A store made anew: what was said or declined of the last one goes; the
  // mailbox that docked with it stays until the next docking notes its own.
  ContactStoreRecord remade = read;
  remade.ForgetStore(0x77);
  EXPECT_FALSE(remade.m_removalAdvised);
  EXPECT_TRUE(remade.m_declined.empty());
  EXPECT_EQ(remade.m_qwMailbox, 0x5A5Au);
  EXPECT_EQ(ParseContactStoreRecord(text, "0A1B2C3D-4E5F-1A2B-8C9D-0E1F2A3B4C5D").m_qwGeneration, 0x1122334455667788ull);

  // Only the latest anchors are kept.
  for (uint64_t a = 1; a <= ContactStoreRecord::kKeptAnchors + 5; ++a) record.AddAnchor(0x1000 + a);
  EXPECT_EQ(record.m_anchors.size(), ContactStoreRecord::kKeptAnchors);
  EXPECT_EQ(record.m_anchors.back().m_qwAnchor, 0x1000 + ContactStoreRecord::kKeptAnchors + 5);
}

// The store the handheld lists, held against the record: its generation and
// the anchor it held before this docking handed it another.
TEST(ContactStoreRecordTest, AStoreIsTheSamePutBackFromACopyOrMadeAnew) {
  ContactStoreRecord record;
  record.m_strDeviceId = kDevice;
  record.m_qwGeneration = kStore;
  for (const auto& [anchor, counter] : {std::pair{0xA1u, 300u}, {0xA2u, 310u}, {0xA3u, 310u}}) {
    record.AddAnchor(anchor);
    record.TookAnchor(anchor, counter);
  }
  record.AddAnchor(0xA4);  // handed at a docking cut off before the desktop saw the store take it
  ContactStoreRecord none;
  none.m_strDeviceId = kDevice;
  ContactStoreRecord marked = record;
  marked.m_wentBack = 290;
  struct Case {
    const char* what;
    const ContactStoreRecord& record;
    uint64_t generation;
    std::optional<StoreFacts> facts;
    StoreHistory history;
    uint32_t counter;
  } const cases[] = {
      {"no store known", none, kStore, StoreFacts{5, 0, 0xB1}, StoreHistory::First, 0},
      {"another generation", record, 0x77, StoreFacts{0, 0, 0xB1}, StoreHistory::Remade, 0},
      {"the last anchor it took", record, kStore, StoreFacts{311, 0xA3, 0xB1}, StoreHistory::Same, 0},
      {"a later anchor the desktop handed", record, kStore, StoreFacts{311, 0xA4, 0xB1}, StoreHistory::Same, 0},
      {"an earlier anchor: a copy made after that docking", record, kStore, StoreFacts{301, 0xA1, 0xB1},
       StoreHistory::WentBack, 300},
      {"no anchor where it took one before", record, kStore, StoreFacts{12, 0, 0xB1}, StoreHistory::WentBack, 0},
      {"an anchor this desktop never handed", record, kStore, StoreFacts{12, 0x99, 0xB1}, StoreHistory::WentBack, 0},
      {"a library that gives no facts", record, kStore, std::nullopt, StoreHistory::Same, 0},
      {"a docking that found it gone back did not end", marked, kStore, StoreFacts{311, 0xA4, 0xB1},
       StoreHistory::WentBack, 290},
      {"gone back further than the unfinished docking found", marked, kStore, StoreFacts{301, 0xA1, 0xB1},
       StoreHistory::WentBack, 290},
      {"a library that names no store", record, 0, std::nullopt, StoreHistory::Same, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StoreVerdict verdict = JudgeStore(c.record, c.generation, c.facts);
    EXPECT_EQ(verdict.m_history, c.history);
    EXPECT_EQ(verdict.m_dwCounter, c.counter);
  }
}

// A store made anew on a handheld that docked before: with the mailbox made
// anew too it is a reset, after the desktop's advice to remove it the
// advice followed; otherwise it went missing alone, and what was added
// since is gone.
TEST(ContactStoreRecordTest, AStoreMadeAnewIsAResetTheAdviceFollowedOrLost) {
  struct Row {
    uint64_t before, now;
    bool advised;
    StoreRemade is;
  };
  for (const Row& row : {Row{0xA, 0xB, false, StoreRemade::Reset}, Row{0xA, 0xB, true, StoreRemade::Reset},
                         Row{0xA, 0xA, false, StoreRemade::Lost}, Row{0xA, 0xA, true, StoreRemade::AsAdvised},
                         Row{0, 0xB, false, StoreRemade::Lost}, Row{0xA, 0, false, StoreRemade::Lost},
                         Row{0, 0, true, StoreRemade::AsAdvised}}) {
    EXPECT_EQ(WhyStoreRemade(row.before, row.now, row.advised), row.is)
        << std::hex << row.before << " " << row.now << " " << row.advised;
  }
}

TEST(ContactStoreRecordTest, TheDigestTellsValuesApart) {
  EXPECT_EQ(ValuesDigest({u"ANN", u"LEE"}), ValuesDigest({u"ANN", u"LEE"}));
  EXPECT_NE(ValuesDigest({u"ANN", u"LEE"}), ValuesDigest({u"ANNL", u"EE"}));
  EXPECT_NE(ValuesDigest({u"ANN", u""}), ValuesDigest({u"ANN"}));
}

}  // namespace
