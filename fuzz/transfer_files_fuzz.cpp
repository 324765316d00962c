// The transfer-file readers, as the engine and contactbridge read the files
// the other side wrote. The first byte chooses the file type, the rest is
// the file. A file whose records all check out must read to its end, and
// written again it must read back the same (a contacts file's long texts
// whole); the category list of a deletion
// must split, join and split to the same names.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "transferfiles/transfer_file.h"

namespace {

constexpr uint32_t kTypes[] = {TRANSFER_TYPE_CONTACTS, TRANSFER_TYPE_CATEGORIES, TRANSFER_TYPE_CONTACT_UPDATE,
                               TRANSFER_TYPE_ALARMS, TRANSFER_TYPE_ALARM_UPDATE};

bool SameTime(const platform::SYSTEMTIME& a, const platform::SYSTEMTIME& b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

bool SamePrefix(const TransferRecordPrefix& a, const TransferRecordPrefix& b) {
  return a.m_nKind == b.m_nKind && a.m_nSendFlag == b.m_nSendFlag && a.m_nReserved == b.m_nReserved &&
         a.m_dwReserved == b.m_dwReserved;
}

// Reads every record of the open file, writing each into `copy`; aborts when
// the reader stops before the end after CheckRecords passed.
void ReadAll(CTransferFileReader& reader, uint32_t type, CTransferFileWriter& copy, size_t& records) {
  while (!reader.AtEnd()) {
    bool read = false;
    switch (type) {
      case TRANSFER_TYPE_CONTACTS: {
        ContactTransferRecord r;
        if ((read = reader.ReadContact(r))) copy.WriteContact(r);
        break;
      }
      case TRANSFER_TYPE_CATEGORIES: {
        CategoryTransferRecord r;
        if ((read = reader.ReadCategory(r))) copy.WriteCategory(r);
        break;
      }
      case TRANSFER_TYPE_CONTACT_UPDATE: {
        ContactUpdateRecord r;
        if ((read = reader.ReadContactUpdate(r))) copy.WriteContactUpdate(r);
        break;
      }
      default: {
        AlarmTransferRecord r;
        if ((read = reader.ReadAlarm(r))) copy.WriteAlarm(r);
        break;
      }
    }
    if (!read) std::abort();
    ++records;
  }
}

// The copy holds the same records as the original.
void Compare(CTransferFileReader& original, CTransferFileReader& copy, uint32_t type) {
  while (!original.AtEnd()) {
    switch (type) {
      case TRANSFER_TYPE_CONTACTS: {
        ContactTransferRecord a, b;
        if (!original.ReadContact(a) || !copy.ReadContact(b)) std::abort();
        if (!SamePrefix(a.m_prefix, b.m_prefix) || a.m_dwRecordId != b.m_dwRecordId || a.m_texts != b.m_texts ||
            std::memcmp(&a.m_dtBirthday, &b.m_dtBirthday, 8) != 0 || a.m_strCategories != b.m_strCategories)
          std::abort();
        break;
      }
      case TRANSFER_TYPE_CATEGORIES: {
        CategoryTransferRecord a, b;
        if (!original.ReadCategory(a) || !copy.ReadCategory(b)) std::abort();
        if (!SamePrefix(a.m_prefix, b.m_prefix) || a.m_strCategories != b.m_strCategories) std::abort();
        break;
      }
      case TRANSFER_TYPE_CONTACT_UPDATE: {
        ContactUpdateRecord a, b;
        if (!original.ReadContactUpdate(a) || !copy.ReadContactUpdate(b)) std::abort();
        if (!SamePrefix(a.m_prefix, b.m_prefix) || a.m_dwRecordId != b.m_dwRecordId ||
            a.m_strFirstName != b.m_strFirstName || a.m_strMiddleName != b.m_strMiddleName ||
            a.m_strLastName != b.m_strLastName || a.m_strCompany != b.m_strCompany || a.m_strEmail != b.m_strEmail)
          std::abort();
        break;
      }
      default: {
        AlarmTransferRecord a, b;
        if (!original.ReadAlarm(a) || !copy.ReadAlarm(b)) std::abort();
        if (!SamePrefix(a.m_prefix, b.m_prefix) || a.m_dwHandle != b.m_dwHandle ||
            a.m_dwItemRecord != b.m_dwItemRecord || !SameTime(a.m_stStart, b.m_stStart) ||
            !SameTime(a.m_stEnd, b.m_stEnd) || a.m_strApplication != b.m_strApplication ||
            a.m_strArguments != b.m_strArguments || a.m_strDialogTitle != b.m_strDialogTitle ||
            a.m_strDialogText != b.m_strDialogText)
          std::abort();
        break;
      }
    }
  }
  if (!copy.AtEnd()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t type = kTypes[data[0] % std::size(kTypes)];
  const std::span<const uint8_t> file(data + 1, size - 1);

  CTransferFileReader reader(file);
  if (reader.Open(type) == TransferStatus::Ok && reader.CheckRecords() == TransferStatus::Ok) {
    CTransferFileWriter copy(type, reader.Header().m_dwCount, reader.Header().m_dtCreated,
                             reader.Header().m_qwStoreGeneration);
    if (reader.CarriesWholeTexts()) copy.CarryWholeTexts();
    size_t records = 0;
    ReadAll(reader, type, copy, records);
    CTransferFileReader again(copy.Bytes());
    if (again.Open(type) != TransferStatus::Ok || again.CheckRecords() != TransferStatus::Ok) std::abort();
    if (again.Header().m_dwCount != reader.Header().m_dwCount) std::abort();
    if (again.Header().m_qwStoreGeneration != reader.Header().m_qwStoreGeneration) std::abort();
    if (again.CarriesWholeTexts() != reader.CarriesWholeTexts()) std::abort();
    reader.Rewind();
    Compare(reader, again, type);
  }

  const std::string_view list(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<std::string> names = SplitCategoryList(list);
  for (const std::string& name : names)
    if (name.empty()) std::abort();
  if (SplitCategoryList(JoinCategoryList(names)) != names) std::abort();
  return 0;
}
