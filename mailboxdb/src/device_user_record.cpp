#include "mailboxdb/device_user_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "pdafoundation/text_functions.h"
#include "platform/byte_codec.h"
#include "platform/protect.h"
#include "platform/text.h"

using platform::BYTE;
using platform::COleDateTime;
using platform::COleDateTimeSpan;
using platform::DWORD;

namespace {

// The settings image, 4432 bytes, little-endian; every byte not listed is 0.
// DATE = 8-byte double, days since 1899-12-30 (fraction = time of day).
//
//    0  u32    record version (3)
//    4  u32    option bits (0x8000): bit 3 calendar check box, bits 4 and 15
//              setup options
//    8  u32    reserved, kept as read
//   12  u32    17
//   16  u8     owner check flag 1 (1)
//   17  u8     owner check flag 2 (1)
//   20  u32    offset of the folder-tree block (kind 5)     24  u32 its length
//   28  u32    offset of the alarm-list block (kind 3)      32  u32 its length
//   36  u32    offset of the text-list block (kind 8)       40  u32 its length
//   44  u32    offset of the identity-list block (kind 9)   48  u32 its length
//   52  u32    order of the sender and subject indexes: the version of the
//              case data that sorted them (major << 16 | minor << 8 |
//              update); 0 in images of builds that did not note it
//   72  u64    the mailbox's generation: a random number given when the
//              user store is made, so a mailbox made anew (a reset, a new
//              database) is told from the one before it; 0 in images of
//              builds that did not give one
//   80  DATE   last synchronization
//   88  u8     tag of every new item record
//   92  32 x i32 option words (word n at 92 + 4n)
//  224  DATE   (kept as read)
//  232  DATE   work-day start (time of day; 08:00)
//  240  DATE   work-day end (18:00)
//  248  u16    default appointment length choice
//  256  double alarm lead time in days (15 minutes)
//  264  u32    (kept as read)
//  268  u32    counter of items made on the handheld
//  272  u32    (kept as read)
//  276  u32    (kept as read)
//  280  256    byte block, copied unchanged
//  536  256    start-up password hash: the salted slow hash as a
//              zero-terminated ASCII text; all zero when none is set
//  792  16     start-up password field: first four bytes all zero = no
//              password (the handheld client tests it so); the marker below
//              = the hash at 536 holds it; anything else = the older
//              scrambled form (zero-terminated ANSI text)
//  808  3624   thirteen UTF-16LE text slots, zero-terminated (table below)
constexpr size_t OFF_VERSION = 0;
constexpr size_t OFF_OPTIONS = 4;
constexpr size_t OFF_RESERVED = 8;
constexpr size_t OFF_VALUE12 = 12;
constexpr size_t OFF_OWNER_CHECK = 16;
constexpr size_t OFF_BLOCK_TABLE = 20;  // four {offset, length} pairs
constexpr size_t OFF_TEXT_INDEX_ORDER = 52;
constexpr size_t OFF_GENERATION = CDeviceUserRecord::GENERATION_OFFSET;
constexpr size_t OFF_LAST_SYNC = 80;
constexpr size_t OFF_ITEM_TAG = 88;
constexpr size_t OFF_OPTION_WORDS = 92;
constexpr size_t OFF_DATE224 = 224;
constexpr size_t OFF_WORKDAY_START = 232;
constexpr size_t OFF_WORKDAY_END = 240;
constexpr size_t OFF_APPOINTMENT_LENGTH = 248;
constexpr size_t OFF_ALARM_LEAD = 256;
constexpr size_t OFF_VALUE264 = 264;
constexpr size_t OFF_NEW_ITEM_COUNTER = 268;
constexpr size_t OFF_VALUE272 = 272;
constexpr size_t OFF_VALUE276 = 276;
constexpr size_t OFF_BYTE_BLOCK = 280;
constexpr size_t OFF_PASSWORD_HASH = 536;
constexpr size_t PASSWORD_HASH_AREA = 256;
constexpr size_t OFF_PASSWORD = 792;

// Text slots: image offset and capacity in UTF-16 units, terminator included.
struct TextSlot {
  size_t offset;
  size_t capacity;
};
constexpr TextSlot SLOT_LAYOUT[CDeviceUserRecord::TEXT_SLOTS] = {
    {808, 81},    // 1 display name
    {970, 129},   // 2 the owner's address
    {1228, 257},  // 3
    {1742, 32},   // 4
    {1806, 261},  // 5 account text
    {2328, 16},   // 6 account text
    {2360, 6},    // 7 account number as decimal text
    {2372, 129},  // 8 root folder key
    {2630, 129},  // 9 folder shown at start
    {2888, 129},  // 10 Trash folder key
    {3146, 129},  // 11 Mailbox folder key
    {3404, 129},  // 12 Sent Items folder key
    {3662, 385},  // 13 Calendar folder key
};
static_assert(SLOT_LAYOUT[12].offset + 2 * SLOT_LAYOUT[12].capacity == CDeviceUserRecord::IMAGE_LENGTH);

// The password field's value while the hash holds the password: 8 bytes and
// 8 zeros. The older scrambled form fills 15 bytes with printable characters,
// and the marker does not unscramble to a password, so the two never meet.
constexpr char PASSWORD_HASH_MARKER[] = "$pwhash$";
// Length of the older scrambled form of the password.
constexpr int LEGACY_PASSWORD_LENGTH = 15;

constexpr int32_t DEFAULT_OPTION_WORDS[CDeviceUserRecord::OPTION_WORDS] = {
    -1, -1, 0, 0, 0, 1, 0, 3, 0, 2, 0, 5, 1, 1, 0, 5,
    2,  0,  0, 0, 0, 0, 0, 0, 0, 1, 1, 0, -1, 1, 1, 0};

// A time of day on 1899-12-30 (the work-day hours) is stored as a DATE too;
// its midnight is 0.0, which the stored-date rule reads as no date.
COleDateTime TimeOfDayFromImage(double value) {
  const COleDateTime time = platform::DateFromStored(value);
  return time.GetStatus() == COleDateTime::null ? COleDateTime(0.0) : time;
}

}  // namespace

CDeviceUserRecord::CDeviceUserRecord()
    : m_dtWorkDayStart(1899, 12, 30, 8, 0, 0),
      m_dtWorkDayEnd(1899, 12, 30, 18, 0, 0),
      m_alarmLead(0, 0, 15, 0) {
  std::copy(std::begin(DEFAULT_OPTION_WORDS), std::end(DEFAULT_OPTION_WORDS), m_nOptionWords);
}

int CDeviceUserRecord::Pack(std::span<uint8_t> image) const {
  using namespace platform;
  if (image.size() != IMAGE_LENGTH) return -4;
  uint8_t* p = image.data();
  std::memset(p, 0, IMAGE_LENGTH);

  StoreU32(p + OFF_VERSION, m_dwVersion);
  StoreU32(p + OFF_OPTIONS, m_dwOptions);
  StoreU32(p + OFF_RESERVED, m_dwReserved);
  StoreU32(p + OFF_VALUE12, m_dwValue12);
  p[OFF_OWNER_CHECK] = m_bOwnerCheck[0];
  p[OFF_OWNER_CHECK + 1] = m_bOwnerCheck[1];
  for (size_t i = 0; i < 4; ++i) {
    StoreU32(p + OFF_BLOCK_TABLE + 8 * i, m_blocks[i].dwOffset);
    StoreU32(p + OFF_BLOCK_TABLE + 8 * i + 4, m_blocks[i].dwLength);
  }
  StoreU32(p + OFF_TEXT_INDEX_ORDER, m_dwTextIndexOrder);
  StoreU64(p + OFF_GENERATION, m_qwGeneration);
  StoreDouble(p + OFF_LAST_SYNC, platform::DateToStored(m_dtLastSync));
  p[OFF_ITEM_TAG] = m_bItemTag;
  for (size_t i = 0; i < OPTION_WORDS; ++i)
    StoreU32(p + OFF_OPTION_WORDS + 4 * i, static_cast<uint32_t>(m_nOptionWords[i]));
  StoreDouble(p + OFF_DATE224, platform::DateToStored(m_dtValue224));
  StoreDouble(p + OFF_WORKDAY_START, platform::DateToStored(m_dtWorkDayStart));
  StoreDouble(p + OFF_WORKDAY_END, platform::DateToStored(m_dtWorkDayEnd));
  StoreU16(p + OFF_APPOINTMENT_LENGTH, m_wAppointmentLength);
  StoreDouble(p + OFF_ALARM_LEAD,
              m_alarmLead.GetStatus() == COleDateTimeSpan::valid ? m_alarmLead.m_span : 0.0);
  StoreU32(p + OFF_VALUE264, m_dwValue264);
  StoreU32(p + OFF_NEW_ITEM_COUNTER, m_dwNewItemCounter);
  StoreU32(p + OFF_VALUE272, m_dwValue272);
  StoreU32(p + OFF_VALUE276, m_dwValue276);
  std::memcpy(p + OFF_BYTE_BLOCK, m_byteBlock, BYTE_BLOCK_LENGTH);
  if (m_strPasswordHash.size() < PASSWORD_HASH_AREA)
    std::memcpy(p + OFF_PASSWORD_HASH, m_strPasswordHash.data(), m_strPasswordHash.size());
  std::memcpy(p + OFF_PASSWORD, m_password, PASSWORD_FIELD_LENGTH);

  for (int i = 0; i < TEXT_SLOTS; ++i) {
    const std::u16string& text = m_strTexts[i];
    const TextSlot& slot = SLOT_LAYOUT[i];
    const size_t units = platform::Utf16PrefixLength(text, slot.capacity - 1);
    for (size_t u = 0; u < units; ++u) StoreU16(p + slot.offset + 2 * u, static_cast<uint16_t>(text[u]));
  }
  return 0;
}

int CDeviceUserRecord::Unpack(std::span<const uint8_t> image) {
  using namespace platform;
  if (image.size() != IMAGE_LENGTH) return -7;
  const uint8_t* p = image.data();
  try {
    m_dwVersion = LoadU32(p + OFF_VERSION);
    m_dwOptions = LoadU32(p + OFF_OPTIONS);
    m_dwReserved = LoadU32(p + OFF_RESERVED);
    m_dwValue12 = LoadU32(p + OFF_VALUE12);
    m_bOwnerCheck[0] = p[OFF_OWNER_CHECK];
    m_bOwnerCheck[1] = p[OFF_OWNER_CHECK + 1];
    for (size_t i = 0; i < 4; ++i) {
      m_blocks[i].dwOffset = LoadU32(p + OFF_BLOCK_TABLE + 8 * i);
      m_blocks[i].dwLength = LoadU32(p + OFF_BLOCK_TABLE + 8 * i + 4);
    }
    m_dwTextIndexOrder = LoadU32(p + OFF_TEXT_INDEX_ORDER);
    m_qwGeneration = LoadU64(p + OFF_GENERATION);
    m_dtLastSync = platform::DateFromStored(LoadDouble(p + OFF_LAST_SYNC));
    m_bItemTag = p[OFF_ITEM_TAG];
    for (size_t i = 0; i < OPTION_WORDS; ++i)
      m_nOptionWords[i] = static_cast<int32_t>(LoadU32(p + OFF_OPTION_WORDS + 4 * i));
    m_dtValue224 = platform::DateFromStored(LoadDouble(p + OFF_DATE224));
    m_dtWorkDayStart = TimeOfDayFromImage(LoadDouble(p + OFF_WORKDAY_START));
    m_dtWorkDayEnd = TimeOfDayFromImage(LoadDouble(p + OFF_WORKDAY_END));
    m_wAppointmentLength = LoadU16(p + OFF_APPOINTMENT_LENGTH);
    const double lead = LoadDouble(p + OFF_ALARM_LEAD);
    m_alarmLead = COleDateTimeSpan(std::isfinite(lead) ? lead : 0.0);
    if (!std::isfinite(lead)) m_alarmLead.SetStatus(COleDateTimeSpan::invalid);
    m_dwValue264 = LoadU32(p + OFF_VALUE264);
    m_dwNewItemCounter = LoadU32(p + OFF_NEW_ITEM_COUNTER);
    m_dwValue272 = LoadU32(p + OFF_VALUE272);
    m_dwValue276 = LoadU32(p + OFF_VALUE276);
    std::memcpy(m_byteBlock, p + OFF_BYTE_BLOCK, BYTE_BLOCK_LENGTH);
    std::memcpy(m_password, p + OFF_PASSWORD, PASSWORD_FIELD_LENGTH);

    // A hash area without a terminator is damaged: no hash is taken from it,
    // so a password that the field says is set can never be matched.
    const uint8_t* hash = p + OFF_PASSWORD_HASH;
    const uint8_t* hashEnd = std::find(hash, hash + PASSWORD_HASH_AREA, 0);
    if (hashEnd == hash + PASSWORD_HASH_AREA) hashEnd = hash;
    m_strPasswordHash.assign(reinterpret_cast<const char*>(hash), static_cast<size_t>(hashEnd - hash));

    // A slot's text ends at its first zero unit; a slot without one is cut
    // to capacity - 1 units on a character boundary, as packing cuts.
    for (int i = 0; i < TEXT_SLOTS; ++i) {
      const TextSlot& slot = SLOT_LAYOUT[i];
      std::u16string text;
      for (size_t u = 0; u < slot.capacity; ++u) {
        const char16_t unit = static_cast<char16_t>(LoadU16(p + slot.offset + 2 * u));
        if (unit == 0) break;
        text.push_back(unit);
      }
      if (text.size() >= slot.capacity) text.resize(platform::Utf16PrefixLength(text, slot.capacity - 1));
      m_strTexts[i] = std::move(text);
    }
  } catch (const std::bad_alloc&) {
    return -5;
  }
  return 0;
}

std::optional<uint64_t> CDeviceUserRecord::GenerationIn(std::span<const uint8_t> imageStart) {
  if (imageStart.size() < OFF_GENERATION + 8) return std::nullopt;
  const uint64_t generation = platform::LoadU64(imageStart.data() + OFF_GENERATION);
  if (generation == 0) return std::nullopt;
  return generation;
}

uint64_t CDeviceUserRecord::NewGeneration() {
  uint64_t generation = 0;
  uint8_t bytes[sizeof generation];
  while (generation == 0) {
    if (!platform::RandomBytes(bytes)) {
      // Without the random source the time in 100 ns steps still tells two
      // mailboxes of one handheld apart.
      platform::FILETIME now;
      platform::GetSystemTimeAsFileTime(&now);
      platform::StoreU64(bytes, now.Value());
    }
    generation = platform::LoadU64(bytes);
  }
  return generation;
}

int CDeviceUserRecord::WriteToFile(platform::File& file) {
  std::vector<uint8_t> image;
  try {
    image.resize(IMAGE_LENGTH);
  } catch (const std::bad_alloc&) {
    return -3;
  }
  if (Pack(image) != 0) return -4;
  if (!file.Write(image.data(), static_cast<DWORD>(image.size()))) return -5;
  m_bChanged = false;
  return 0;
}

int CDeviceUserRecord::ReadFromFile(platform::File& file) {
  std::vector<uint8_t> image;
  try {
    image.resize(IMAGE_LENGTH);
  } catch (const std::bad_alloc&) {
    return -6;
  }
  DWORD bytesRead = 0;
  if (!file.Read(image.data(), static_cast<DWORD>(image.size()), bytesRead)) return -6;
  if (bytesRead < IMAGE_LENGTH) return -7;
  if (const int result = Unpack(image); result != 0) return result;
  m_bChanged = false;
  return 0;
}

int CDeviceUserRecord::SetText(std::u16string_view text, int slot) {
  if (text.empty() || slot < 1 || slot > TEXT_SLOTS) return 1;
  try {
    m_strTexts[slot - 1] = std::u16string(text);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  m_bChanged = true;
  return 0;
}

int CDeviceUserRecord::SetTextAnsi(std::string_view text, int slot) {
  return SetText(platform::Utf8ToUtf16(text), slot);
}

const std::u16string& CDeviceUserRecord::GetText(int slot) const {
  static const std::u16string empty;
  if (slot < 1 || slot > TEXT_SLOTS) return empty;
  return m_strTexts[slot - 1];
}

size_t CDeviceUserRecord::GetTextCapacity(int slot) {
  if (slot < 1 || slot > TEXT_SLOTS) return 0;
  return SLOT_LAYOUT[slot - 1].capacity;
}

CDeviceUserRecord::BlockExtent* CDeviceUserRecord::FindBlock(BYTE kind) {
  switch (kind) {
    case USER_BLOCK_FOLDERS: return &m_blocks[0];
    case USER_BLOCK_ALARMS: return &m_blocks[1];
    case USER_BLOCK_TEXTS: return &m_blocks[2];
    case USER_BLOCK_IDENTITIES: return &m_blocks[3];
    default: return nullptr;
  }
}

const CDeviceUserRecord::BlockExtent* CDeviceUserRecord::FindBlock(BYTE kind) const {
  return const_cast<CDeviceUserRecord*>(this)->FindBlock(kind);
}

DWORD CDeviceUserRecord::GetBlockOffset(BYTE kind) const {
  const BlockExtent* block = FindBlock(kind);
  return block ? block->dwOffset : 0;
}

DWORD CDeviceUserRecord::GetBlockLength(BYTE kind) const {
  const BlockExtent* block = FindBlock(kind);
  return block ? block->dwLength : 0;
}

void CDeviceUserRecord::SetBlockOffset(BYTE kind, DWORD offset) {
  BlockExtent* block = FindBlock(kind);
  if (block && block->dwOffset != offset) {
    block->dwOffset = offset;
    m_bChanged = true;
  }
}

void CDeviceUserRecord::SetBlockLength(BYTE kind, DWORD length) {
  BlockExtent* block = FindBlock(kind);
  if (block && block->dwLength != length) {
    block->dwLength = length;
    m_bChanged = true;
  }
}

// As the handheld client decides whether to ask at start: a password is set
// when the first four bytes of the field are not all zero. A field whose
// text is empty but whose later bytes are not would otherwise count as a
// password that nothing can match.
bool CDeviceUserRecord::HasStartupPassword() const {
  return std::any_of(m_password, m_password + 4, [](BYTE b) { return b != 0; });
}

bool CDeviceUserRecord::IsHashedPassword() const {
  BYTE marker[PASSWORD_FIELD_LENGTH] = {};
  std::memcpy(marker, PASSWORD_HASH_MARKER, sizeof(PASSWORD_HASH_MARKER) - 1);
  return std::memcmp(marker, m_password, PASSWORD_FIELD_LENGTH) == 0;
}

std::u16string CDeviceUserRecord::NormalizeStartupPassword(std::u16string_view text) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  size_t start = 0;
  size_t end = text.size();
  while (start < end && blank(text[start])) ++start;
  while (end > start && blank(text[end - 1])) --end;
  return std::u16string(text.substr(start, end - start));
}

int CDeviceUserRecord::SetStartupPassword(std::u16string_view password) {
  const std::u16string normal = NormalizeStartupPassword(password);
  if (normal.empty()) {
    ClearStartupPassword();
    return 0;
  }
  if (normal.size() > STARTUP_PASSWORD_MAX_LENGTH) return -2;
  std::string hash = platform::HashPassword(platform::Utf16ToUtf8(normal));
  if (hash.empty() || hash.size() >= PASSWORD_HASH_AREA) return -1;
  m_strPasswordHash = std::move(hash);
  std::memset(m_password, 0, PASSWORD_FIELD_LENGTH);
  std::memcpy(m_password, PASSWORD_HASH_MARKER, sizeof(PASSWORD_HASH_MARKER) - 1);
  m_bChanged = true;
  return 0;
}

void CDeviceUserRecord::ClearStartupPassword() {
  m_strPasswordHash.clear();
  std::memset(m_password, 0, PASSWORD_FIELD_LENGTH);
  m_bChanged = true;
}

bool CDeviceUserRecord::CheckStartupPassword(std::u16string_view typed) {
  if (!HasStartupPassword()) return false;
  const std::u16string password = NormalizeStartupPassword(typed);
  if (password.empty() || password.size() > STARTUP_PASSWORD_MAX_LENGTH) return false;
  if (IsHashedPassword())
    return !m_strPasswordHash.empty() &&
           platform::VerifyPassword(platform::Utf16ToUtf8(password), m_strPasswordHash);

  // The older form: the scrambled password as zero-terminated ANSI text. It
  // is compared once and, when it matches, replaced by the hash for good.
  const BYTE* end = std::find(std::begin(m_password), std::end(m_password), 0);
  const std::string scrambled(reinterpret_cast<const char*>(m_password),
                              static_cast<size_t>(end - std::begin(m_password)));
  const std::u16string plain =
      PdaScrambleText(platform::Utf8ToUtf16(scrambled), PDA_UNSCRAMBLE, LEGACY_PASSWORD_LENGTH);
  if (plain.empty() || NormalizeStartupPassword(plain) != password) return false;
  SetStartupPassword(password);
  return true;
}
