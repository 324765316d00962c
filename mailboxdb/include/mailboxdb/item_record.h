#pragma once
// One mailbox item (mail, appointment, task or note) as the database, the
// handheld client and the desktop engine handle it: head values, dates, texts,
// sender and recipient lists, and where it lives in the message store. Texts
// are UTF-16 in memory on both machines; the desktop engine converts at its
// own boundary. The stored body (head, then the texts and lists that are
// present) is laid out in item_record.cpp.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "mailboxdb/address_list.h"
#include "platform/byte_codec.h"
#include "platform/datetime.h"
#include "platform/wintypes.h"

class CDeviceUserRecord;

// Item kinds.
constexpr platform::DWORD ITEM_KIND_APPOINTMENT = 1;
constexpr platform::DWORD ITEM_KIND_MAIL = 3;
constexpr platform::DWORD ITEM_KIND_NOTE = 4;
constexpr platform::DWORD ITEM_KIND_TASK = 6;

// Status bits of a record: the one list the handheld client, the database
// and the engine's message sync share.
constexpr platform::DWORD ITEM_STATUS_OPENED = 0x2;              // the groupware's opened mark
constexpr platform::DWORD ITEM_STATUS_PRIVATE = 0x4;
constexpr platform::DWORD ITEM_STATUS_POSTED = 0x8;
constexpr platform::DWORD ITEM_STATUS_READ = 0x10;
constexpr platform::DWORD ITEM_STATUS_FLAG19 = 0x40;             // groupware flags carried as they are
constexpr platform::DWORD ITEM_STATUS_FLAG41 = 0x80;
constexpr platform::DWORD ITEM_STATUS_FLAG43 = 0x100;
constexpr platform::DWORD ITEM_STATUS_DELETED = 0x200;
constexpr platform::DWORD ITEM_STATUS_DELETED_ON_HANDHELD = 0x400;
// Either deletion mark: the record is deleted, on the handheld or by the
// engine for the groupware (CItemRecord::IsDeleted).
constexpr platform::DWORD ITEM_STATUS_DELETED_ANYWHERE = ITEM_STATUS_DELETED | ITEM_STATUS_DELETED_ON_HANDHELD;
constexpr platform::DWORD ITEM_STATUS_ACCEPTED = 0x800;
constexpr platform::DWORD ITEM_STATUS_DECLINED = 0x1000;         // declined and kept
constexpr platform::DWORD ITEM_STATUS_COMPLETED = 0x2000;
constexpr platform::DWORD ITEM_STATUS_KIND_FLAG_B = 0x4000;
constexpr platform::DWORD ITEM_STATUS_SAVED_FROM_FORM = 0x8000;  // kind flag A
constexpr platform::DWORD ITEM_STATUS_KIND_FLAG_C = 0x10000;
constexpr platform::DWORD ITEM_STATUS_MADE_ON_HANDHELD = 0x20000;
constexpr platform::DWORD ITEM_STATUS_FORM_SAVE = 0x000C0000;    // set by every save of the client's forms
constexpr platform::DWORD ITEM_STATUS_TEXT_CUT = 0x100000;       // the text was cut to the size limit
// The recipient list lacks recipients of the item: those a record cannot
// store (the engine left them out: AddressList::LeaveOutWhatCannotBeStored),
// or, for a mail written on the handheld, those of the mail it answers or
// sends again that the handheld never had and the desktop added when it sent
// it. How many: CItemRecord::RecipientsLeftOut.
constexpr platform::DWORD ITEM_STATUS_RECIPIENTS_CUT = 0x800000;

// What a mail written on the handheld was made from (the head's byte at
// offset 5, 0 in every other record): the item it answers, passes on or
// sends again, named by its id in CItemRecord::m_strMadeFromId. The engine
// gives the mail it sends for it what the handheld never had of that item:
// a reply to everyone and a resend the recipients the handheld's copy
// lacked, a forward and a resend the end of a text the handheld held cut.
constexpr platform::BYTE ITEM_MADE_FROM_NOTHING = 0;
constexpr platform::BYTE ITEM_MADE_AS_REPLY = 1;  // to the sender alone
constexpr platform::BYTE ITEM_MADE_AS_REPLY_ALL = 2;
constexpr platform::BYTE ITEM_MADE_AS_FORWARD = 3;
constexpr platform::BYTE ITEM_MADE_AS_RESEND = 4;

// The ids of the items made on the handheld: ITEM_LOCAL_ID_FORMAT with the
// file set's number and a serial; every such id begins with
// ITEM_LOCAL_ID_PREFIX, which no groupware id does.
inline constexpr char ITEM_LOCAL_ID_FORMAT[] = "ZV.2FC: %d :%ld";
inline constexpr char ITEM_LOCAL_ID_PREFIX[] = "ZV";

// The local id of a file set's serial, as ITEM_LOCAL_ID_FORMAT gives it.
std::u16string LocalItemId(platform::BYTE fileSet, platform::DWORD serial);
// The serial of a local id of that form (any file set), false for any other
// id. The settings record's counter of new ids must stay past every serial
// the message store holds: a serial handed out again names two records.
bool LocalItemSerial(std::u16string_view id, platform::DWORD& serial);

// The alarm of an appointment. Whoever arms it (the handheld client when the
// user saves, accepts or undeletes an appointment; the engine's transfer for
// a groupware appointment with an alarm) marks the record with
// ITEM_STATUS_ALARM_PENDING and keeps the alarm time in the record's
// task-date field (m_dtTask: an appointment's end field holds its end); an
// alarm time already past is marked ITEM_STATUS_ALARM_PASSED instead. Every
// alarm notification of the system belongs to the application
// ITEM_ALARM_APPLICATION, and the record keeps its notification's handle
// (m_dwAlarmHandle). At each docking the engine arms one notification for
// each record whose alarm is pending and still ahead (in place of the one
// the record names while that is still armed) and the handheld's other
// notifications of the application are cleared, so the handheld's armed
// alarms are those of the records it holds, whoever set them. An alarm's
// dialog text is at most ITEM_ALARM_TEXT_MAX UTF-16 units.
constexpr platform::DWORD ITEM_STATUS_ALARM_PENDING = 0x200000;
constexpr platform::DWORD ITEM_STATUS_ALARM_PASSED = 0x400000;
inline constexpr char16_t ITEM_ALARM_APPLICATION[] = u"ZVKC";
constexpr size_t ITEM_ALARM_TEXT_MAX = 250;

// Pending action codes: what the next synchronization does in the groupware
// mailbox for an action the handheld user took (the handheld client writes
// them, the engine's message sync carries them out). One code per real
// action; an action the user can reach two ways (decline with delete, and
// delete here and in the mailbox) has the one code of what it does.
constexpr platform::DWORD ITEM_ACTION_NONE = 0;
// Delete the item in the mailbox; the handheld record goes too (delete
// choice 0, decline with delete).
constexpr platform::DWORD ITEM_ACTION_DELETE_EVERYWHERE = 1;
// Delete the item in the mailbox; the handheld record stays (choice 1).
constexpr platform::DWORD ITEM_ACTION_DELETE_IN_MAILBOX = 2;
// Leave the mailbox alone and do not update the record from it (choice 2).
constexpr platform::DWORD ITEM_ACTION_KEEP_ON_HANDHELD = 3;
// Retract a sent item's delivered copies and delete it in the mailbox; the
// handheld record stays (choice 3, and the original of a resend). Nothing
// is ever sent for it.
constexpr platform::DWORD ITEM_ACTION_RETRACT = 4;
// Retract and delete in the mailbox; the handheld record goes (choice 4).
constexpr platform::DWORD ITEM_ACTION_RETRACT_EVERYWHERE = 5;
// Nothing in the mailbox (choice 5, "leave them as they are").
constexpr platform::DWORD ITEM_ACTION_LEAVE = 6;

// Box type codes.
constexpr platform::DWORD ITEM_BOX_RECEIVED = 1;
constexpr platform::DWORD ITEM_BOX_SENT = 2;
constexpr platform::DWORD ITEM_BOX_POSTED = 3;
constexpr platform::DWORD ITEM_BOX_DRAFT = 4;

// Presence bits of the stored head: which texts and lists follow it.
constexpr platform::DWORD ITEM_HAS_ITEM_ID = 0x1;
constexpr platform::DWORD ITEM_HAS_MESSAGE_CLASS = 0x2;
constexpr platform::DWORD ITEM_HAS_SENDERS = 0x4;
constexpr platform::DWORD ITEM_HAS_RECIPIENTS = 0x8;
constexpr platform::DWORD ITEM_HAS_SENDER_NAME = 0x10;
constexpr platform::DWORD ITEM_HAS_SUBJECT = 0x20;
constexpr platform::DWORD ITEM_HAS_MESSAGE = 0x40;
constexpr platform::DWORD ITEM_HAS_FOLDER_KEY = 0x80;
constexpr platform::DWORD ITEM_HAS_EXTRA_1 = 0x100;
constexpr platform::DWORD ITEM_HAS_EXTRA_2 = 0x200;
constexpr platform::DWORD ITEM_HAS_EXTRA_3 = 0x400;
constexpr platform::DWORD ITEM_HAS_COMMENT = 0x800;
constexpr platform::DWORD ITEM_HAS_PLACE = 0x2000;
constexpr platform::DWORD ITEM_HAS_EXTRA_4 = 0x4000;
constexpr platform::DWORD ITEM_HAS_EXTRA_5 = 0x8000;
constexpr platform::DWORD ITEM_HAS_MADE_FROM_ID = 0x10000;

// What a record write or read covers.
constexpr int ITEM_IO_WHOLE = 1;       // head, texts and lists
constexpr int ITEM_IO_HEAD = 2;        // the head alone
constexpr int ITEM_IO_TEXTS = 4;       // texts and lists alone (write only)

constexpr platform::DWORD ITEM_RECORD_HEAD_LENGTH = 136;
// Offset of the key date in the stored head.
constexpr size_t ITEM_HEAD_KEY_DATE = 38;

// Errors of CItemRecord::WriteBody.
constexpr int ITEM_ERROR_TEXT_TOO_LONG = -20;   // item id, message class or extra short text over 255 units
constexpr int ITEM_ERROR_TEXTS_CHANGED = -21;   // texts-only write whose present texts differ from the stored ones
constexpr int ITEM_ERROR_LIST = -22;            // an address list that cannot be stored
constexpr int ITEM_ERROR_MODE = -23;

// A date of an item: absent, or a date-time with its validity status.
using ItemDate = std::optional<platform::COleDateTime>;

// The zone word of a record (m_wModifiedZone): the UTC offset in minutes of
// the clock that dated the record's modified time, plus ITEM_ZONE_BASE; 0
// when it is not known (records written before it was kept).
constexpr uint16_t ITEM_ZONE_BASE = 0x8000;

// What the indexes take from a stored body, as views into it.
struct StoredItemKeys {
  platform::DWORD dwLength = 0;
  platform::DWORD dwKind = 0;
  platform::DWORD dwStatus = 0;
  platform::DWORD dwBoxType = 0;
  ItemDate dtKey;
  std::span<const uint8_t> itemId;   // UTF-16LE units, empty when absent
  std::span<const uint8_t> sender;   // UTF-16LE units, empty when absent
  std::span<const uint8_t> subject;  // UTF-16LE units, empty when absent
};

class CItemRecord {
 public:
  // A new item with the defaults of its kind. The settings record (may be
  // none) gives the tag, the priority, the item options and the work-day
  // hours of a new appointment; `now` is the time of construction.
  CItemRecord(const CDeviceUserRecord* pSettings, platform::DWORD kind, platform::BOOL bPosted,
              const platform::COleDateTime& now = platform::COleDateTime::GetCurrentTime());

  // Computes and keeps the stored length and clears the stale flag: 136 for
  // the head, 2n + 1 for each non-empty u8-counted text, 2n + 2 for each
  // non-empty u16-counted text, plus each non-empty list's byte length.
  // Display texts too long for their count are first cut on a character
  // boundary (u16-counted texts to 65535 units, names in the lists to 255),
  // so the length always equals the bytes written.
  platform::DWORD ComputeLength();

  // Appointments and notes: the start; tasks: the task date; every other
  // kind: the created date.
  ItemDate GetKeyDate() const;

  // Presence bits of the texts and lists as held now.
  platform::DWORD GetPresenceBits() const;

  // 0 when the item can be stored as it is, else ITEM_ERROR_TEXT_TOO_LONG
  // (an id, a message class or the extra short text is never cut: cutting
  // would break matching by id) or ITEM_ERROR_LIST. `part`, when given,
  // takes the presence bit of the text or list that cannot be stored.
  int CheckStorable(platform::DWORD* part = nullptr) const;

  // The alarm fields (see ITEM_STATUS_ALARM_PENDING): armed at `time`,
  // passed, or none.
  void SetAlarmPending(const platform::COleDateTime& time);
  void SetAlarmPassed();
  void ClearAlarm();
  // The time of the record's pending alarm: none unless the record is an
  // appointment, not deleted, marked pending, with a valid alarm time.
  ItemDate GetPendingAlarm() const;
  // The record carries a deletion mark (ITEM_STATUS_DELETED_ANYWHERE).
  bool IsDeleted() const { return (m_dwStatus & ITEM_STATUS_DELETED_ANYWHERE) != 0; }

  // What changed since the last synchronization. The engine writes every
  // record with its modified time equal to its last synchronization (its
  // mark: MarkSynchronized); every change saved on the handheld dates the
  // record anew by the handheld's clock (StampChange, which the message
  // store calls for every head write it is not given a time for), never at
  // that time. So the handheld changed the record since the engine last
  // wrote it exactly when the two differ (to the second), whatever zone
  // either machine is in and however its clock moved: the record is
  // compared with itself, never with another machine's clock. A record never
  // synchronized counts as changed.
  bool ChangedSinceSynchronized() const;
  // The engine's mark: synchronized at `when` and modified then; the zone of
  // the modified time is not kept (it dates no change).
  void MarkSynchronized(const platform::COleDateTime& when);
  // Dates a change of the record at `now`, a reading of the local clock of
  // the machine that makes it, `utcOffsetSeconds` east of UTC: a reading
  // that falls in the second of the last synchronization moves a second on,
  // so that the change shows.
  void StampChange(const platform::COleDateTime& now, int32_t utcOffsetSeconds);
  // The UTC offset of the clock that dated the modified time, in seconds
  // east; false when it is not known.
  bool ModifiedZoneOffset(int32_t& utcOffsetSeconds) const;

  // How many recipients of the item the recipient list lacks (see
  // ITEM_STATUS_RECIPIENTS_CUT): kept in item option 6 (m_dwOptions[4], head
  // offset 116), which holds 0 in every record the engine writes otherwise.
  // 0 when the list is whole, and for a list marked cut by an engine that
  // kept no count (some are missing, how many is not known).
  platform::DWORD RecipientsLeftOut() const;
  // Marks the list as lacking `count` recipients (none: the mark goes).
  void SetRecipientsLeftOut(platform::DWORD count);

  // The record's own mark: a random number, never 0, that the handheld
  // client gives a record together with its local id, kept in item option 7
  // (m_dwOptions[5], head offset 120; 0 in every other record: one from the
  // groupware, one an earlier client made). A local id alone names one record
  // only as long as the handheld's counter of new ids never goes back; a
  // handheld put back from a copy, or a second one made from that copy, gives
  // the same ids again, never the same id with the same mark. The engine's
  // keys of the items it makes for records carry it (syncengine.md).
  platform::DWORD LocalIdMark() const;
  void SetLocalIdMark(platform::DWORD mark);
  // A new mark from the platform's random source (never 0).
  static platform::DWORD NewLocalIdMark();

  // Appends an entry to the recipient list; -10 when it cannot.
  int AddRecipient(const AddressEntry& entry);
  // Appends a To entry with the two texts and marks the length stale; -1
  // without memory, -10 when it cannot be appended.
  int AddRecipientText(std::u16string_view name, std::u16string_view address);
  int AddRecipientText(std::string_view name, std::string_view address);  // desktop: UTF-8

  // Writes the stored body for a record write in the given mode (whole,
  // head alone, texts alone). A head write sets the modified date to `now`,
  // an absent or invalid created date to `now`, and recomputes the key date.
  // A whole write recomputes the length first; a head-alone write keeps the
  // length and the presence bits of the stored record. 0 or an ITEM_ERROR_*.
  int WriteBody(platform::ByteWriter& writer, int mode, const platform::COleDateTime& now);
  // Reads a stored body (whole, or the head alone); a whole read replaces
  // every text and list. 0, or -3 when the body cannot be read.
  int ReadBody(platform::ByteReader& reader, int mode);
  // Checks a stored body as a whole read does, building no item: 0 exactly
  // when ReadBody(whole) succeeds on it, else -3. The head values and texts
  // the indexes sort by go to `keys`.
  static int ScanBody(std::span<const uint8_t> body, StoredItemKeys& keys);

  bool m_bLengthStale = true;
  platform::DWORD m_dwPosition = 0;  // of the record in the message store; 0 = not stored
  platform::DWORD m_dwLength = ITEM_RECORD_HEAD_LENGTH;
  platform::DWORD m_dwPresenceBits = 0;  // of the stored record, as last read or written
  platform::BYTE m_bTag = 0;
  platform::DWORD m_dwValue1 = 1;
  platform::DWORD m_dwKind = ITEM_KIND_MAIL;
  platform::DWORD m_dwStatus = 0;
  platform::DWORD m_dwAction = 0;
  platform::DWORD m_dwBoxType = ITEM_BOX_SENT;
  ItemDate m_dtModified;
  ItemDate m_dtKey;
  // The groupware item's modified time as the engine last read it, folded to
  // a number (the engine's GroupwareMark): the item changed in the groupware
  // since when it no longer matches. 0: not known (a record made on the
  // handheld, or one an earlier engine wrote).
  platform::DWORD m_dwGroupwareMark = 0;
  platform::BYTE m_bVersionMajor = 1;
  platform::BYTE m_bVersionMinor = 1;
  platform::DWORD m_dwAlarmHandle = 0;
  ItemDate m_dtCreated;
  ItemDate m_dtLastSync;
  ItemDate m_dtStart;  // start of an appointment or a task, date of a note
  ItemDate m_dtEnd;    // end of an appointment, due date of a task
  ItemDate m_dtTask;   // a task's start date held a second time; an appointment's alarm time
  platform::DWORD m_dwPriority = 0;  // 1 Low, 2 Standard, 3 High
  platform::DWORD m_dwOptions[6] = {};  // item options 2 to 7
  platform::DWORD m_dwShowAs = 1;
  platform::DWORD m_dwTaskPriority = 0;
  std::u16string m_strTaskLetter;  // one character; the first unit is stored
  uint16_t m_wModifiedZone = 0;     // see ITEM_ZONE_BASE
  platform::BYTE m_bMadeAs = ITEM_MADE_FROM_NOTHING;  // ITEM_MADE_AS_*

  std::u16string m_strItemId;        // u8-counted
  std::u16string m_strMessageClass;  // u8-counted
  AddressList m_senders;             // address kind 8
  AddressList m_recipients;          // address kinds 0 To, 1 CC, 2 BC
  std::u16string m_strSenderName;
  std::u16string m_strSubject;
  std::u16string m_strMessage;
  std::u16string m_strFolderKey;
  std::u16string m_strExtra1;
  std::u16string m_strExtra2;
  std::u16string m_strExtra3;
  std::u16string m_strComment;  // decline comment
  std::u16string m_strPlace;
  std::u16string m_strExtra4;
  std::u16string m_strExtra5;
  std::u16string m_strMadeFromId;  // u8-counted: the id of the item m_bMadeAs names

 private:
  void WriteHead(platform::ByteWriter& writer, platform::DWORD presence);
  int WriteTexts(platform::ByteWriter& writer) const;
  bool ReadHead(platform::ByteReader& reader);
  bool ReadTexts(platform::ByteReader& reader);
};
