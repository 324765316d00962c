// Whether the desktop's own side went back, without machines: the desk
// anchor's three places judged as a table, and the record's lines (other
// handhelds' kept, the deletions of old dockings forgotten).

#include <gtest/gtest.h>

#include "syncengine/desk_anchor.h"

namespace {

// Two handheld ids, so that the record's lines for this handheld can be told apart from another
// handheld's lines in the same text.
constexpr char kDevice[] = "5E1D0C4B-3A29-4817-9605-F4E3D2C1B0A9";
constexpr char kOther[] = "0A1B2C3D-4E5F-1A2B-8C9D-0E1F2A3B4C5D";

// Builds an anchor for a docking. Docking 0 always gets nonce 0, so A(0) is the empty anchor
// whatever nonce is passed; any other docking gets the given nonce, 0xA0 by default.
DeskAnchor A(uint32_t docking, uint64_t nonce = 0xA0) { return DeskAnchor{docking, docking == 0 ? 0 : nonce}; }

// Each row feeds the four anchors to JudgeDesk at once and checks the three "went back" flags and
// the next docking number. In every row, next is one past the highest docking among the four
// places: all at 43 gives 44, and a pdaclient or contacts anchor at 44 gives 45.
TEST(DeskAnchorTest, WhatWentBackIsJudgedFromTheThreePlacesAtOnce) {
  struct Case {
    const char* what;
    bool poRead;
    // The four places: pdaclient's mailbox, the desktop's record, the handheld's copy and
    // ZVContacts.lst.
    DeskAnchor po, desk, handheld, contacts;
    bool poBack, recordBack, contactsBack;
    uint32_t next;
  } const cases[] = {
      {"the first docking that keeps anchors", true, A(0), A(0), A(0), A(0), false, false, false, 1},
      {"every place at the last docking", true, A(43), A(43), A(43), A(43), false, false, false, 44},
      {"pdaclient newer: a docking cut off after pdaclient took its anchor", true, A(44, 0xB), A(43), A(43), A(44, 0xB),
       false, false, false, 45},
      {"the handheld older: cut off before its copy, or put back", true, A(43), A(43), A(41), A(43), false, false,
       false, 44},
      {"pdaclient a docking old", true, A(42), A(43), A(43), A(43), true, false, false, 44},
      {"pdaclient two dockings old", true, A(41), A(43), A(43), A(43), true, false, false, 44},
      {"pdaclient without an anchor while the last docking left one", true, A(0), A(43), A(43), A(43), true, false,
       false, 44},
      {"pdaclient of the same docking with another nonce: another history", true, A(43, 0xC), A(43), A(43), A(43),
       true, false, false, 44},
      {"pdaclient not read: nothing is concluded of it", false, A(0), A(43), A(43), A(43), false, false, false, 44},
      {"the desktop's folder put back with pdaclient", true, A(42), A(42), A(43), A(42), true, true, true, 44},
      {"the desktop's record gone, the handheld's copy there", true, A(43), A(0), A(43), A(43), false, true, false, 44},
      {"the desktop's record of another history", true, A(43), A(43, 0xD), A(43), A(43), false, true, false, 44},
      {"the handheld's copy gone (a reset): the desktop's stands", true, A(43), A(43), A(0), A(43), false, false, false,
       44},
      {"only ZVContacts.lst put back two dockings", true, A(43), A(43), A(43), A(41), false, false, true, 44},
      {"ZVContacts.lst of an earlier build names no docking", true, A(43), A(43), A(43), A(0), false, false, false, 44},
      {"ZVContacts.lst written by a docking that moved nothing after", true, A(43), A(43), A(43), A(44, 0xE), false,
       false, false, 45},
  };
  for (const Case& c : cases) {
    DeskFacts facts;
    facts.m_bPostOfficeRead = c.poRead;
    facts.m_postOffice = c.po;
    facts.m_desk = c.desk;
    facts.m_handheld = c.handheld;
    facts.m_contacts = c.contacts;
    // Only the verdict is inspected; facts is built fresh for each row, so no row's fields carry
    // over to the next.
    const DeskVerdict verdict = JudgeDesk(facts);
    EXPECT_EQ(verdict.m_bPostOfficeBack, c.poBack) << c.what;
    EXPECT_EQ(verdict.m_bRecordBack, c.recordBack) << c.what;
    EXPECT_EQ(verdict.m_bContactsRecordBack, c.contactsBack) << c.what;
    EXPECT_EQ(verdict.m_dwNext, c.next) << c.what;
    // Each explanatory line must be present exactly when its flag is set, and empty otherwise.
    EXPECT_EQ(verdict.m_strPostOfficeLine.empty(), !c.poBack) << c.what;
    EXPECT_EQ(verdict.m_strRecordLine.empty(), !c.recordBack) << c.what;
    EXPECT_EQ(verdict.m_strContactsLine.empty(), !c.contactsBack) << c.what;
  }
  // A single case, pdaclient two dockings behind, checks the full wording of the line.
  DeskFacts back;
  back.m_bPostOfficeRead = true;
  back.m_postOffice = A(41);
  back.m_desk = back.m_handheld = A(43);
  // The line must name both docking numbers, 41 and 43, taken from the anchors.
  EXPECT_EQ(JudgeDesk(back).m_strPostOfficeLine,
            "pdaclient's mailbox is older than at the last docking: it holds the desktop's anchor of docking 41, the "
            "last docking was docking 43 (pdaclient's files were put back from a copy). What the handheld holds is the "
            "newer: what pdaclient lacks of it goes back to pdaclient, the handheld's changes since are carried "
            "again, and nothing is deleted for what pdaclient lacks");
}

TEST(DeskAnchorTest, TheRecordKeepsItsLinesAndOtherHandheldsLines) {
  DeskRecord record;
  record.m_strDeviceId = kDevice;
  record.m_anchor = {43, 0x0123456789ABCDEFull};
  record.m_strNoteId = "0000002A.PO.3.1.1.0.1@3";
  // Deletions are noted with a docking, a nonce and an item id.
  record.NoteDeletion(42, 0x11223344, "00000010.PO.3.1.1.0.1@1");
  record.NoteDeletion(43, 0x55667788, "00000011.PO.3.1.1.0.1@1");
  // Noting the same deletion twice must keep one entry; the size check further down relies on
  // this.
  record.NoteDeletion(43, 0x55667788, "00000011.PO.3.1.1.0.1@1");  // once
  const std::string other = std::string(kOther) + "\tanchor\t7\t00000000000000AA\n";
  // The other handheld's line is passed through unchanged, and this handheld's old anchor line is
  // replaced.
  const std::string text = DeskRecordText(record, other + kDevice + "\tanchor\t1\t0000000000000001\n");
  EXPECT_EQ(text.find(other), 0u) << "another handheld's lines stay";
  EXPECT_EQ(text.find("0000000000000001"), std::string::npos) << "this handheld's old lines go";
  // A malformed line for this handheld is appended, and parsing must ignore it while still
  // recovering every field written.
  const DeskRecord read = ParseDeskRecord(text + kDevice + "\tnonsense\tx\n", kDevice);
  EXPECT_EQ(read.m_anchor, record.m_anchor);
  EXPECT_EQ(read.m_strNoteId, record.m_strNoteId);
  EXPECT_EQ(read.m_deletions, record.m_deletions);
  // DeletionsAfter is strict: after 42 leaves only docking 43's entry, and after 41 leaves both.
  ASSERT_EQ(read.DeletionsAfter(42).size(), 1u);
  EXPECT_EQ(read.DeletionsAfter(42)[0].m_strItemId, "00000011.PO.3.1.1.0.1@1");
  EXPECT_EQ(read.DeletionsAfter(41).size(), 2u);
  // Parsing the same text for the other id yields its anchor, with the nonce read as hex (AA gives
  // 0xAA).
  EXPECT_EQ(ParseDeskRecord(text, kOther).m_anchor, (DeskAnchor{7, 0xAA}));
  EXPECT_EQ(DeskAnchorText(record.m_anchor), "43 0123456789ABCDEF");
  EXPECT_EQ(ParseDeskAnchor("43 0123456789ABCDEF\n"), record.m_anchor);
  // A docking of 0 is rejected even with a full nonce.
  EXPECT_FALSE(ParseDeskAnchor("0 0123456789ABCDEF").has_value());
  // A four-digit nonce is rejected, while the sixteen-digit form above parses.
  EXPECT_FALSE(ParseDeskAnchor("43 0123").has_value());

  // The deletions of the last kKeptDockings dockings are kept.
  record.NoteDeletion(43 + DeskRecord::kKeptDockings, 0x99, "x");
  // The count stays at 2, so one older deletion aged out as x came in.
  EXPECT_EQ(record.m_deletions.size(), 2u);
  record.NoteDeletion(44 + DeskRecord::kKeptDockings, 0x98, "y");
  // After 44 plus kKeptDockings, only x and y are left.
  EXPECT_EQ(record.DeletionsAfter(0).size(), 2u) << "those of 42 and 43 forgotten";
}

}  // namespace
