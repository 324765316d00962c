/*
 * Checks that CDeviceUserRecord packs into a fixed-length image, with every field at a set
 * little-endian offset, and unpacks from it again. Expected images are built by hand with
 * ImageBuilder; kSlots gives the offset and capacity in UTF-16 units of each of the thirteen text
 * slots. The tests cover a new record's default image, a round trip of a record with every field
 * set, text cutting, bad sizes and damaged bytes, and the startup password. The password is stored
 * as a salted hash, and an older scrambled form is replaced once it is checked. A fixture on a
 * temporary handheld machine checks that the image is written and read at the file's current
 * position.
 */
#include "mailboxdb/device_user_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "pdafoundation/text_functions.h"
#include "platform/file.h"
#include "platform/machine.h"
#include "platform/text.h"

using platform::COleDateTime;
using platform::COleDateTimeSpan;

namespace {

using Image = std::array<uint8_t, CDeviceUserRecord::IMAGE_LENGTH>;

// Writes expected values into a hand-made image, little-endian.
struct ImageBuilder {
  // Value-initialised to zeros, so every byte a test does not set is expected to be zero.
  Image image{};
  void u16(size_t at, uint16_t v) { image[at] = v & 0xFF; image[at + 1] = v >> 8; }
  void u32(size_t at, uint32_t v) { u16(at, v & 0xFFFF); u16(at + 2, v >> 16); }
  // Stores the IEEE-754 bit pattern of the double, low 32 bits first.
  void f64(size_t at, double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    u32(at, static_cast<uint32_t>(bits));
    u32(at + 4, static_cast<uint32_t>(bits >> 32));
  }
  // Writes only the units themselves; the zero terminator comes from the zero-filled image.
  void text(size_t at, std::u16string_view t) {
    for (size_t i = 0; i < t.size(); ++i) u16(at + 2 * i, t[i]);
  }
};

// Offset and capacity of the thirteen text slots.
constexpr std::pair<size_t, size_t> kSlots[13] = {
    {808, 81},   {970, 129},  {1228, 257}, {1742, 32},  {1806, 261}, {2328, 16}, {2360, 6},
    {2372, 129}, {2630, 129}, {2888, 129}, {3146, 129}, {3404, 129}, {3662, 385}};

// The 32 option words a new record packs at offset 92, four bytes each.
constexpr int32_t kDefaultWords[32] = {-1, -1, 0, 0, 0, 1, 0, 3, 0, 2, 0, 5, 1, 1, 0, 5,
                                       2,  0,  0, 0, 0, 0, 0, 0, 0, 1, 1, 0, -1, 1, 1, 0};

Image Pack(const CDeviceUserRecord& record) {
  Image image;
  // Pack must also return 0; a failing Pack would leave the 0xCC fill and fail the comparison.
  image.fill(0xCC);  // packing must clear what it does not write
  EXPECT_EQ(record.Pack(image), 0);
  return image;
}

// Every field with a value other than its default.
CDeviceUserRecord EveryFieldRecord() {
  CDeviceUserRecord r;
  r.m_dwVersion = 4;
  r.m_dwOptions = 0x8018;
  r.m_dwReserved = 0xAABBCCDD;
  r.m_dwValue12 = 18;
  r.m_bOwnerCheck[0] = 0;
  r.m_bOwnerCheck[1] = 2;
  // The four blocks' offset and length pairs are packed in this order from offset 20, as the table
  // in the next test lays out.
  r.SetBlockOffset(USER_BLOCK_FOLDERS, 4442);
  r.SetBlockLength(USER_BLOCK_FOLDERS, 100);
  r.SetBlockOffset(USER_BLOCK_ALARMS, 4560);
  r.SetBlockLength(USER_BLOCK_ALARMS, 20);
  r.SetBlockOffset(USER_BLOCK_TEXTS, 4600);
  r.SetBlockLength(USER_BLOCK_TEXTS, 10);
  r.SetBlockOffset(USER_BLOCK_IDENTITIES, 4620);
  r.SetBlockLength(USER_BLOCK_IDENTITIES, 30);
  r.m_qwGeneration = 0x0123456789ABCDEFull;
  r.m_dtLastSync = COleDateTime(38500.5);
  r.m_bItemTag = 0x7E;
  for (int i = 0; i < 32; ++i) r.m_nOptionWords[i] = 3 * i - 50;
  r.m_dtValue224 = COleDateTime(38000.25);
  // On the zero date only the time of day remains, so 7:00 packs as the fraction 7/24.
  r.m_dtWorkDayStart = COleDateTime(1899, 12, 30, 7, 0, 0);
  r.m_dtWorkDayEnd = COleDateTime(1899, 12, 30, 17, 0, 0);
  r.m_wAppointmentLength = 3;
  // A 30-minute span packs as days: 30 / (24 × 60).
  r.m_alarmLead = COleDateTimeSpan(0, 0, 30, 0);
  r.m_dwValue264 = 0x11;
  r.m_dwNewItemCounter = 0x22;
  r.m_dwValue272 = 0x33;
  r.m_dwValue276 = 0x44;
  for (int i = 0; i < 256; ++i) r.m_byteBlock[i] = static_cast<uint8_t>(255 - i);
  // The trailing é puts a non-ASCII unit into every slot; slots 9 and 11 are then overwritten with
  // short texts.
  for (int slot = 1; slot <= 13; ++slot)
    r.SetText(u"text " + platform::Utf8ToUtf16(std::to_string(slot)) + u"\u00E9", slot);
  r.SetText(u"K9", 9);
  r.SetText(u"K11", 11);
  return r;
}

}  // namespace

TEST(DeviceUserRecordTest, ANewRecordPacksToTheDefaultImage) {
  ImageBuilder expected;
  expected.u32(0, 3);
  expected.u32(4, 0x8000);
  expected.u32(12, 17);
  expected.image[16] = 1;
  expected.image[17] = 1;
  for (int i = 0; i < 32; ++i) expected.u32(92 + 4 * i, static_cast<uint32_t>(kDefaultWords[i]));
  // Default working hours pack as day fractions: 8/24 for 8:00 and 18/24 for 18:00; the default
  // alarm lead is 15 minutes.
  expected.f64(232, 8.0 / 24);
  expected.f64(240, 18.0 / 24);
  expected.f64(256, 15.0 / (24 * 60));

  const CDeviceUserRecord record;
  // A new record counts as changed, so it is written even if nothing is set.
  EXPECT_TRUE(record.m_bChanged);
  EXPECT_EQ(Pack(record), expected.image);
  EXPECT_FALSE(record.HasStartupPassword());
  for (int slot = 1; slot <= 13; ++slot) EXPECT_TRUE(record.GetText(slot).empty());
}

TEST(DeviceUserRecordTest, EveryFieldIsPackedAtItsOffsetAndUnpackedBack) {
  ImageBuilder expected;
  expected.u32(0, 4);
  expected.u32(4, 0x8018);
  expected.u32(8, 0xAABBCCDD);
  expected.u32(12, 18);
  expected.image[16] = 0;
  expected.image[17] = 2;
  const uint32_t table[8] = {4442, 100, 4560, 20, 4600, 10, 4620, 30};
  for (int i = 0; i < 8; ++i) expected.u32(20 + 4 * i, table[i]);
  // The 64-bit generation is packed as two words, low half first.
  expected.u32(72, 0x89ABCDEF);
  expected.u32(76, 0x01234567);
  expected.f64(80, 38500.5);
  expected.image[88] = 0x7E;
  for (int i = 0; i < 32; ++i) expected.u32(92 + 4 * i, static_cast<uint32_t>(3 * i - 50));
  expected.f64(224, 38000.25);
  expected.f64(232, 7.0 / 24);
  expected.f64(240, 17.0 / 24);
  expected.u16(248, 3);
  expected.f64(256, 30.0 / (24 * 60));
  expected.u32(264, 0x11);
  expected.u32(268, 0x22);
  expected.u32(272, 0x33);
  expected.u32(276, 0x44);
  for (int i = 0; i < 256; ++i) expected.image[280 + i] = static_cast<uint8_t>(255 - i);
  // Each expected text is cut to its capacity minus one unit, which leaves room for the
  // terminator.
  for (int slot = 1; slot <= 13; ++slot) {
    std::u16string text = u"text " + platform::Utf8ToUtf16(std::to_string(slot)) + u"\u00E9";
    if (slot == 9) text = u"K9";
    if (slot == 11) text = u"K11";
    // Slot 7 holds 5 units and its terminator.
    expected.text(kSlots[slot - 1].first, text.substr(0, kSlots[slot - 1].second - 1));
  }

  const CDeviceUserRecord record = EveryFieldRecord();
  const Image image = Pack(record);
  EXPECT_EQ(image, expected.image);

  CDeviceUserRecord read;
  // Starting from false shows that Unpack does not mark the record changed.
  read.m_bChanged = false;
  ASSERT_EQ(read.Unpack(image), 0);
  EXPECT_FALSE(read.m_bChanged);
  // Repacking what was unpacked gives back the same bytes, so no field is lost on the way.
  EXPECT_EQ(Pack(read), expected.image);
  EXPECT_EQ(read.m_dwReserved, 0xAABBCCDDu);
  EXPECT_EQ(read.m_bOwnerCheck[1], 2);
  EXPECT_EQ(read.GetBlockOffset(USER_BLOCK_IDENTITIES), 4620u);
  EXPECT_EQ(read.GetBlockLength(USER_BLOCK_ALARMS), 20u);
  EXPECT_EQ(read.m_dtLastSync, COleDateTime(38500.5));
  EXPECT_EQ(read.m_dtWorkDayStart.GetHour(), 7);
  EXPECT_EQ(read.m_alarmLead.GetTotalMinutes(), 30.0);
  EXPECT_EQ(read.m_nOptionWords[0], -50);
  EXPECT_EQ(read.m_dwNewItemCounter, 0x22u);
  EXPECT_EQ(read.m_qwGeneration, 0x0123456789ABCDEFull);
  EXPECT_EQ(std::memcmp(read.m_byteBlock, record.m_byteBlock, 256), 0);
  EXPECT_EQ(read.GetText(9), u"K9");
  EXPECT_EQ(read.GetText(11), u"K11");
  EXPECT_EQ(read.GetText(1), u"text 1\u00E9");
  EXPECT_EQ(read.GetText(7), u"text ");
}

TEST(DeviceUserRecordTest, TextsLongerThanTheirSlotAreCutOnACharacterBoundary) {
  CDeviceUserRecord record;
  std::u16string name;
  for (int i = 0; i < 100; ++i) name += static_cast<char16_t>(u'A' + i % 26);
  ASSERT_EQ(record.SetText(name, USER_TEXT_DISPLAY_NAME), 0);
  ASSERT_EQ(record.SetText(u"1234\U0001F600", USER_TEXT_ACCOUNT_NUMBER), 0);  // pair at units 5-6
  // SetText keeps the full text in memory; only Pack cuts it to the slot.
  EXPECT_EQ(record.GetText(USER_TEXT_DISPLAY_NAME), name);  // held whole

  const Image image = Pack(record);
  // Slot 1 takes 81 units, so after 80 units of text the 81st unit, at byte 808 + 160, is the
  // terminator.
  EXPECT_EQ(image[808 + 2 * 80], 0);  // the terminator
  CDeviceUserRecord read;
  ASSERT_EQ(read.Unpack(image), 0);
  EXPECT_EQ(read.GetText(USER_TEXT_DISPLAY_NAME), name.substr(0, 80));
  // The slot's limit falls between the two halves of the surrogate pair, so the whole pair is
  // dropped and only "1234" comes back.
  EXPECT_EQ(read.GetText(USER_TEXT_ACCOUNT_NUMBER), u"1234");
}

TEST(DeviceUserRecordTest, SetTextRefusesEmptyTextsAndUnknownSlots) {
  CDeviceUserRecord record;
  ASSERT_EQ(record.SetText(u"Inbox", USER_TEXT_MAILBOX_KEY), 0);
  record.m_bChanged = false;
  // SetText returns 1, and leaves the text and the changed flag as they were, for an empty text or
  // a slot outside 1 to 13.
  EXPECT_EQ(record.SetText(u"", USER_TEXT_MAILBOX_KEY), 1);
  EXPECT_EQ(record.SetText(u"x", 0), 1);
  EXPECT_EQ(record.SetText(u"x", 14), 1);
  EXPECT_EQ(record.GetText(USER_TEXT_MAILBOX_KEY), u"Inbox");
  EXPECT_FALSE(record.m_bChanged);

  // SetTextAnsi takes UTF-8 bytes here: C3 AB becomes U+00EB.
  EXPECT_EQ(record.SetTextAnsi("Zo\xC3\xAB", USER_TEXT_DISPLAY_NAME), 0);
  EXPECT_EQ(record.GetText(USER_TEXT_DISPLAY_NAME), u"Zo\u00EB");
  EXPECT_TRUE(record.m_bChanged);
}

TEST(DeviceUserRecordTest, BlockTableSettersMarkChangedOnlyForANewValue) {
  CDeviceUserRecord record;
  record.SetBlockOffset(USER_BLOCK_ALARMS, 4442);
  record.m_bChanged = false;
  // Writing the value already held, or using an index outside the table, leaves m_bChanged false,
  // and the unknown index reads back as 0.
  record.SetBlockOffset(USER_BLOCK_ALARMS, 4442);
  record.SetBlockOffset(7, 99);
  EXPECT_FALSE(record.m_bChanged);
  EXPECT_EQ(record.GetBlockOffset(7), 0u);
  record.SetBlockOffset(USER_BLOCK_TEXTS, 5000);
  EXPECT_TRUE(record.m_bChanged);
}

TEST(DeviceUserRecordTest, DamagedImagesAreReadWithinTheirBytes) {
  CDeviceUserRecord record = EveryFieldRecord();
  const Image good = Pack(record);
  // Wrong sizes change nothing.
  const std::vector<uint8_t> shortImage(good.begin(), good.end() - 1);
  CDeviceUserRecord untouched;
  // Unpack needs exactly IMAGE_LENGTH bytes; one byte short gives -7 and leaves even the default
  // version 3 in place.
  EXPECT_EQ(untouched.Unpack(shortImage), -7);
  EXPECT_EQ(untouched.m_dwVersion, 3u);
  // The temporary vector lives until the end of the full expression, so the span stays valid
  // during Pack, which refuses a 100-byte buffer with -4.
  EXPECT_EQ(record.Pack(std::span<uint8_t>(std::vector<uint8_t>(100).data(), 100)), -4);

  Image bad = good;
  // Every slot filled to its end without a terminator.
  for (const auto& [offset, capacity] : kSlots)
    for (size_t u = 0; u < capacity; ++u) { bad[offset + 2 * u] = 'x'; bad[offset + 2 * u + 1] = 0; }
  // A surrogate pair across the cut of slot 1.
  bad[808 + 2 * 79] = 0x3D;
  // Little-endian, these bytes form the high surrogate D83D at unit 79, the last unit slot 1 can
  // keep, and the low surrogate DE00 at unit 80.
  bad[808 + 2 * 79 + 1] = 0xD8;
  bad[808 + 2 * 80] = 0x00;
  bad[808 + 2 * 80 + 1] = 0xDE;
  // Dates that are no dates.
  ImageBuilder dates;
  dates.f64(0, std::numeric_limits<double>::quiet_NaN());
  std::memcpy(&bad[80], dates.image.data(), 8);
  std::memcpy(&bad[256], dates.image.data(), 8);
  // Filled slots are read to at most capacity minus one units. Slot 1 gives up one more unit: its
  // last unit is a high surrogate whose partner lies past the cut, so it is dropped.
  ASSERT_EQ(record.Unpack(bad), 0);
  for (int slot = 1; slot <= 13; ++slot)
    EXPECT_EQ(record.GetText(slot).size(), kSlots[slot - 1].second - 1 - (slot == 1 ? 1 : 0)) << slot;
  EXPECT_EQ(record.m_dtLastSync.GetStatus(), COleDateTime::invalid);
  EXPECT_EQ(record.m_alarmLead.GetStatus(), COleDateTimeSpan::invalid);
  // Dates that unpacked as invalid are packed back as eight zero bytes.
  const Image repacked = Pack(record);
  EXPECT_EQ(std::count(repacked.begin() + 80, repacked.begin() + 88, 0), 8);
  EXPECT_EQ(std::count(repacked.begin() + 256, repacked.begin() + 264, 0), 8);
}

TEST(DeviceUserRecordTest, TheStartupPasswordIsKeptOnlyAsASaltedHash) {
  CDeviceUserRecord record;
  // With no password set, even an empty entry does not match.
  EXPECT_FALSE(record.CheckStartupPassword(u""));
  ASSERT_EQ(record.SetStartupPassword(u"s\u00E9cret"), 0);
  EXPECT_TRUE(record.HasStartupPassword());

  const Image image = Pack(record);
  const std::string packed(image.begin(), image.end());
  EXPECT_EQ(packed.find("s\xC3\xA9" "cret"), std::string::npos);  // never in clear
  // The hash area starts at 536, and its last byte, 536 + 255, stays zero as a terminator.
  EXPECT_NE(image[536], 0);                                      // the hash is there
  EXPECT_EQ(image[536 + 255], 0);

  // The hash travels with the image.
  CDeviceUserRecord read;
  ASSERT_EQ(read.Unpack(image), 0);
  EXPECT_TRUE(read.HasStartupPassword());
  EXPECT_TRUE(read.CheckStartupPassword(u"s\u00E9cret"));
  EXPECT_FALSE(read.CheckStartupPassword(u"secret"));

  // A hash area without its terminator is damaged: nothing matches it.
  Image damaged = image;
  // Bytes 536 to 791 are all 'a', so the terminator is gone and nothing can match.
  std::fill(damaged.begin() + 536, damaged.begin() + 792, 'a');
  ASSERT_EQ(read.Unpack(damaged), 0);
  EXPECT_TRUE(read.HasStartupPassword());
  EXPECT_FALSE(read.CheckStartupPassword(u"s\u00E9cret"));

  ASSERT_EQ(record.SetStartupPassword(u""), 0);
  EXPECT_FALSE(record.HasStartupPassword());
  const Image cleared = Pack(record);
  // Clearing zeroes all 272 bytes from 536 to 808: the 256-byte hash area and the 16 bytes from
  // 792 that hold the older scrambled form.
  EXPECT_EQ(std::count(cleared.begin() + 536, cleared.begin() + 808, 0), 272);
}

TEST(DeviceUserRecordTest, SettingAndAskingFollowOneTrimRuleAndOneLengthLimit) {
  CDeviceUserRecord record;
  // Setting and checking both trim blanks at either end; blanks inside the text still count.
  ASSERT_EQ(record.SetStartupPassword(u"  open sesame\t"), 0);
  EXPECT_TRUE(record.CheckStartupPassword(u"open sesame"));
  EXPECT_TRUE(record.CheckStartupPassword(u" open sesame  "));
  EXPECT_FALSE(record.CheckStartupPassword(u"opensesame"));
  // Only blanks: no password at all.
  ASSERT_EQ(record.SetStartupPassword(u"   "), 0);
  EXPECT_FALSE(record.HasStartupPassword());
  // Longer than the prompt can take: refused, so nobody sets what they
  // could never type; 31 characters are fine.
  const std::u16string longest(31, u'x');
  // A 32-character password returns -2 and leaves no password set.
  EXPECT_EQ(record.SetStartupPassword(longest + u"y"), -2);
  EXPECT_FALSE(record.HasStartupPassword());
  ASSERT_EQ(record.SetStartupPassword(longest), 0);
  EXPECT_TRUE(record.CheckStartupPassword(longest));
  EXPECT_FALSE(record.CheckStartupPassword(longest + u"y"));
  // An older password set with a blank at its end can still be typed.
  const std::string scrambled = platform::Utf16ToUtf8(PdaScrambleText(u"pin42 ", PDA_SCRAMBLE, 15));
  Image image = Pack(CDeviceUserRecord());
  std::memcpy(&image[792], scrambled.data(), scrambled.size());
  CDeviceUserRecord older;
  ASSERT_EQ(older.Unpack(image), 0);
  EXPECT_TRUE(older.CheckStartupPassword(u"pin42"));
}

TEST(DeviceUserRecordTest, AnOlderScrambledPasswordIsCheckedOnceThenReplacedByTheHash) {
  const std::string scrambled = platform::Utf16ToUtf8(PdaScrambleText(u"pin42", PDA_SCRAMBLE, 15));
  ASSERT_EQ(scrambled.size(), 15u);
  Image image = Pack(CDeviceUserRecord());
  std::memcpy(&image[792], scrambled.data(), scrambled.size());

  CDeviceUserRecord record;
  ASSERT_EQ(record.Unpack(image), 0);
  record.m_bChanged = false;
  EXPECT_TRUE(record.HasStartupPassword());
  // A wrong guess leaves the scrambled bytes and m_bChanged as they were.
  EXPECT_FALSE(record.CheckStartupPassword(u"pin4"));
  EXPECT_FALSE(record.m_bChanged);
  EXPECT_EQ(std::memcmp(record.m_password, scrambled.data(), 15), 0);  // left as it was

  // A right guess replaces the scrambled form with a hash and marks the record changed, so the
  // next write stores the hash.
  EXPECT_TRUE(record.CheckStartupPassword(u"pin42"));
  EXPECT_TRUE(record.m_bChanged);
  const Image upgraded = Pack(record);
  EXPECT_EQ(std::search(upgraded.begin(), upgraded.end(), scrambled.begin(), scrambled.end()),
            upgraded.end());
  EXPECT_NE(upgraded[536], 0);
  EXPECT_TRUE(record.CheckStartupPassword(u"pin42"));
  EXPECT_FALSE(record.CheckStartupPassword(u"pin4"));
}

TEST(DeviceUserRecordTest, APasswordIsSetWhenTheFieldsFirstFourBytesAreNotZero) {
  // The handheld client asks for the password by this rule, so the record
  // must agree with it: a field whose text is empty is no password.
  const std::pair<size_t, bool> cases[] = {{0, true}, {3, true}, {4, false}, {15, false}};
  for (const auto& [byte, set] : cases) {
    Image image = Pack(CDeviceUserRecord());
    // Bytes 0 and 3 lie within the first four bytes from 792 and count as a password; bytes 4 and
    // 15 lie beyond them and do not.
    image[792 + byte] = 'x';
    CDeviceUserRecord record;
    ASSERT_EQ(record.Unpack(image), 0);
    EXPECT_EQ(record.HasStartupPassword(), set) << byte;
  }
}

namespace {

// A fresh handheld machine in a temporary directory.
class DeviceUserRecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kv-userrecord-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    // The device root must point at the temporary directory before EnsureMachineLayout builds the
    // handheld's layout there.
    setenv("KESTROVANE_DEVICE", m_dir.c_str(), 1);
    ASSERT_TRUE(platform::EnsureMachineLayout(platform::Machine::Handheld));
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string m_dir;
};

}  // namespace

TEST_F(DeviceUserRecordFileTest, TheImageIsWrittenAndReadWholeAtTheFilePosition) {
  CDeviceUserRecord record = EveryFieldRecord();
  platform::File file;
  ASSERT_TRUE(file.Open(std::u16string(u"\\User01.db"), platform::File::OpenMode::CreateAndTruncate));
  // A 5-byte lead-in shows that WriteToFile writes at the current position rather than at offset
  // 0.
  const uint8_t frame[5] = {6, 0x50, 0x11, 0, 0};
  ASSERT_TRUE(file.Write(frame, 5));
  ASSERT_EQ(record.WriteToFile(file), 0);
  // A successful write clears m_bChanged.
  EXPECT_FALSE(record.m_bChanged);
  uint64_t length = 0;
  ASSERT_TRUE(file.GetLength(length));
  EXPECT_EQ(length, 5 + CDeviceUserRecord::IMAGE_LENGTH);

  CDeviceUserRecord read;
  ASSERT_TRUE(file.Seek(5, platform::FILE_BEGIN));
  ASSERT_EQ(read.ReadFromFile(file), 0);
  EXPECT_FALSE(read.m_bChanged);
  EXPECT_EQ(Pack(read), Pack(record));

  // A file cut short leaves the record as it was.
  ASSERT_TRUE(file.SetLength(5 + CDeviceUserRecord::IMAGE_LENGTH - 1));
  ASSERT_TRUE(file.Seek(5, platform::FILE_BEGIN));
  CDeviceUserRecord fresh;
  // A file one byte short of the image returns -7, and the record keeps its default image and
  // stays marked changed.
  EXPECT_EQ(fresh.ReadFromFile(file), -7);
  EXPECT_TRUE(fresh.m_bChanged);
  EXPECT_EQ(Pack(fresh), Pack(CDeviceUserRecord()));
}
