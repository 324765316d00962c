/*
 * Reads and writes the handheld's transfer files: a 32-byte header, then records of contacts,
 * categories, contact updates or alarms, each a seven-byte prefix followed by little-endian
 * numbers and strings that carry a u16 byte count. CTransferFileWriter appends records to one
 * buffer. Once whole texts are switched on, each Bytes call builds a file that holds a block
 * between the header and the records, and patches the header's first-record offset to point past
 * that block. The block carries the long-text remainders and the store facts. A
 * CTransferFileReader must be opened first: Open checks the header, loads that block and leaves
 * the position at the first record. CheckRecords or CheckWhole then scan the records and rewind,
 * and each Read method consumes one record. Around the two classes sit helpers for the
 * contact-list input, the texts that explain a refusal, quoted category lists and the kept-alarm
 * list.
 */
#include "transferfiles/transfer_file.h"

#include <span>

#include "platform/text.h"

using platform::ByteReader;

namespace {

// Header fields by offset (see the layout in transfer_file.h).
constexpr size_t OFF_MAGIC = 0;
// Holds 32 while no block is written; Bytes overwrites it to step past the block, and Open refuses
// any value below the header length or past the end of the file.
constexpr size_t OFF_FIRST_RECORD = 4;
constexpr size_t OFF_TYPE = 8;
constexpr size_t OFF_COUNT = 12;
constexpr size_t OFF_CREATED = 16;
// The store generation is stored as two u32 words, low word first, so its eight bytes fill the
// header's last eight in little-endian order.
constexpr size_t OFF_GENERATION = 24;
static_assert(OFF_GENERATION + 8 == TRANSFER_HEADER_LENGTH, "the header is 32 bytes");

// Each reader below reads a whole record or nothing: on a short field it puts
// the position back where the record began and leaves the output alone.
class RecordScope {
 public:
  // Captures the position at construction, so the scope must be made before the record's first
  // read.
  explicit RecordScope(platform::ByteReader& reader) : m_reader(reader), m_start(reader.Position()) {}
  // Returns false so that a reader can end with `return scope.Fail();`. The output stays untouched
  // because each reader fills a local record and assigns it only after every field has been read.
  bool Fail() {
    m_reader.Seek(m_start);
    return false;
  }

 private:
  platform::ByteReader& m_reader;
  size_t m_start;
};

// Seven bytes: three single bytes, then a u32. The && chain stops at the first short read and
// leaves the position partway, which the caller's RecordScope undoes.
bool ReadPrefix(platform::ByteReader& r, TransferRecordPrefix& prefix) {
  return r.GetU8(prefix.m_nKind) && r.GetU8(prefix.m_nSendFlag) && r.GetU8(prefix.m_nReserved) &&
         r.GetU32(prefix.m_dwReserved);
}

// No terminator follows the bytes. A count larger than the bytes that remain makes GetRaw fail,
// and `text` is assigned only after both reads succeed.
bool ReadString(platform::ByteReader& r, std::string& text) {
  uint16_t count = 0;
  std::span<const uint8_t> bytes;
  if (!r.GetU16(count) || !r.GetRaw(count, bytes)) return false;
  text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

// Sixteen bytes, in the same field order that WriteSystemTime uses.
bool ReadSystemTime(platform::ByteReader& r, platform::SYSTEMTIME& st) {
  return r.GetU16(st.wYear) && r.GetU16(st.wMonth) && r.GetU16(st.wDayOfWeek) && r.GetU16(st.wDay) &&
         r.GetU16(st.wHour) && r.GetU16(st.wMinute) && r.GetU16(st.wSecond) && r.GetU16(st.wMilliseconds);
}

template <typename Char>
std::basic_string<Char> JoinNames(const std::vector<std::basic_string<Char>>& names) {
  std::basic_string<Char> list;
  for (const auto& name : names) {
    if (name.empty()) continue;
    if (!list.empty()) list += Char(';');
    // The leading-mark test keeps a name that begins with '"' from being split back as a quoted
    // name that has lost its outer marks.
    if (name.find(Char(';')) == std::basic_string<Char>::npos && name.front() != Char('"')) {
      list += name;
      continue;
    }
    list += Char('"');
    for (const Char c : name) {
      if (c == Char('"')) list += Char('"');
      list += c;
    }
    list += Char('"');
  }
  return list;
}

template <typename Char>
std::vector<std::basic_string<Char>> SplitNames(std::basic_string_view<Char> list) {
  std::vector<std::basic_string<Char>> names;
  size_t i = 0;
  while (i < list.size()) {
    if (list[i] == Char(';')) {
      ++i;
      continue;
    }
    if (list[i] == Char('"')) {
      // A quoted name ends at a single quotation mark followed by ";" or the
      // end; a piece that has no such end is taken as it stands.
      std::basic_string<Char> name;
      size_t j = i + 1;
      bool closed = false;
      while (j < list.size()) {
        if (list[j] == Char('"')) {
          if (j + 1 < list.size() && list[j + 1] == Char('"')) {
            name += Char('"');
            j += 2;
            continue;
          }
          // A lone mark followed by any other character leaves closed false, and the piece falls
          // through to plain reading from i.
          closed = j + 1 == list.size() || list[j + 1] == Char(';');
          break;
        }
        name += list[j++];
      }
      if (closed) {
        // A quoted name that is empty is dropped like any empty piece. Setting i to j + 1 steps
        // past the closing mark, and the ';' after it is skipped at the top of the loop.
        if (!name.empty()) names.push_back(std::move(name));
        i = j + 1;
        continue;
      }
    }
    // A plain piece is never empty here, because list[i] is not ';'.
    size_t end = list.find(Char(';'), i);
    if (end == std::basic_string_view<Char>::npos) end = list.size();
    names.emplace_back(list.substr(i, end - i));
    i = end;
  }
  return names;
}

}  // namespace

// ---- Writing ------------------------------------------------------------------

std::vector<uint8_t> WriteContactListInput(uint64_t anchor) {
  // The input is the eight-byte anchor alone. ReadContactListInput fails on fewer than eight bytes
  // and ignores any bytes after them.
  platform::ByteWriter writer;
  writer.PutU64(anchor);
  return writer.Bytes();
}

bool ReadContactListInput(std::span<const uint8_t> input, uint64_t& anchor) {
  platform::ByteReader reader(input);
  return reader.GetU64(anchor);
}

// The first-record offset starts at the header length, which is correct for a file without a
// block.
CTransferFileWriter::CTransferFileWriter(uint32_t type, uint32_t count, double created, uint64_t storeGeneration) {
  m_writer.PutU32(TRANSFER_MAGIC);
  m_writer.PutU32(TRANSFER_HEADER_LENGTH);
  m_writer.PutU32(type);
  m_writer.PutU32(count);
  m_writer.PutDouble(created);
  m_writer.PutU32(static_cast<uint32_t>(storeGeneration));
  m_writer.PutU32(static_cast<uint32_t>(storeGeneration >> 32));
}

void CTransferFileWriter::WritePrefix(const TransferRecordPrefix& prefix) {
  m_writer.PutU8(prefix.m_nKind);
  m_writer.PutU8(prefix.m_nSendFlag);
  m_writer.PutU8(prefix.m_nReserved);
  m_writer.PutU32(prefix.m_dwReserved);
}

void CTransferFileWriter::WriteU32(uint32_t value) { m_writer.PutU32(value); }

void CTransferFileWriter::WriteDate(double value) { m_writer.PutDouble(value); }

void CTransferFileWriter::WriteSystemTime(const platform::SYSTEMTIME& st) {
  for (const uint16_t field :
       {st.wYear, st.wMonth, st.wDayOfWeek, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds}) {
    m_writer.PutU16(field);
  }
}

void CTransferFileWriter::WriteString(std::string_view text) {
  // The count is a u16: a longer text is cut, never wrapped.
  if (text.size() > TRANSFER_STRING_MAX) text = text.substr(0, platform::Utf8PrefixLength(text, TRANSFER_STRING_MAX));
  // By here the text fits a u16, and the cut above falls on a character boundary: 65534 single
  // bytes followed by a two-byte character are written as 65534 bytes, not 65535.
  m_writer.PutU16(static_cast<uint16_t>(text.size()));
  m_writer.PutRaw(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// The record always receives the cut text. Only in whole-text mode is the part past the cut kept,
// keyed by record id and 1-based position, for Bytes to place in the block. The cut length is
// recomputed with the same Utf8PrefixLength call that WriteString made, so the kept rest begins
// exactly where the written bytes end. For example, 65534 bytes followed by a three-byte character
// leave a rest that starts with that character.
void CTransferFileWriter::WriteContactText(uint32_t recordId, size_t position, std::string_view text) {
  WriteString(text);
  if (!m_bWholeTexts || text.size() <= TRANSFER_STRING_MAX) return;
  const size_t carried = platform::Utf8PrefixLength(text, TRANSFER_STRING_MAX);
  m_longTexts.push_back({recordId, static_cast<uint8_t>(position), std::string(text.substr(carried))});
}

// The facts are only kept here. They reach the file through Bytes, and only in whole-text mode.
void CTransferFileWriter::WriteStoreFacts(const TransferStoreFacts& facts) { m_storeFacts = facts; }

// Without whole texts this returns the live record buffer. Otherwise it rebuilds m_file on every
// call: the header is copied, its first-record offset is patched, then the block and the records
// are appended. The result therefore reflects every write made so far.
const std::vector<uint8_t>& CTransferFileWriter::Bytes() const {
  if (!m_bWholeTexts) return m_writer.Bytes();
  platform::ByteWriter block;
  block.PutU32(TRANSFER_LONG_TEXTS_MAGIC);
  // The count includes the facts entry. A block that has neither facts nor long texts is still
  // written, as eight bytes holding the magic and a zero count.
  block.PutU32(static_cast<uint32_t>(m_longTexts.size() + (m_storeFacts ? 1 : 0)));
  if (m_storeFacts) {
    platform::ByteWriter facts;
    facts.PutU32(m_storeFacts->m_dwIdCounter);
    facts.PutU64(m_storeFacts->m_qwAnchorBefore);
    facts.PutU64(m_storeFacts->m_qwAnchorNow);
    // Record id 0 marks the facts entry, and the reader keeps long texts only for non-zero ids.
    // The facts are 20 bytes (a u32 and two u64s), written with a u32 length so that a reader can
    // pass over them or read past their end.
    block.PutU32(0);
    block.PutU8(TRANSFER_STORE_FACTS_POSITION);
    block.PutBytes32(facts.Bytes());
  }
  for (const LongText& text : m_longTexts) {
    block.PutU32(text.m_dwRecordId);
    block.PutU8(text.m_nPosition);
    block.PutBytes32(std::span(reinterpret_cast<const uint8_t*>(text.m_strRest.data()), text.m_strRest.size()));
  }
  const std::vector<uint8_t>& written = m_writer.Bytes();
  m_file.assign(written.begin(), written.begin() + TRANSFER_HEADER_LENGTH);
  // The new offset is 32 plus the block size. With the facts alone, the block is 4 + 4 + 4 + 1 + 4
  // + 20 = 37 bytes, so the offset becomes 69.
  platform::StoreU32(m_file.data() + OFF_FIRST_RECORD,
                     static_cast<uint32_t>(TRANSFER_HEADER_LENGTH + block.Bytes().size()));
  m_file.insert(m_file.end(), block.Bytes().begin(), block.Bytes().end());
  m_file.insert(m_file.end(), written.begin() + TRANSFER_HEADER_LENGTH, written.end());
  return m_file;
}

void CTransferFileWriter::WriteContact(const ContactTransferRecord& record) {
  WritePrefix(record.m_prefix);
  WriteU32(record.m_dwRecordId);
  // Positions run from 1 to TRANSFER_CONTACT_TEXTS, the same numbering used by the block entries
  // and by the reader's range check. The categories go through plain WriteString, so they are cut
  // and never carried whole.
  for (size_t i = 1; i <= TRANSFER_CONTACT_TEXTS; ++i) WriteContactText(record.m_dwRecordId, i, record.Text(i));
  WriteDate(record.m_dtBirthday);
  WriteString(record.m_strCategories);
}

void CTransferFileWriter::WriteCategory(const CategoryTransferRecord& record) {
  WritePrefix(record.m_prefix);
  WriteString(record.m_strCategories);
}

void CTransferFileWriter::WriteContactUpdate(const ContactUpdateRecord& record) {
  WritePrefix(record.m_prefix);
  WriteU32(record.m_dwRecordId);
  // Each of the five texts is cut at the u16 limit, with nothing carried. ReadContactUpdate reads
  // them in the same order.
  for (const std::string* text : {&record.m_strFirstName, &record.m_strMiddleName, &record.m_strLastName,
                                  &record.m_strCompany, &record.m_strEmail}) {
    WriteString(*text);
  }
}

void CTransferFileWriter::WriteAlarm(const AlarmTransferRecord& record) {
  // The field order here must match ReadAlarm exactly: two u32s, two sixteen-byte times, then four
  // strings.
  WritePrefix(record.m_prefix);
  WriteU32(record.m_dwHandle);
  WriteU32(record.m_dwItemRecord);
  WriteSystemTime(record.m_stStart);
  WriteSystemTime(record.m_stEnd);
  for (const std::string* text :
       {&record.m_strApplication, &record.m_strArguments, &record.m_strDialogTitle, &record.m_strDialogText}) {
    WriteString(*text);
  }
}

// ---- Reading ------------------------------------------------------------------

CTransferFileReader::CTransferFileReader(std::span<const uint8_t> bytes) : m_reader(bytes) {}

TransferStatus CTransferFileReader::Open(uint32_t expectedType) {
  // The total length is taken as position plus remaining because the reader may stand anywhere in
  // the file.
  const size_t length = m_reader.Position() + m_reader.Remaining();
  m_reader.Seek(0);
  TransferFileHeader header;
  uint32_t generation[2] = {};
  // The checks run in file order. A file cut after the type field but holding another type reports
  // BadType rather than TooShort.
  if (!m_reader.GetU32(header.m_dwMagic)) return TransferStatus::TooShort;
  if (header.m_dwMagic != TRANSFER_MAGIC) return TransferStatus::BadMagic;
  if (!m_reader.GetU32(header.m_dwFirstRecord)) return TransferStatus::TooShort;
  if (!m_reader.GetU32(header.m_dwType)) return TransferStatus::TooShort;
  if (header.m_dwType != expectedType) return TransferStatus::BadType;
  if (!m_reader.GetU32(header.m_dwCount) || !m_reader.GetDouble(header.m_dtCreated) ||
      !m_reader.GetU32(generation[0]) || !m_reader.GetU32(generation[1])) {
    return TransferStatus::TooShort;
  }
  // Reassembles the generation from its low word and then its high word.
  header.m_qwStoreGeneration = generation[0] | static_cast<uint64_t>(generation[1]) << 32;
  // Records never overlap the header, and the first one starts inside the
  // file (or at its very end: no records).
  if (header.m_dwFirstRecord < TRANSFER_HEADER_LENGTH || header.m_dwFirstRecord > length) {
    return TransferStatus::BadOffset;
  }
  // Must be set before ReadLongTexts, which takes the type and the first-record offset from
  // m_header.
  m_header = header;
  // A failure in the block is reported as DamagedRecord before any record has been read.
  if (!ReadLongTexts()) return TransferStatus::DamagedRecord;
  // ReadLongTexts moved the position, so Open seeks to the first record, passing over the block.
  m_reader.Seek(header.m_dwFirstRecord);
  return TransferStatus::Ok;
}

// Clears its state first, so a reopened reader keeps nothing from an earlier file. A block is
// looked for only in a contacts file whose first record lies at least 8 bytes past the header and
// whose bytes at offset 32 hold the block magic. Any other file is treated as plain and succeeds
// with whole texts off.
bool CTransferFileReader::ReadLongTexts() {
  m_bWholeTexts = false;
  m_longTexts.clear();
  m_storeFacts.reset();
  m_reader.Seek(TRANSFER_HEADER_LENGTH);
  uint32_t magic = 0, count = 0;
  if (m_header.m_dwType != TRANSFER_TYPE_CONTACTS || m_header.m_dwFirstRecord < TRANSFER_HEADER_LENGTH + 8 ||
      !m_reader.GetU32(magic) || magic != TRANSFER_LONG_TEXTS_MAGIC) {
    return true;
  }
  if (!m_reader.GetU32(count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t recordId = 0;
    uint8_t position = 0;
    std::span<const uint8_t> rest;
    // Each entry's bytes must end by the first record, the limit passed to GetBytes32, and its
    // position must lie in 1..TRANSFER_CONTACT_TEXTS. The facts entry passes this range check as
    // well. Any failure makes Open fail.
    if (!m_reader.GetU32(recordId) || !m_reader.GetU8(position) ||
        !m_reader.GetBytes32(rest, m_header.m_dwFirstRecord) || position < 1 || position > TRANSFER_CONTACT_TEXTS) {
      return false;
    }
    // A repeated (record id, position) pair replaces the earlier rest.
    if (recordId != 0) {
      m_longTexts[{recordId, position}].assign(reinterpret_cast<const char*>(rest.data()), rest.size());
    } else if (position == TRANSFER_STORE_FACTS_POSITION && rest.size() >= TRANSFER_STORE_FACTS_LENGTH) {
      // The store's facts; the fields a later version adds after them are
      // passed over.
      platform::ByteReader facts(rest);
      // The size check above guarantees that all three reads succeed. An id-0 entry with another
      // position or too few bytes is passed over.
      TransferStoreFacts read;
      facts.GetU32(read.m_dwIdCounter);
      facts.GetU64(read.m_qwAnchorBefore);
      facts.GetU64(read.m_qwAnchorNow);
      m_storeFacts = read;
    }
  }
  // The block ends where the records begin.
  if (m_reader.Position() != m_header.m_dwFirstRecord) return false;
  m_bWholeTexts = true;
  return true;
}

// True only when no byte follows the position, so stray trailing bytes count as a record still to
// read.
bool CTransferFileReader::AtEnd() const { return m_reader.Remaining() == 0; }

size_t CTransferFileReader::Position() const { return m_reader.Position(); }

void CTransferFileReader::Rewind() { m_reader.Seek(m_header.m_dwFirstRecord); }

// Reads into a local, so `record` changes only when the whole record fits. Each kept rest is then
// appended by (id, position). The map never holds id 0, so a record with id 0 reads back exactly
// as written.
bool CTransferFileReader::ReadContact(ContactTransferRecord& record) {
  RecordScope scope(m_reader);
  ContactTransferRecord read;
  if (!ReadPrefix(m_reader, read.m_prefix) || !m_reader.GetU32(read.m_dwRecordId)) return scope.Fail();
  for (std::string& text : read.m_texts) {
    if (!ReadString(m_reader, text)) return scope.Fail();
  }
  if (!m_reader.GetDouble(read.m_dtBirthday) || !ReadString(m_reader, read.m_strCategories)) return scope.Fail();
  // The empty test ends the loop at once for a file that has no long texts.
  for (size_t position = 1; position <= TRANSFER_CONTACT_TEXTS && !m_longTexts.empty(); ++position) {
    const auto rest = m_longTexts.find({read.m_dwRecordId, static_cast<uint8_t>(position)});
    if (rest != m_longTexts.end()) read.Text(position) += rest->second;
  }
  record = std::move(read);
  return true;
}

bool CTransferFileReader::ReadCategory(CategoryTransferRecord& record) {
  RecordScope scope(m_reader);
  CategoryTransferRecord read;
  if (!ReadPrefix(m_reader, read.m_prefix) || !ReadString(m_reader, read.m_strCategories)) return scope.Fail();
  record = std::move(read);
  return true;
}

bool CTransferFileReader::ReadContactUpdate(ContactUpdateRecord& record) {
  RecordScope scope(m_reader);
  ContactUpdateRecord read;
  if (!ReadPrefix(m_reader, read.m_prefix) || !m_reader.GetU32(read.m_dwRecordId)) return scope.Fail();
  for (std::string* text :
       {&read.m_strFirstName, &read.m_strMiddleName, &read.m_strLastName, &read.m_strCompany, &read.m_strEmail}) {
    if (!ReadString(m_reader, *text)) return scope.Fail();
  }
  record = std::move(read);
  return true;
}

bool CTransferFileReader::ReadAlarm(AlarmTransferRecord& record) {
  RecordScope scope(m_reader);
  AlarmTransferRecord read;
  if (!ReadPrefix(m_reader, read.m_prefix) || !m_reader.GetU32(read.m_dwHandle) ||
      !m_reader.GetU32(read.m_dwItemRecord) || !ReadSystemTime(m_reader, read.m_stStart) ||
      !ReadSystemTime(m_reader, read.m_stEnd)) {
    return scope.Fail();
  }
  for (std::string* text :
       {&read.m_strApplication, &read.m_strArguments, &read.m_strDialogTitle, &read.m_strDialogText}) {
    if (!ReadString(m_reader, *text)) return scope.Fail();
  }
  record = std::move(read);
  return true;
}

bool CTransferFileReader::SkipRecord() {
  // Reads and discards one record of the header's type, and the two alarm types share one layout.
  // For any other type this fails, so CheckRecords reports record 1 as damaged unless the file has
  // no records.
  switch (m_header.m_dwType) {
    case TRANSFER_TYPE_CONTACTS: {
      ContactTransferRecord record;
      return ReadContact(record);
    }
    case TRANSFER_TYPE_CATEGORIES: {
      CategoryTransferRecord record;
      return ReadCategory(record);
    }
    case TRANSFER_TYPE_CONTACT_UPDATE: {
      ContactUpdateRecord record;
      return ReadContactUpdate(record);
    }
    case TRANSFER_TYPE_ALARMS:
    case TRANSFER_TYPE_ALARM_UPDATE: {
      AlarmTransferRecord record;
      return ReadAlarm(record);
    }
    default:
      return false;
  }
}

// Counts whole records from the first one. On the first record that does not fit, it stores that
// record's 1-based number: two records with the second cut give 1 found and 2 damaged. It rewinds
// on both paths, so reading afterwards starts at the first record.
TransferStatus CTransferFileReader::CheckRecords() {
  Rewind();
  m_nRecordsFound = 0;
  m_nDamagedRecord = 0;
  TransferStatus status = TransferStatus::Ok;
  while (!AtEnd()) {
    if (!SkipRecord()) {
      m_nDamagedRecord = m_nRecordsFound + 1;
      status = TransferStatus::DamagedRecord;
      break;
    }
    ++m_nRecordsFound;
  }
  Rewind();
  return status;
}

// The header's count is applied only once every record fits. Records needs the two to be equal.
// NotFewer needs the header to count at least as many as were found, so 3 counted with 1 found
// passes and 1 counted with 3 found fails. None ignores the count.
TransferStatus CTransferFileReader::CheckWhole(TransferCount rule) {
  const TransferStatus status = CheckRecords();
  if (status != TransferStatus::Ok) return status;
  const uint64_t counted = m_header.m_dwCount;
  switch (rule) {
    case TransferCount::Records: return counted == m_nRecordsFound ? status : TransferStatus::CountDiffers;
    case TransferCount::NotFewer: return counted >= m_nRecordsFound ? status : TransferStatus::CountDiffers;
    case TransferCount::None: break;
  }
  return status;
}

// ---- Why a file was refused -----------------------------------------------------

std::string TransferCountText(uint64_t counted, uint64_t found) {
  // Only a count of exactly 1 is singular, giving "1 record counted, 3 found" and "0 records
  // counted, 2 found"; the found part is never made singular.
  return std::to_string(counted) + (counted == 1 ? " record" : " records") + " counted, " + std::to_string(found) +
         " found";
}

// TooShort is split by the reader's length into an empty file and one cut inside its header.
// DamagedRecord with number 0 is the block's failure from Open; otherwise the number comes from
// CheckRecords. Ok gives the empty string.
std::string TransferRefusalText(TransferStatus status, const CTransferFileReader& reader) {
  switch (status) {
    case TransferStatus::Ok: return std::string();
    case TransferStatus::TooShort:
      return reader.Length() == 0 ? "the file is empty" : "the file ends inside its header";
    case TransferStatus::BadMagic: return "the file is no transfer file";
    case TransferStatus::BadType: return "the file holds another kind of records";
    case TransferStatus::BadOffset: return "its first record lies outside the file";
    case TransferStatus::DamagedRecord:
      if (reader.DamagedRecordNumber() == 0) return "its block of long texts runs past its first record";
      return "record " + std::to_string(reader.DamagedRecordNumber()) + " runs past the end of the file";
    case TransferStatus::CountDiffers: return TransferCountText(reader.Header().m_dwCount, reader.RecordsFound());
  }
  return std::string();
}

std::string TransferFileFault(const TransferFileFacts& file, std::string_view why) {
  // The handheld path, then ": ", then the reason.
  return std::string(file.m_pszHandheldPath) + ": " + std::string(why);
}

std::string InvalidTransferFileLine(const TransferFileFacts& file, std::string_view why) {
  return "Error: Invalid file: " + TransferFileFault(file, why);
}

// ---- Category lists --------------------------------------------------------------

std::string JoinCategoryList(const std::vector<std::string>& names) { return JoinNames(names); }
// Both widths share one template, so 8-bit and UTF-16 lists are quoted and split alike.
std::u16string JoinCategoryList(const std::vector<std::u16string>& names) { return JoinNames(names); }
std::vector<std::string> SplitCategoryList(std::string_view list) { return SplitNames(list); }
std::vector<std::u16string> SplitCategoryList(std::u16string_view list) { return SplitNames(list); }

// ---- The alarms kept after they fired -------------------------------------------

std::vector<uint8_t> WriteKeptAlarmList(const KeptAlarmList& list) {
  // The layout is the application's UTF-16 units, a zero unit, a u32 count and then the handles.
  // An application named by four units with two handles gives 8 + 2 + 4 + 8 = 22 bytes.
  platform::ByteWriter writer;
  writer.PutUnits(list.m_strApplication).PutU16(0).PutU32(static_cast<uint32_t>(list.m_handles.size()));
  for (const uint32_t handle : list.m_handles) writer.PutU32(handle);
  return writer.Bytes();
}

// The output is assigned only after every check passes, so a failed read leaves `list` untouched.
// It fails when there is no zero unit, when the application is empty, when the count is cut, or
// when the count needs more bytes than remain.
bool ReadKeptAlarmList(std::span<const uint8_t> input, KeptAlarmList& list) {
  platform::ByteReader reader(input);
  std::u16string application;
  uint16_t unit = 0;
  while (true) {
    if (!reader.GetU16(unit)) return false;  // no terminating zero
    if (unit == 0) break;
    application += static_cast<char16_t>(unit);
  }
  uint32_t count = 0;
  // The bound of remaining/4 makes every GetU32 below succeed, which is why their results go
  // unchecked, and it keeps a large count from sizing the vector beyond the input. Bytes after the
  // last handle are ignored.
  if (application.empty() || !reader.GetU32(count) || count > reader.Remaining() / 4) return false;
  std::vector<uint32_t> handles(count);
  for (uint32_t& handle : handles) reader.GetU32(handle);
  list.m_strApplication = std::move(application);
  list.m_handles = std::move(handles);
  return true;
}
