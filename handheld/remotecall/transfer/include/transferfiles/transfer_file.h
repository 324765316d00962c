#pragma once
// Transfer files: contacts, contact categories and alarms between the
// desktop engine and the handheld's contactbridge. One format serves six
// files ("\Temp\ZVGW{1}.DB" to "\Temp\ZVGW{6}.DB" on the handheld and their
// desktop copies); both sides build a whole file in memory and read a whole
// file from memory, so this codec works on byte buffers only. Plain data
// code: no Qt, no files.
//
// All integers little-endian; no trailer, no checksum, no padding.
//
// Header, 32 bytes:
//    0  u32     magic: bytes FF 5A 45 4C (0x4C455AFF)
//    4  u32     offset of the first record (32, or after the block of long
//               texts below)
//    8  u32     file type (TRANSFER_TYPE_*)
//   12  u32     record count: what it says depends on the file's writer
//               (TRANSFER_FILES below)
//   16  DATE    creation time (OLE automation date, local time)
//   24  u64     the generation of the handheld's contacts store in the
//               contacts the handheld writes (ZVGW{1}); zero in every other
//               file and from writers that knew these bytes only as reserved
//
// TransferString: u16 byte count n, then n bytes of text in the writer's ANSI
// code page (UTF-8 on both machines here), no terminator. An empty text is
// the count 0. A longer text than 65535 bytes is cut on a character boundary
// when written.
//
// Long texts (the handheld's contacts, ZVGW{1}): a contact's text may be
// longer than a TransferString carries (notes typed on the handheld). The
// handheld's contacts library writes the part of each such text that its
// record cannot carry into a block between the header and the first record,
// which every reader that seeks to the first-record offset passes over:
//   u32 TRANSFER_LONG_TEXTS_MAGIC
//   u32 number of texts
//   per text: u32 handheld record id; u8 position (1 to 42); u32 byte count
//             n; n bytes: what follows the record's TransferString of it
// A contacts file with this block (even an empty one) carries every text
// whole; one without it comes from a library of an earlier build, whose
// texts over 65535 bytes arrive cut.
//
// The store's facts ride in the same block, as an entry of record id 0
// (no contact has that id, so a reader of an earlier build keeps it and
// never puts it after a text): position 1, its bytes
//   u32 the highest object id the store ever gave out
//   u64 the anchor the store held when the file was asked for (0: none)
//   u64 the anchor it holds now (the one the desktop handed with the call,
//       where the store took it)
// A later version may add fields after these; a reader takes those it
// knows. A file without the entry tells nothing of them (an earlier
// library).
//
// Record prefix, 7 bytes: u8 kind (12 contact, 10 category or alarm), u8 send
// flag (contacts from the desktop: 1 add, 2 update, 3 delete), u8 reserved,
// u32 reserved. Answer records repeat the prefix of the record they answer.
//
// Records by file type:
//   460 contacts (ZVGW{1}, ZVGW{3}): prefix; u32 handheld record id (0 = new);
//       42 TransferStrings in the field order of TRANSFER_CONTACT_FIELDS;
//       DATE birthday (0 = none); TransferString categories ("A, B").
//   458 categories (ZVGW{2}): prefix; TransferString categories.
//   492 contact update (ZVGW{4}): prefix; u32 object id after saving;
//       TransferStrings first, middle, last name, company, e-mail.
//   428 alarms (ZVGW{5}) and 444 alarm update (ZVGW{6}): prefix; u32 tag
//       (428) or notification handle (444); u32 mailbox record number;
//       SYSTEMTIME start (8 u16: year, month, day of week, day, hour,
//       minute, second, ms); SYSTEMTIME end; TransferStrings application,
//       arguments, dialog title, dialog text (all empty in 444).
//
// Reading checks everything against the bytes it was given: the magic, the
// type, a first-record offset inside the file, and every field of every
// record; a record that runs past the end is refused and leaves the reader
// where it was. A file whose writer counts its records is whole only with
// as many records as its header counts (CheckWhole).

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_codec.h"
#include "platform/wintypes.h"

constexpr uint32_t TRANSFER_MAGIC = 0x4C455AFFu;
// The block of long texts: bytes "LONG".
constexpr uint32_t TRANSFER_LONG_TEXTS_MAGIC = 0x474E4F4Cu;
constexpr uint32_t TRANSFER_HEADER_LENGTH = 32;

constexpr uint32_t TRANSFER_TYPE_CONTACTS = 460;
constexpr uint32_t TRANSFER_TYPE_CATEGORIES = 458;
constexpr uint32_t TRANSFER_TYPE_CONTACT_UPDATE = 492;
constexpr uint32_t TRANSFER_TYPE_ALARMS = 428;
constexpr uint32_t TRANSFER_TYPE_ALARM_UPDATE = 444;

constexpr uint8_t TRANSFER_KIND_CONTACT = 12;
constexpr uint8_t TRANSFER_KIND_CATEGORY = 10;
constexpr uint8_t TRANSFER_KIND_ALARM = 10;

// Send flags of contacts written by the desktop.
constexpr uint8_t TRANSFER_SEND_NONE = 0;
constexpr uint8_t TRANSFER_SEND_ADD = 1;
constexpr uint8_t TRANSFER_SEND_UPDATE = 2;
constexpr uint8_t TRANSFER_SEND_DELETE = 3;

// Bytes a TransferString can carry.
constexpr size_t TRANSFER_STRING_MAX = 0xFFFF;
constexpr size_t TRANSFER_CONTACT_TEXTS = 42;

// The handheld contact property at each position (1 to 42) of a contact
// record: position i is element i - 1. Positions 1 to 38 are also the
// handheld fields of the address-book field map.
inline constexpr std::array<const char*, TRANSFER_CONTACT_TEXTS> TRANSFER_CONTACT_FIELDS = {
    "LastName",              "FirstName",                 "MiddleName",
    "Suffix",                "Title",                     "CompanyName",
    "BusinessTelephoneNumber", "HomeTelephoneNumber",     "MobileTelephoneNumber",
    "PagerNumber",           "Email1Address",             "BusinessAddressStreet",
    "BusinessAddressCity",   "BusinessAddressState",      "BusinessAddressPostalCode",
    "BusinessAddressCountry", "JobTitle",                 "Business2TelephoneNumber",
    "Home2TelephoneNumber",  "BusinessFaxNumber",         "HomeFaxNumber",
    "Body",                  "Department",                "WebPage",
    "OfficeLocation",        "Spouse",                    "HomeAddressStreet",
    "HomeAddressCity",       "HomeAddressState",          "HomeAddressPostalCode",
    "HomeAddressCountry",    "OtherAddressStreet",        "OtherAddressCity",
    "OtherAddressState",     "OtherAddressPostalCode",    "OtherAddressCountry",
    "AssistantName",         "AssistantTelephoneNumber",  "Email2Address",
    "Email3Address",         "CarTelephoneNumber",        "RadioTelephoneNumber",
};

// Positions (1-based) of the texts that a contact update record echoes.
constexpr size_t TRANSFER_POS_LAST_NAME = 1;
constexpr size_t TRANSFER_POS_FIRST_NAME = 2;
constexpr size_t TRANSFER_POS_MIDDLE_NAME = 3;
constexpr size_t TRANSFER_POS_COMPANY = 6;
constexpr size_t TRANSFER_POS_EMAIL = 11;
constexpr size_t TRANSFER_POS_NOTES = 22;

struct TransferFileHeader {
  uint32_t m_dwMagic = TRANSFER_MAGIC;
  uint32_t m_dwFirstRecord = TRANSFER_HEADER_LENGTH;
  uint32_t m_dwType = 0;
  uint32_t m_dwCount = 0;
  double m_dtCreated = 0;
  // The handheld contacts store's generation (ZVGW{1}); 0 = not given.
  uint64_t m_qwStoreGeneration = 0;
};

// The contacts store's history as its contacts file gives it (the entry of
// record id 0 in the block of long texts, above).
struct TransferStoreFacts {
  uint32_t m_dwIdCounter = 0;
  uint64_t m_qwAnchorBefore = 0;
  uint64_t m_qwAnchorNow = 0;
};
constexpr uint8_t TRANSFER_STORE_FACTS_POSITION = 1;
constexpr size_t TRANSFER_STORE_FACTS_LENGTH = 20;

// The input of contactbridge's PutContactFile: the anchor the desktop hands
// the store at this docking, u64 little-endian. A call without it (an
// earlier desktop's) leaves the store's anchor as it is; an earlier library
// passes the input over.
std::vector<uint8_t> WriteContactListInput(uint64_t anchor);
// False when the input hands no anchor.
bool ReadContactListInput(std::span<const uint8_t> input, uint64_t& anchor);

struct TransferRecordPrefix {
  uint8_t m_nKind = 0;
  uint8_t m_nSendFlag = 0;
  uint8_t m_nReserved = 0;
  uint32_t m_dwReserved = 0;
};

struct ContactTransferRecord {
  TransferRecordPrefix m_prefix;
  uint32_t m_dwRecordId = 0;
  std::array<std::string, TRANSFER_CONTACT_TEXTS> m_texts;  // position i at [i - 1]
  double m_dtBirthday = 0;                                  // 0 = none
  std::string m_strCategories;

  const std::string& Text(size_t position) const { return m_texts[position - 1]; }
  std::string& Text(size_t position) { return m_texts[position - 1]; }
};

struct CategoryTransferRecord {
  TransferRecordPrefix m_prefix;
  std::string m_strCategories;
};

struct ContactUpdateRecord {
  TransferRecordPrefix m_prefix;
  uint32_t m_dwRecordId = 0;
  std::string m_strFirstName;
  std::string m_strMiddleName;
  std::string m_strLastName;
  std::string m_strCompany;
  std::string m_strEmail;
};

struct AlarmTransferRecord {
  TransferRecordPrefix m_prefix;
  uint32_t m_dwHandle = 0;  // the tag in type 428 (written 0), the handle in 444
  uint32_t m_dwItemRecord = 0;
  platform::SYSTEMTIME m_stStart;
  platform::SYSTEMTIME m_stEnd;
  std::string m_strApplication;
  std::string m_strArguments;
  std::string m_strDialogTitle;
  std::string m_strDialogText;
};

// Builds a whole transfer file in memory: the header first, then records
// appended one by one.
class CTransferFileWriter {
 public:
  // `storeGeneration`: the contacts store's generation, in the handheld's
  // contacts file only.
  CTransferFileWriter(uint32_t type, uint32_t count, double created, uint64_t storeGeneration = 0);

  void WriteContact(const ContactTransferRecord& record);
  void WriteCategory(const CategoryTransferRecord& record);
  void WriteContactUpdate(const ContactUpdateRecord& record);
  void WriteAlarm(const AlarmTransferRecord& record);

  // Single fields, for writers that stream a record from its source.
  void WritePrefix(const TransferRecordPrefix& prefix);
  void WriteU32(uint32_t value);
  void WriteDate(double value);
  void WriteSystemTime(const platform::SYSTEMTIME& value);
  // A TransferString; a text over 65535 bytes is cut on a character boundary.
  void WriteString(std::string_view text);

  // The file carries every contact text whole: a text longer than a
  // TransferString keeps the rest in the block of long texts (the file has
  // the block from here on, even when no text needs it).
  void CarryWholeTexts() { m_bWholeTexts = true; }
  // A contact text at a position of the record of that handheld id: its
  // TransferString, and with CarryWholeTexts what it cannot carry.
  void WriteContactText(uint32_t recordId, size_t position, std::string_view text);
  // The store's facts, in the block of long texts (with CarryWholeTexts).
  void WriteStoreFacts(const TransferStoreFacts& facts);

  // The whole file.
  const std::vector<uint8_t>& Bytes() const;

 private:
  struct LongText {
    uint32_t m_dwRecordId;
    uint8_t m_nPosition;
    std::string m_strRest;
  };
  platform::ByteWriter m_writer;  // the header, then the records
  bool m_bWholeTexts = false;
  std::vector<LongText> m_longTexts;
  std::optional<TransferStoreFacts> m_storeFacts;
  mutable std::vector<uint8_t> m_file;  // the header, the block of long texts and the records
};

enum class TransferStatus {
  Ok,
  TooShort,       // less than a header
  BadMagic,       // not a transfer file
  BadType,        // another file type than expected
  BadOffset,      // the first-record offset lies outside the file
  DamagedRecord,  // a record runs past the end of the file
  CountDiffers,   // the records are whole, but not as many as the header counts
};

// What the record count in a file's header says, by the writer of the file.
enum class TransferCount {
  Records,   // the number of records that follow: a file with another number is not whole
  NotFewer,  // no fewer than the records (the writer counts what it leaves out too)
  None,      // nothing (written 0)
};

// The six files. Each is written by one writer, on the handheld by every
// contactbridge, older ones too, so what a count says is the writers' rule
// as they are:
//   ZVGW{1} contactbridge's contacts: the number of its contacts, a record each
//   ZVGW{2} contactbridge's categories: the number of its contacts; a record
//           for each contact with categories only
//   ZVGW{3} the engine's contacts for the handheld: its pending list, whose
//           records without a send flag are not written
//   ZVGW{4} contactbridge's answer to ZVGW{3}: 0
//   ZVGW{5} the engine's alarms: the number of alarms, a record each
//   ZVGW{6} contactbridge's answer to ZVGW{5}: the count of ZVGW{5}, an
//           answer for each of its records
enum class TransferFile { Contacts = 1, Categories, ContactsForHandheld, ContactAnswer, Alarms, AlarmAnswer };
struct TransferFileFacts {
  TransferFile m_file;
  const char* m_pszHandheldPath;  // in the handheld's "\Temp"
  uint32_t m_dwType;
  TransferCount m_count;
};
inline constexpr TransferFileFacts TRANSFER_FILES[] = {
    {TransferFile::Contacts, "\\Temp\\ZVGW{1}.DB", TRANSFER_TYPE_CONTACTS, TransferCount::Records},
    {TransferFile::Categories, "\\Temp\\ZVGW{2}.DB", TRANSFER_TYPE_CATEGORIES, TransferCount::NotFewer},
    {TransferFile::ContactsForHandheld, "\\Temp\\ZVGW{3}.DB", TRANSFER_TYPE_CONTACTS, TransferCount::NotFewer},
    {TransferFile::ContactAnswer, "\\Temp\\ZVGW{4}.DB", TRANSFER_TYPE_CONTACT_UPDATE, TransferCount::None},
    {TransferFile::Alarms, "\\Temp\\ZVGW{5}.DB", TRANSFER_TYPE_ALARMS, TransferCount::Records},
    {TransferFile::AlarmAnswer, "\\Temp\\ZVGW{6}.DB", TRANSFER_TYPE_ALARM_UPDATE, TransferCount::Records},
};
constexpr const TransferFileFacts& TransferFileOf(TransferFile file) {
  return TRANSFER_FILES[static_cast<int>(file) - 1];
}
// The handheld's folder of the transfer files.
inline constexpr char TRANSFER_FOLDER[] = "\\Temp\\";
// The file's name without its folder ("ZVGW{1}.DB"): the desktop keeps its
// copy of the file in a run's working directory under this name.
constexpr const char* TransferFileName(TransferFile file) {
  return TransferFileOf(file).m_pszHandheldPath + (sizeof TRANSFER_FOLDER - 1);
}
static_assert([] {
  for (const TransferFileFacts& facts : TRANSFER_FILES) {
    for (size_t i = 0; i + 1 < sizeof TRANSFER_FOLDER; ++i) {
      if (facts.m_pszHandheldPath[i] != TRANSFER_FOLDER[i]) return false;
    }
  }
  return true;
}());

// Reads a whole transfer file from memory. The bytes must outlive the reader.
class CTransferFileReader {
 public:
  explicit CTransferFileReader(std::span<const uint8_t> bytes);

  // Reads and checks the header (and a block of long texts: DamagedRecord
  // when it runs past the first record), then stands on the first record.
  TransferStatus Open(uint32_t expectedType);
  const TransferFileHeader& Header() const { return m_header; }
  // The file carries every contact text whole (it has a block of long
  // texts); ReadContact then gives each text whole.
  bool CarriesWholeTexts() const { return m_bWholeTexts; }
  // The store's facts, where the file gives them.
  const std::optional<TransferStoreFacts>& StoreFacts() const { return m_storeFacts; }

  // True when no bytes are left for another record.
  bool AtEnd() const;
  size_t Position() const;
  // Back to the first record (after a checking pass).
  void Rewind();

  // One record each, at the position; false (position unchanged) when the
  // record runs past the end of the file.
  bool ReadContact(ContactTransferRecord& record);
  bool ReadCategory(CategoryTransferRecord& record);
  bool ReadContactUpdate(ContactUpdateRecord& record);
  bool ReadAlarm(AlarmTransferRecord& record);

  // Reads every record of the open file with the reader of its type without
  // keeping them: DamagedRecord when one runs past the end, else Ok. The
  // position is back on the first record afterwards.
  TransferStatus CheckRecords();
  // CheckRecords, then the records found held against the header's count by
  // the rule of the file's writer: CountDiffers when the file is not whole.
  // What is absent from a file means something only once it is whole.
  TransferStatus CheckWhole(TransferCount rule);
  // What the last check found: the whole records, and the number (from 1)
  // of the record that runs past the end (0: none).
  size_t RecordsFound() const { return m_nRecordsFound; }
  size_t DamagedRecordNumber() const { return m_nDamagedRecord; }
  // The length of the file the reader was given.
  size_t Length() const { return m_reader.Position() + m_reader.Remaining(); }

 private:
  // Reads one record of the open file's type into scratch records.
  bool SkipRecord();

  // Reads the block of long texts between the header and the first record;
  // false when it is damaged. Bytes there that are no such block are
  // passed over.
  bool ReadLongTexts();

  platform::ByteReader m_reader;
  TransferFileHeader m_header;
  bool m_bWholeTexts = false;
  std::optional<TransferStoreFacts> m_storeFacts;
  size_t m_nRecordsFound = 0;
  size_t m_nDamagedRecord = 0;
  // What each long text's TransferString could not carry, by record id and
  // position.
  std::map<std::pair<uint32_t, uint8_t>, std::string> m_longTexts;
};

// "3 records counted, 1 found" (with "record" for one).
std::string TransferCountText(uint64_t counted, uint64_t found);
// Why a reader refused its file, in a person's words, for a log line after
// the file's name: "3 records counted, 1 found", "record 2 runs past the end
// of the file", "the file is empty", ... (empty for Ok).
std::string TransferRefusalText(TransferStatus status, const CTransferFileReader& reader);
// What is wrong with a transfer file the handheld wrote, named by its path
// there: "\Temp\ZVGW{1}.DB: 3 records counted, 1 found".
std::string TransferFileFault(const TransferFileFacts& file, std::string_view why);
// The log line that refuses such a file: "Error: Invalid file: " and the
// fault.
std::string InvalidTransferFileLine(const TransferFileFacts& file, std::string_view why);

// The category list of contactbridge's DeleteContacts: names joined with
// ";". A name that contains ";" (or begins with a quotation mark) is written
// in quotation marks with each of its quotation marks doubled, so it stays
// one name; every other name is written as it is, so a list without such
// names is the plain ";"-joined text. Splitting skips empty pieces.
std::string JoinCategoryList(const std::vector<std::string>& names);
std::u16string JoinCategoryList(const std::vector<std::u16string>& names);
std::vector<std::string> SplitCategoryList(std::string_view list);
std::vector<std::u16string> SplitCategoryList(std::u16string_view list);

// The alarm notifications a docking keeps after they fired: the input block
// of contactbridge's ClearAllNotifications and GetAlarmFile, as the engine
// sends it at the alarm step.
//    0  UTF-16LE  the application of the system's alarms ("ZVKC"), then a
//                 zero unit
//    -  u32       count n
//    -  n x u32   the handles of the application's notifications that a
//                 record of the mailbox names and whose alarm is not armed
//                 anew: the alarms that fired for appointments the
//                 handheld keeps
// The handheld then clears every fired notification of the application
// that is not one of them, and every one whose end time has come (the
// appointment is over), so a fired alarm stays only while its appointment is
// there and still ahead or under way. A block that ends after the
// application (ClearAllNotifications as earlier engines call it), no block
// (GetAlarmFile as they call it) or a count that runs past the block's end
// names no list: every fired notification stays.
struct KeptAlarmList {
  std::u16string m_strApplication;
  std::vector<uint32_t> m_handles;
};
std::vector<uint8_t> WriteKeptAlarmList(const KeptAlarmList& list);
// False when the block names no list (see above).
bool ReadKeptAlarmList(std::span<const uint8_t> input, KeptAlarmList& list);

// The u32 status of contactbridge's contact exports in stream mode: 0 done,
// 1 failed, and, where the handheld's contacts store refused the call, why
// (a library of an earlier build answers 1 for each; in block mode the
// result stays 1 done, 0 failed).
enum ContactCallStatus : uint32_t {
  CONTACTS_CALL_DONE = 0,
  CONTACTS_CALL_FAILED = 1,
  CONTACTS_STORE_DAMAGED = 2,       // its file is damaged: nothing of it can be read
  CONTACTS_STORE_NOT_WRITABLE = 3,  // it cannot be written (read-only, access refused)
  CONTACTS_STORE_FULL = 4,          // the handheld's storage is full
};
// The contacts store's file on the handheld (its contacts application's,
// platform_pim's).
inline constexpr char CONTACTS_STORE_FILE[] = "contacts.db";

