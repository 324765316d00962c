#include "mailboxdb/item_record.h"

#include <cstdio>
#include <new>
#include <utility>

#include "mailboxdb/device_user_record.h"
#include "platform/protect.h"
#include "platform/text.h"

using platform::ByteReader;
using platform::ByteWriter;
using platform::BOOL;
using platform::BYTE;
using platform::COleDateTime;
using platform::COleDateTimeSpan;
using platform::DWORD;

namespace {

// Stored body of an item (all little-endian, texts UTF-16LE):
//
// The head, 136 bytes; every byte not listed is 0.
//    0  u32   record length L: the whole body, head, texts and lists
//    4  u8    tag
//    5  u8    what a mail written on the handheld was made from
//             (m_bMadeAs, ITEM_MADE_AS_*; 0, as records written before it
//             had, for nothing)
//    6  u32   value 1 (1)
//   10  u32   presence bits: which texts and lists follow the head
//   14  u32   kind: 1 appointment, 3 mail, 4 note, 6 task
//   18  u32   status bits
//   22  u32   action code
//   26  u32   box type code
//   30  DATE  modified: the time of the head write (see ChangedSinceSynchronized)
//   38  DATE  key date
//   46  u32   the groupware item's modified time as the engine last read it
//             (m_dwGroupwareMark; 0, as records written before it had, for
//             none)
//   50  u8    item version, major (1)
//   51  u8    item version, minor (1)
//   52  u32   alarm notification handle
//   56  DATE  created
//   64  DATE  last synchronized
//   72  DATE  start (appointment, task) or note date
//   80  DATE  end (appointment) or due date (task)
//   88  DATE  task date
//   96  u32   priority
//  100  6 x u32 item options 2 to 7; option 6 (116) of a record whose
//             recipient list is marked cut: how many it lacks
//  124  u32   show-as value
//  128  u32   task priority number
//  132  u16   task priority letter (one UTF-16 unit, 0 = none)
//  134  u16   the zone of the clock that dated the modified time (m_wModifiedZone;
//             0, as records written before it had, for not known)
// A DATE is an automation date (double); an absent or invalid date is 0 and a
// stored 0 reads back as absent.
//
// Then each part whose presence bit is set, in this order: a u8-counted text
// is {u8 n, n units}, a u16-counted text {u16 n, n units}, a list the form of
// address_list.h. Texts and lists are stored only when not empty.
enum class Count { U8, U16 };
struct TextPart {
  DWORD bit;
  std::u16string CItemRecord::*text;
  Count count;
};
constexpr TextPart TEXT_PARTS[] = {
    {ITEM_HAS_ITEM_ID, &CItemRecord::m_strItemId, Count::U8},
    {ITEM_HAS_MESSAGE_CLASS, &CItemRecord::m_strMessageClass, Count::U8},
    // 0x4 senders and 0x8 recipients come here
    {ITEM_HAS_SENDER_NAME, &CItemRecord::m_strSenderName, Count::U16},
    {ITEM_HAS_SUBJECT, &CItemRecord::m_strSubject, Count::U16},
    {ITEM_HAS_MESSAGE, &CItemRecord::m_strMessage, Count::U16},
    {ITEM_HAS_FOLDER_KEY, &CItemRecord::m_strFolderKey, Count::U16},
    {ITEM_HAS_EXTRA_1, &CItemRecord::m_strExtra1, Count::U16},
    {ITEM_HAS_EXTRA_2, &CItemRecord::m_strExtra2, Count::U16},
    {ITEM_HAS_EXTRA_3, &CItemRecord::m_strExtra3, Count::U16},
    {ITEM_HAS_COMMENT, &CItemRecord::m_strComment, Count::U16},
    {ITEM_HAS_PLACE, &CItemRecord::m_strPlace, Count::U16},
    {ITEM_HAS_EXTRA_4, &CItemRecord::m_strExtra4, Count::U16},
    {ITEM_HAS_EXTRA_5, &CItemRecord::m_strExtra5, Count::U16},
    {ITEM_HAS_MADE_FROM_ID, &CItemRecord::m_strMadeFromId, Count::U8},
};
constexpr size_t LISTS_AFTER = 2;  // the lists follow the first two texts

// One second after midnight of day 0: the empty date of new tasks and notes.
constexpr double FIRST_SECOND = 1.0 / 86400.0;

// The stored-date rule of the date library; a date the rule reads as null
// is an absent date here.
double DateToStored(const ItemDate& date) { return date ? platform::DateToStored(*date) : 0.0; }

ItemDate DateFromStored(double value) {
  const COleDateTime date = platform::DateFromStored(value);
  if (date.GetStatus() == COleDateTime::null) return std::nullopt;
  return date;
}

// Walks the texts and lists a stored head announces, in their stored order:
// readText(part) and readList(bit) each read one and say whether they could.
template <typename ReadText, typename ReadList>
bool ReadStoredParts(DWORD presence, ReadText&& readText, ReadList&& readList) {
  for (size_t i = 0; i < std::size(TEXT_PARTS); ++i) {
    if (i == LISTS_AFTER) {
      if ((presence & ITEM_HAS_SENDERS) && !readList(ITEM_HAS_SENDERS)) return false;
      if ((presence & ITEM_HAS_RECIPIENTS) && !readList(ITEM_HAS_RECIPIENTS)) return false;
    }
    if ((presence & TEXT_PARTS[i].bit) && !readText(TEXT_PARTS[i])) return false;
  }
  return true;
}

// Item option 6 (m_dwOptions[4]): how many recipients a list marked cut
// lacks.
constexpr size_t OPTION_RECIPIENTS_LEFT_OUT = 4;
// Item option 7 (m_dwOptions[5]): the record's own mark, given with its
// local id; never taken from the settings.
constexpr size_t OPTION_LOCAL_ID_MARK = 5;

// Offsets in the stored head.
constexpr size_t HEAD_PRESENCE = 10;
constexpr size_t HEAD_KIND = 14;
constexpr size_t HEAD_STATUS = 18;
constexpr size_t HEAD_BOX_TYPE = 26;

bool IsValid(const ItemDate& date) { return date && date->GetStatus() == COleDateTime::valid; }

// -1, 0 or 1 as a is earlier than, in the same second as, or later than b.
int CompareToTheSecond(const COleDateTime& a, const COleDateTime& b) {
  const COleDateTimeSpan apart = a - b;
  const double seconds = apart.GetTotalSeconds();
  return seconds < 0 ? -1 : seconds > 0 ? 1 : 0;
}

COleDateTime TimeOfDay(int day, int hour) {
  return COleDateTime(1899, 12, 30 + day, hour % 24, 0, 0);
}

}  // namespace

CItemRecord::CItemRecord(const CDeviceUserRecord* pSettings, DWORD kind, BOOL bPosted,
                         const COleDateTime& now)
    : m_dwKind(kind), m_dtModified(now), m_dtCreated(now) {
  if (pSettings) {
    m_bTag = pSettings->m_bItemTag;
    m_dwPriority = static_cast<DWORD>(pSettings->m_nOptionWords[USER_OPTION_PRIORITY]);
    for (size_t i = 0; i < OPTION_LOCAL_ID_MARK; ++i)
      m_dwOptions[i] = static_cast<DWORD>(pSettings->m_nOptionWords[USER_OPTION_ITEM_OPTIONS[i]]);
  }
  if (bPosted) {
    m_dwStatus |= ITEM_STATUS_POSTED;
    m_dwBoxType = ITEM_BOX_POSTED;
  }

  switch (kind) {
    case ITEM_KIND_TASK:
      m_dtStart = COleDateTime(FIRST_SECOND);
      m_dtEnd = COleDateTime(FIRST_SECOND);
      m_dtTask = COleDateTime(FIRST_SECOND);
      break;
    case ITEM_KIND_NOTE:
      m_dtStart = COleDateTime(FIRST_SECOND);
      break;
    case ITEM_KIND_APPOINTMENT: {
      // Times of day only; the caller supplies the day. Outside the work day
      // a new appointment starts at the next work-day start, inside it at the
      // next whole hour.
      const int hour = now.GetHour();
      int startDay = 0;
      int startHour = hour + 1;
      if (pSettings && pSettings->m_dtWorkDayStart.GetStatus() == COleDateTime::valid &&
          pSettings->m_dtWorkDayEnd.GetStatus() == COleDateTime::valid) {
        const int workStart = pSettings->m_dtWorkDayStart.GetHour();
        const int workEnd = pSettings->m_dtWorkDayEnd.GetHour();
        if (hour > workEnd) {
          startDay = 1;
          startHour = workStart;
        } else if (hour < workStart) {
          startHour = workStart;
        }
      }
      startHour %= 24;
      m_dtStart = TimeOfDay(startDay, startHour);
      m_dtEnd = TimeOfDay(0, startHour + 1);
      break;
    }
    default:
      break;
  }
}

DWORD CItemRecord::ComputeLength() {
  DWORD length = ITEM_RECORD_HEAD_LENGTH;
  for (const TextPart& part : TEXT_PARTS) {
    std::u16string& text = this->*part.text;
    if (text.empty()) continue;
    if (part.count == Count::U16 && text.size() > platform::kMaxText16Units)
      text.resize(platform::Utf16PrefixLength(text, platform::kMaxText16Units));
    length += static_cast<DWORD>(2 * text.size()) + (part.count == Count::U8 ? 1 : 2);
  }
  m_senders.CutNames();
  m_recipients.CutNames();
  length += static_cast<DWORD>(m_senders.GetByteLength());
  length += static_cast<DWORD>(m_recipients.GetByteLength());
  m_dwLength = length;
  m_bLengthStale = false;
  return length;
}

ItemDate CItemRecord::GetKeyDate() const {
  switch (m_dwKind) {
    case ITEM_KIND_APPOINTMENT:
    case ITEM_KIND_NOTE:
      return m_dtStart;
    case ITEM_KIND_TASK:
      return m_dtTask;
    default:
      return m_dtCreated;
  }
}

DWORD CItemRecord::GetPresenceBits() const {
  DWORD bits = 0;
  for (const TextPart& part : TEXT_PARTS)
    if (!(this->*part.text).empty()) bits |= part.bit;
  if (!m_senders.IsEmpty()) bits |= ITEM_HAS_SENDERS;
  if (!m_recipients.IsEmpty()) bits |= ITEM_HAS_RECIPIENTS;
  return bits;
}

void CItemRecord::SetAlarmPending(const platform::COleDateTime& time) {
  m_dwStatus = (m_dwStatus | ITEM_STATUS_ALARM_PENDING) & ~ITEM_STATUS_ALARM_PASSED;
  m_dtTask = time;
}

// A task keeps its task date in the field an appointment keeps its alarm in.
void CItemRecord::SetAlarmPassed() {
  m_dwStatus = (m_dwStatus | ITEM_STATUS_ALARM_PASSED) & ~ITEM_STATUS_ALARM_PENDING;
  if (m_dwKind == ITEM_KIND_APPOINTMENT) m_dtTask.reset();
}

void CItemRecord::ClearAlarm() {
  m_dwStatus &= ~ITEM_STATUS_ALARM_PENDING;
  if (m_dwKind == ITEM_KIND_APPOINTMENT) m_dtTask.reset();
}

ItemDate CItemRecord::GetPendingAlarm() const {
  if (m_dwKind != ITEM_KIND_APPOINTMENT || (m_dwStatus & ITEM_STATUS_ALARM_PENDING) == 0 ||
      IsDeleted() || !m_dtTask ||
      m_dtTask->GetStatus() != platform::COleDateTime::valid) {
    return std::nullopt;
  }
  return m_dtTask;
}

int CItemRecord::CheckStorable(DWORD* part) const {
  const auto refused = [part](DWORD bit, int error) {
    if (part != nullptr) *part = bit;
    return error;
  };
  for (const TextPart& text : TEXT_PARTS) {
    const size_t limit = text.count == Count::U8 ? platform::kMaxText8Units : platform::kMaxText16Units;
    if ((this->*text.text).size() > limit) return refused(text.bit, ITEM_ERROR_TEXT_TOO_LONG);
  }
  for (const auto& [list, bit] : {std::pair{&m_senders, ITEM_HAS_SENDERS}, std::pair{&m_recipients, ITEM_HAS_RECIPIENTS}}) {
    if (list->GetByteLength() > 0xFFFF) return refused(bit, ITEM_ERROR_LIST);
    for (const AddressEntry& entry : *list) {
      if (entry.m_strName.size() > platform::kMaxText8Units ||
          entry.m_strAddress.size() > platform::kMaxText8Units) {
        return refused(bit, ITEM_ERROR_LIST);
      }
    }
  }
  return 0;
}

DWORD CItemRecord::RecipientsLeftOut() const {
  return (m_dwStatus & ITEM_STATUS_RECIPIENTS_CUT) != 0 ? m_dwOptions[OPTION_RECIPIENTS_LEFT_OUT] : 0;
}

void CItemRecord::SetRecipientsLeftOut(DWORD count) {
  m_dwStatus = count != 0 ? m_dwStatus | ITEM_STATUS_RECIPIENTS_CUT : m_dwStatus & ~ITEM_STATUS_RECIPIENTS_CUT;
  m_dwOptions[OPTION_RECIPIENTS_LEFT_OUT] = count;
}

std::u16string LocalItemId(BYTE fileSet, DWORD serial) {
  char id[64];
  std::snprintf(id, sizeof id, ITEM_LOCAL_ID_FORMAT, static_cast<int>(fileSet), static_cast<long>(serial));
  return platform::Utf8ToUtf16(id);
}

bool LocalItemSerial(std::u16string_view id, DWORD& serial) {
  // "ZV.2FC: " digits " :" digits, the numbers as the format writes them.
  constexpr std::u16string_view head = u"ZV.2FC: ";
  if (id.substr(0, head.size()) != head) return false;
  size_t at = head.size();
  const auto number = [&](uint64_t& value) {
    const size_t from = at;
    value = 0;
    while (at < id.size() && id[at] >= u'0' && id[at] <= u'9' && at - from < 10) value = value * 10 + (id[at++] - u'0');
    return at > from && value <= 0xFFFFFFFFu && (at == id.size() || id[at] < u'0' || id[at] > u'9');
  };
  uint64_t fileSet = 0, value = 0;
  if (!number(fileSet) || id.substr(at, 2) != u" :") return false;
  at += 2;
  if (!number(value) || at != id.size()) return false;
  serial = static_cast<DWORD>(value);
  return true;
}

DWORD CItemRecord::LocalIdMark() const { return m_dwOptions[OPTION_LOCAL_ID_MARK]; }

void CItemRecord::SetLocalIdMark(DWORD mark) { m_dwOptions[OPTION_LOCAL_ID_MARK] = mark; }

DWORD CItemRecord::NewLocalIdMark() {
  uint8_t bytes[sizeof(uint32_t)];
  DWORD mark = 0;
  while (mark == 0) {
    if (!platform::RandomBytes(bytes)) {
      // Without the random source the time in 100 ns steps still tells two
      // records apart that a copy of one handheld made.
      platform::FILETIME now;
      platform::GetSystemTimeAsFileTime(&now);
      platform::StoreU32(bytes, static_cast<uint32_t>(now.Value() ^ (now.Value() >> 32)));
    }
    mark = platform::LoadU32(bytes);
  }
  return mark;
}

int CItemRecord::AddRecipient(const AddressEntry& entry) {
  return m_recipients.Add(entry) == 0 ? 0 : -10;
}

int CItemRecord::AddRecipientText(std::u16string_view name, std::u16string_view address) {
  try {
    const AddressEntry entry(name, address, ADDRESS_KIND_TO);
    if (m_recipients.Add(entry) != 0) return -10;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  m_bLengthStale = true;
  return 0;
}

int CItemRecord::AddRecipientText(std::string_view name, std::string_view address) {
  try {
    return AddRecipientText(std::u16string_view(platform::Utf8ToUtf16(name)),
                            std::u16string_view(platform::Utf8ToUtf16(address)));
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

bool CItemRecord::ChangedSinceSynchronized() const {
  if (!IsValid(m_dtLastSync)) return true;
  if (!IsValid(m_dtModified)) return false;
  return CompareToTheSecond(*m_dtModified, *m_dtLastSync) != 0;
}

void CItemRecord::MarkSynchronized(const COleDateTime& when) {
  m_dtLastSync = when;
  m_dtModified = when;
  m_wModifiedZone = 0;
}

void CItemRecord::StampChange(const COleDateTime& now, int32_t utcOffsetSeconds) {
  COleDateTime when = now;
  if (IsValid(m_dtLastSync) && CompareToTheSecond(when, *m_dtLastSync) == 0) {
    when += COleDateTimeSpan(0, 0, 0, 1);
  }
  m_dtModified = when;
  m_wModifiedZone = static_cast<uint16_t>(ITEM_ZONE_BASE + utcOffsetSeconds / 60);
}

bool CItemRecord::ModifiedZoneOffset(int32_t& utcOffsetSeconds) const {
  if (m_wModifiedZone == 0) return false;
  utcOffsetSeconds = (static_cast<int32_t>(m_wModifiedZone) - ITEM_ZONE_BASE) * 60;
  return true;
}

int CItemRecord::WriteBody(ByteWriter& writer, int mode, const COleDateTime& now) {
  if (mode != ITEM_IO_WHOLE && mode != ITEM_IO_HEAD && mode != ITEM_IO_TEXTS) return ITEM_ERROR_MODE;
  if (mode != ITEM_IO_HEAD) {
    ComputeLength();
    if (const int check = CheckStorable(); check != 0) return check;
  }
  const DWORD presence = mode == ITEM_IO_HEAD ? m_dwPresenceBits : GetPresenceBits();
  // Texts written alone must fill the very places the stored head announces.
  if (mode == ITEM_IO_TEXTS && presence != m_dwPresenceBits) return ITEM_ERROR_TEXTS_CHANGED;

  if (mode != ITEM_IO_TEXTS) {
    m_dtModified = now;
    if (!IsValid(m_dtCreated)) m_dtCreated = now;
    m_dtKey = GetKeyDate();
    WriteHead(writer, presence);
  }
  if (mode != ITEM_IO_HEAD) {
    if (const int result = WriteTexts(writer); result != 0) return result;
  }
  m_dwPresenceBits = presence;
  return 0;
}

void CItemRecord::WriteHead(ByteWriter& writer, DWORD presence) {
  writer.PutU32(m_dwLength);
  writer.PutU8(m_bTag);
  writer.PutU8(m_bMadeAs);
  writer.PutU32(m_dwValue1);
  writer.PutU32(presence);
  writer.PutU32(m_dwKind);
  writer.PutU32(m_dwStatus);
  writer.PutU32(m_dwAction);
  writer.PutU32(m_dwBoxType);
  writer.PutDouble(DateToStored(m_dtModified));
  writer.PutDouble(DateToStored(m_dtKey));
  writer.PutU32(m_dwGroupwareMark);
  writer.PutU8(m_bVersionMajor);
  writer.PutU8(m_bVersionMinor);
  writer.PutU32(m_dwAlarmHandle);
  writer.PutDouble(DateToStored(m_dtCreated));
  writer.PutDouble(DateToStored(m_dtLastSync));
  writer.PutDouble(DateToStored(m_dtStart));
  writer.PutDouble(DateToStored(m_dtEnd));
  writer.PutDouble(DateToStored(m_dtTask));
  writer.PutU32(m_dwPriority);
  for (const DWORD option : m_dwOptions) writer.PutU32(option);
  writer.PutU32(m_dwShowAs);
  writer.PutU32(m_dwTaskPriority);
  // One unit of the letter; a letter outside the basic plane does not fit
  // and is not stored half.
  const char16_t letter = m_strTaskLetter.empty() ? 0 : m_strTaskLetter.front();
  writer.PutU16((letter >= 0xD800 && letter <= 0xDFFF) ? 0 : letter);
  writer.PutU16(m_wModifiedZone);
}

int CItemRecord::WriteTexts(ByteWriter& writer) const {
  for (size_t i = 0; i < std::size(TEXT_PARTS); ++i) {
    if (i == LISTS_AFTER) {
      if (!m_senders.IsEmpty() && m_senders.Write(writer) != 0) return ITEM_ERROR_LIST;
      if (!m_recipients.IsEmpty() && m_recipients.Write(writer) != 0) return ITEM_ERROR_LIST;
    }
    const TextPart& part = TEXT_PARTS[i];
    const std::u16string& text = this->*part.text;
    if (text.empty()) continue;
    const bool written = part.count == Count::U8 ? writer.PutText8(text) : writer.PutText16(text);
    if (!written) return ITEM_ERROR_TEXT_TOO_LONG;
  }
  return 0;
}

int CItemRecord::ReadBody(ByteReader& reader, int mode) {
  if (mode != ITEM_IO_WHOLE && mode != ITEM_IO_HEAD) return -3;
  if (!ReadHead(reader)) return -3;
  if (mode == ITEM_IO_WHOLE) {
    if (!ReadTexts(reader)) return -3;
    m_bLengthStale = false;
  }
  return 0;
}

bool CItemRecord::ReadHead(ByteReader& reader) {
  if (reader.Remaining() < ITEM_RECORD_HEAD_LENGTH) return false;
  uint16_t letter = 0;
  double modified = 0, key = 0, created = 0, lastSync = 0, start = 0, end = 0, task = 0;
  // The length was checked above, so every read below succeeds.
  reader.GetU32(m_dwLength);
  reader.GetU8(m_bTag);
  reader.GetU8(m_bMadeAs);
  reader.GetU32(m_dwValue1);
  reader.GetU32(m_dwPresenceBits);
  reader.GetU32(m_dwKind);
  reader.GetU32(m_dwStatus);
  reader.GetU32(m_dwAction);
  reader.GetU32(m_dwBoxType);
  reader.GetDouble(modified);
  reader.GetDouble(key);
  reader.GetU32(m_dwGroupwareMark);
  reader.GetU8(m_bVersionMajor);
  reader.GetU8(m_bVersionMinor);
  reader.GetU32(m_dwAlarmHandle);
  reader.GetDouble(created);
  reader.GetDouble(lastSync);
  reader.GetDouble(start);
  reader.GetDouble(end);
  reader.GetDouble(task);
  reader.GetU32(m_dwPriority);
  for (DWORD& option : m_dwOptions) reader.GetU32(option);
  reader.GetU32(m_dwShowAs);
  reader.GetU32(m_dwTaskPriority);
  reader.GetU16(letter);
  reader.GetU16(m_wModifiedZone);

  m_dtModified = DateFromStored(modified);
  m_dtKey = DateFromStored(key);
  m_dtCreated = DateFromStored(created);
  m_dtLastSync = DateFromStored(lastSync);
  m_dtStart = DateFromStored(start);
  m_dtEnd = DateFromStored(end);
  m_dtTask = DateFromStored(task);
  m_strTaskLetter = letter ? std::u16string(1, static_cast<char16_t>(letter)) : std::u16string();
  return true;
}

bool CItemRecord::ReadTexts(ByteReader& reader) {
  for (const TextPart& part : TEXT_PARTS) (this->*part.text).clear();
  m_senders.Clear();
  m_recipients.Clear();
  try {
    return ReadStoredParts(
        m_dwPresenceBits,
        [&](const TextPart& part) {
          std::u16string& text = this->*part.text;
          return part.count == Count::U8 ? reader.GetText8(text) : reader.GetText16(text);
        },
        [&](DWORD bit) { return (bit == ITEM_HAS_SENDERS ? m_senders : m_recipients).Read(reader) == 0; });
  } catch (const std::bad_alloc&) {
    return false;
  }
}

int CItemRecord::ScanBody(std::span<const uint8_t> body, StoredItemKeys& keys) {
  if (body.size() < ITEM_RECORD_HEAD_LENGTH) return -3;
  const uint8_t* head = body.data();
  keys.dwLength = platform::LoadU32(head);
  keys.dwKind = platform::LoadU32(head + HEAD_KIND);
  keys.dwStatus = platform::LoadU32(head + HEAD_STATUS);
  keys.dwBoxType = platform::LoadU32(head + HEAD_BOX_TYPE);
  keys.dtKey = DateFromStored(platform::LoadDouble(head + ITEM_HEAD_KEY_DATE));
  keys.itemId = {};
  keys.sender = {};
  keys.subject = {};
  // The rest of the body, read front to back.
  std::span<const uint8_t> rest = body.subspan(ITEM_RECORD_HEAD_LENGTH);
  const bool read = ReadStoredParts(
      platform::LoadU32(head + HEAD_PRESENCE),
      [&](const TextPart& part) {
        const size_t countBytes = part.count == Count::U8 ? 1 : 2;
        if (rest.size() < countBytes) return false;
        const size_t count = countBytes == 1 ? rest[0] : size_t{rest[0]} | size_t{rest[1]} << 8;
        if (2 * count > rest.size() - countBytes) return false;
        const std::span<const uint8_t> units = rest.subspan(countBytes, 2 * count);
        if (part.text == &CItemRecord::m_strItemId) keys.itemId = units;
        if (part.text == &CItemRecord::m_strSenderName) keys.sender = units;
        if (part.text == &CItemRecord::m_strSubject) keys.subject = units;
        rest = rest.subspan(countBytes + 2 * count);
        return true;
      },
      [&](DWORD) {
        ByteReader reader(rest);
        if (AddressList::Skip(reader) != 0) return false;
        rest = rest.subspan(reader.Position());
        return true;
      });
  return read ? 0 : -3;
}
