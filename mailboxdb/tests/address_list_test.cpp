#include "mailboxdb/address_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/text.h"

using platform::ByteReader;
using platform::ByteWriter;

namespace {

std::vector<std::u16string> Names(const AddressList& list) {
  std::vector<std::u16string> names;
  for (const AddressEntry& entry : list) names.push_back(entry.m_strName);
  return names;
}

// Two entries as stored: {"Al", "a@b", CC} and {"Bo", no address, From,
// reserved 5}; the engine keeps a recipient's further number in the
// reserved word, so it must survive.
const std::vector<uint8_t> kTwoEntries = {
    0x27, 0x00,                    // byte length 39
    0x02, 0x00,                    // count 2
    0x03,                          // name and address present
    0x01, 0x00, 0x00, 0x00,        // CC
    0x00, 0x00, 0x00, 0x00,        // reserved
    0x02, 'A', 0x00, 'l', 0x00,    // "Al"
    0x03, 'a', 0x00, '@', 0x00, 'b', 0x00,  // "a@b"
    0x01,                          // name present
    0x08, 0x00, 0x00, 0x00,        // From
    0x05, 0x00, 0x00, 0x00,        // reserved
    0x02, 'B', 0x00, 'o', 0x00,    // "Bo"
};

AddressList TwoEntries() {
  AddressList list;
  list.Add(AddressEntry(u"Al", u"a@b", ADDRESS_KIND_CC));
  list.Add(AddressEntry(u"Bo", u"", ADDRESS_KIND_FROM, 5));
  return list;
}

}  // namespace

TEST(AddressListTest, AddParsedSplitsAtCommasAndTrimsEachPiece) {
  struct Case {
    std::u16string text;
    std::vector<std::u16string> names;
  };
  const Case cases[] = {
      {u"Ann, Bob,,  Cy", {u"Ann", u"Bob", u"Cy"}},
      {u"Ann,", {u"Ann"}},
      {u"", {}},
      {u",Ann", {u"Ann"}},
      {u"  Ann ,Bob", {u"Ann", u"Bob"}},
      {u"Ann,\t Bob\t", {u"Ann", u"Bob"}},
      {u"Ann,  ,Bob", {u"Ann", u"Bob"}},
      {u" , ", {}},
      {u"Ann Lee,Bob", {u"Ann Lee", u"Bob"}},
  };
  for (const Case& c : cases) {
    AddressList list;
    EXPECT_EQ(list.AddParsed(std::u16string_view(c.text), ADDRESS_KIND_BC),
              static_cast<int>(c.names.size()));
    EXPECT_EQ(Names(list), c.names) << std::string(c.text.begin(), c.text.end());
    for (const AddressEntry& entry : list) {
      EXPECT_EQ(entry.m_dwKind, ADDRESS_KIND_BC);
      EXPECT_EQ(entry.GetBits(), ADDRESS_ENTRY_NAME);
    }
  }
}

TEST(AddressListTest, AddParsedDesktopTextIsUtf8) {
  AddressList list;
  EXPECT_EQ(list.AddParsed(std::string_view("Zo\xC3\xAB, Li"), ADDRESS_KIND_TO), 2);
  EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Zo\u00EB", u"Li"}));
  const AddressEntry entry(std::string_view("Zo\xC3\xAB"), std::string_view("z@x"), ADDRESS_KIND_CC);
  EXPECT_EQ(entry.m_strName, u"Zo\u00EB");
  EXPECT_EQ(entry.GetBits(), ADDRESS_ENTRY_NAME | ADDRESS_ENTRY_ADDRESS);
}

TEST(AddressListTest, WritesTheStoredFormAndReadsItBack) {
  const AddressList list = TwoEntries();
  EXPECT_EQ(list.GetByteLength(), static_cast<int>(kTwoEntries.size()));
  ByteWriter writer;
  ASSERT_EQ(list.Write(writer), 0);
  EXPECT_EQ(writer.Bytes(), kTwoEntries);

  AddressList read;
  read.Add(AddressEntry(u"stale", u"", ADDRESS_KIND_TO));
  ByteReader reader(kTwoEntries);
  ASSERT_EQ(read.Read(reader), 0);
  EXPECT_EQ(reader.Remaining(), 0u);
  ASSERT_EQ(read.GetCount(), 2);
  EXPECT_EQ(read.GetAt(0).m_strAddress, u"a@b");
  EXPECT_EQ(read.GetAt(0).m_dwKind, ADDRESS_KIND_CC);
  EXPECT_EQ(read.GetAt(1).m_strName, u"Bo");
  EXPECT_TRUE(read.GetAt(1).m_strAddress.empty());
  EXPECT_EQ(read.GetAt(1).m_dwKind, ADDRESS_KIND_FROM);
  EXPECT_EQ(read.GetAt(1).m_dwReserved, 5u);
}

TEST(AddressListTest, ReadOfACutListFailsWithinItsBytes) {
  for (size_t size = 0; size < kTwoEntries.size(); ++size) {
    // A copy of exactly `size` bytes, so any over-read is caught.
    const std::vector<uint8_t> cut(kTwoEntries.begin(), kTwoEntries.begin() + size);
    AddressList list;
    ByteReader reader(cut);
    EXPECT_EQ(list.Read(reader), size < 4 ? -2 : -4) << size;
  }
  // A count larger than the entries that follow.
  std::vector<uint8_t> more = kTwoEntries;
  more[2] = 0xFF;
  AddressList list;
  ByteReader reader(more);
  EXPECT_EQ(list.Read(reader), -4);
  EXPECT_EQ(list.GetCount(), 2);  // what was read stays
}

TEST(AddressListTest, WriteRefusesWhatTheStoredFormCannotHold) {
  ByteWriter writer;
  EXPECT_EQ(AddressList().Write(writer), -1);

  AddressList longAddress;
  longAddress.Add(AddressEntry(u"x", std::u16string(256, u'a'), ADDRESS_KIND_TO));
  EXPECT_EQ(longAddress.Write(writer), -3);

  AddressList tooLong;
  for (int i = 0; i < 200; ++i) tooLong.Add(AddressEntry(std::u16string(255, u'n'), u"", ADDRESS_KIND_TO));
  EXPECT_GT(tooLong.GetByteLength(), 0xFFFF);
  EXPECT_EQ(tooLong.Write(writer), -2);
  EXPECT_EQ(writer.Size(), 0u);
}

TEST(AddressListTest, CutNamesKeepsWholeCharacters) {
  AddressList list;
  std::u16string name(254, u'n');
  name += u"\U0001F600";  // a surrogate pair across the 255-unit limit
  list.Add(AddressEntry(name, u"", ADDRESS_KIND_TO));
  list.CutNames();
  EXPECT_EQ(list.GetAt(0).m_strName, std::u16string(254, u'n'));
}

// A list a record cannot store loses whole entries, never parts of one: an
// address over 255 units (a cut address would be another one), then entries
// from the end until the list fits its u16 byte length. Names are cut.
TEST(AddressListTest, WhatAStoredListCannotHoldIsLeftOutEntryByEntry) {
  // An entry of 520 bytes: a name of 255 units, no address.
  const auto named = [](AddressList& list, int count) {
    for (int i = 0; i < count; ++i) {
      std::u16string name = platform::Utf8ToUtf16(std::to_string(1000 + list.GetCount()));
      list.Add(AddressEntry(name + std::u16string(255 - name.size(), u'n'), u"", ADDRESS_KIND_TO));
    }
  };
  struct Case {
    const char* name;
    std::function<void(AddressList&)> fill;
    int bytesBefore;  // 0: not checked
    int leftOut;
  };
  const Case cases[] = {
      // 4 + 125 x 520 + (9 + 511 + 11) = 65535.
      {"at the limit", [&](AddressList& l) { named(l, 125); l.Add(AddressEntry(std::u16string(255, u'a'), u"a@b.c", 0)); },
       0xFFFF, 0},
      // 4 + 124 x 520 + (9 + 511 + 5) + (9 + 511 + 7) = 65536.
      {"one over",
       [&](AddressList& l) {
         named(l, 124);
         l.Add(AddressEntry(std::u16string(255, u'a'), u"ab", 0));
         l.Add(AddressEntry(std::u16string(255, u'a'), u"abc", 0));
       },
       0x10000, 1},
      {"far over", [&](AddressList& l) { named(l, 200); }, 4 + 200 * 520, 200 - 126},
      {"an address at the limit",
       [](AddressList& l) { l.Add(AddressEntry(u"x", std::u16string(255, u'a'), 0)); }, 0, 0},
      {"an address over the limit",
       [](AddressList& l) {
         l.Add(AddressEntry(u"first", u"f@b.c", 0));
         l.Add(AddressEntry(u"long", std::u16string(256, u'a'), 0));
         l.Add(AddressEntry(std::u16string(300, u'n'), u"l@b.c", 0));  // a name is cut, the entry kept
       },
       0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddressList list;
    c.fill(list);
    if (c.bytesBefore != 0) {
      EXPECT_EQ(list.GetByteLength(), c.bytesBefore);
    }
    AddressList before = list;
    EXPECT_EQ(list.LeaveOutWhatCannotBeStored(), c.leftOut);
    EXPECT_EQ(list.GetCount(), before.GetCount() - c.leftOut);
    // What stays is whole and in order, and a record stores it.
    ByteWriter writer;
    ASSERT_EQ(list.Write(writer), 0);
    int next = 0;
    for (const AddressEntry& entry : list) {
      while (next < before.GetCount() && before.GetAt(next).m_strAddress != entry.m_strAddress) ++next;
      ASSERT_LT(next, before.GetCount());
      EXPECT_EQ(entry.m_strName, before.GetAt(next).m_strName.substr(0, 255));
      ++next;
    }
    // A list cut at its end ends where the next entry would not fit.
    if (c.bytesBefore > 0xFFFF) {
      EXPECT_GT(list.GetByteLength() + before.GetAt(list.GetCount()).GetByteLength(), 0xFFFF);
    }
  }
}
