#include "syncengine/contact_record.h"

#include <algorithm>

#include "platform/text.h"
#include "groupware/gw_address_book.h"
#include "syncrunner/session_lists.h"

namespace {

bool IsEntryOwnName(const std::string& name) { return platform::EqualsNoCase(name, "Display Name"); }

bool IsEntryOwnAddress(const std::string& name) {
  return platform::EqualsNoCase(name, "E-Mail Address") || platform::EqualsNoCase(name, "Email Address") ||
         platform::EqualsNoCase(name, "Internet Address");
}

const std::string kNoName;

}  // namespace

// ---- CContactRecord --------------------------------------------------------

void CContactRecord::FromTransfer(const ContactTransferRecord& record) {
  m_nKind = record.m_prefix.m_nKind;
  m_nSendFlag = record.m_prefix.m_nSendFlag;
  m_nReserved = record.m_prefix.m_nReserved;
  m_dwRecordId = record.m_dwRecordId;
  m_texts = record.m_texts;
  m_dtBirthday = record.m_dtBirthday;
  m_strCategories = record.m_strCategories;
}

ContactTransferRecord CContactRecord::ToTransfer() const {
  ContactTransferRecord record;
  record.m_prefix = {m_nKind, m_nSendFlag, m_nReserved, 0};
  record.m_dwRecordId = m_dwRecordId;
  record.m_texts = m_texts;
  record.m_dtBirthday = m_dtBirthday;
  record.m_strCategories = m_strCategories;
  return record;
}

// ---- CContactNode ----------------------------------------------------------

CContactNode::CContactNode(uint32_t side) : m_nSide(side) {}

CContactNode::~CContactNode() = default;

std::string CContactNode::DisplayName() const { return m_pEntry ? m_pEntry->GetDisplayName() : std::string(); }

bool CContactRecord::IsBlank() const {
  for (const std::string& text : m_texts) {
    if (!text.empty() && text != "<EMPTY>") return false;
  }
  return true;
}

std::string CContactRecord::Value(size_t position) const {
  const std::string& text = Text(position);
  return text == "<EMPTY>" ? std::string() : text;
}

std::string CContactNode::RecordText(size_t position) const {
  if (!m_pRecord || position < 1 || position > TRANSFER_CONTACT_TEXTS) return std::string();
  return m_pRecord->Value(position);
}

// ---- Entry fields by name --------------------------------------------------

std::string GetEntryFieldText(CGWAddressBookEntry& entry, const std::string& name) {
  if (IsEntryOwnName(name)) return entry.GetDisplayName();
  if (IsEntryOwnAddress(name)) return entry.GetEmailAddress();
  return entry.GetFieldText(name);
}

int SetEntryFieldText(CGWAddressBookEntry& entry, const std::string& name, const std::string& text) {
  if (IsEntryOwnName(name)) return entry.SetName(text);
  if (IsEntryOwnAddress(name)) return entry.SetAddress(text);
  return entry.SetFieldText(name, text);
}

bool IsMultiLinePosition(size_t position) {
  // The notes and the three street addresses hold several lines.
  return position == TRANSFER_POS_NOTES || position == 12 || position == 27 || position == 32;
}

size_t CleanContactText(size_t position, std::string& text) {
  const bool multiLine = IsMultiLinePosition(position);
  // Malformed UTF-8 reads as U+FFFD, which counts as a change.
  const std::u16string wide = platform::Utf8ToUtf16(text);
  std::u16string kept;
  kept.reserve(wide.size());
  for (const char16_t c : wide) {
    const bool lineBreakOrTab = c == u'\t' || c == u'\r' || c == u'\n';
    const bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
    if (control && !(multiLine && lineBreakOrTab)) continue;
    kept.push_back(c);
  }
  const size_t dropped = wide.size() - kept.size();
  std::string cleaned = platform::Utf16ToUtf8(kept);
  if (cleaned == text) return 0;
  text = std::move(cleaned);
  return dropped == 0 ? 1 : dropped;
}

std::string TrimTrailingLineBreaks(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
  return text.substr(0, end);
}

std::string DeviceImageOf(size_t position, std::string text) {
  CleanContactText(position, text);
  text.resize(platform::Utf8PrefixLength(text, TRANSFER_STRING_MAX));
  return text;
}

std::array<std::string, 2> DeviceImagesOf(size_t position, const std::string& text) {
  std::string cutThenCleaned = text.substr(0, platform::Utf8PrefixLength(text, TRANSFER_STRING_MAX));
  CleanContactText(position, cutThenCleaned);
  return {DeviceImageOf(position, text), std::move(cutThenCleaned)};
}

std::optional<CutTextEdit> KeepCutTail(size_t position, const std::string& entryText, const std::string& deviceText) {
  std::string entry = entryText;
  CleanContactText(position, entry);
  // What the engine gave the handheld: the entry's text cut on a whole
  // character (DeviceImageOf).
  const size_t cut = platform::Utf8PrefixLength(entry, TRANSFER_STRING_MAX);
  if (cut >= entry.size()) return std::nullopt;
  const bool notes = position == CONTACT_POS_NOTES;
  if ((notes ? TrimTrailingLineBreaks(deviceText) : deviceText).empty()) return std::nullopt;
  // The handheld's edit is what turned the image into its text; the part
  // after the image, which the handheld never had, follows it unchanged.
  // So the new text is the handheld's, then that part: what was typed at
  // the cut stays before it, a deletion at the end stays deleted.
  size_t from = cut;
  if (notes) {
    // An added contact's notes lose one line break at their end on the way
    // (WriteDeviceContactsFile): one that ended the image stays before the
    // part the handheld never had.
    const auto endsWith = [](const std::string& text, size_t end, const std::string& tail) {
      return end >= tail.size() && text.compare(end - tail.size(), tail.size(), tail) == 0;
    };
    for (const std::string lineBreak : {"\r\n", "\n"}) {
      if (!endsWith(entry, cut, lineBreak)) continue;
      if (!endsWith(deviceText, deviceText.size(), lineBreak)) from = cut - lineBreak.size();
      break;
    }
  }
  CutTextEdit edit;
  edit.m_strText = deviceText + entry.substr(from);
  edit.m_nTailBytes = entry.size() - from;
  return edit;
}

bool MayHaveBeenCut(const std::string& deviceText) {
  constexpr size_t kLongestCharacter = 4;
  return deviceText.size() + kLongestCharacter > TRANSFER_STRING_MAX;
}

// ---- CContactFieldMap ------------------------------------------------------

void CContactFieldMap::Set(const std::vector<const FieldMapEntry*>& entries) {
  m_targets.clear();
  // A field map names the handheld fields 1 to CONTACT_MAPPED_FIELDS; an
  // entry past them maps nothing (the console's list never has one).
  for (const FieldMapEntry* entry : entries) {
    if (m_targets.size() == CONTACT_MAPPED_FIELDS) break;
    m_targets.push_back(entry != nullptr && entry->m_bMapped ? entry->m_strTargetField : std::string());
  }
}

const std::string& CContactFieldMap::Target(size_t i) const { return IsMapped(i) ? m_targets[i - 1] : kNoName; }

std::string CContactFieldMap::FormatDisplayName(const std::string& first, const std::string& last) const {
  const std::string separator = !first.empty() && !last.empty() ? (m_nDisplayFormat == 1 ? ", " : " ") : "";
  return m_nDisplayFormat == 1 ? last + separator + first : first + separator + last;
}

std::string CContactFieldMap::GetMappedFieldText(CGWAddressBookEntry& entry, size_t i) const {
  if (!IsMapped(i)) return std::string();
  // Position 11 is written as the entry's own address, so it is read there.
  if (i == TRANSFER_POS_EMAIL) return entry.GetEmailAddress();
  return GetEntryFieldText(entry, m_targets[i - 1]);
}

int CContactFieldMap::SetMappedFieldText(CGWAddressBookEntry& entry, const std::string& text, size_t i) const {
  if (m_targets.empty() || !IsMapped(i)) return -1;
  if (i == TRANSFER_POS_EMAIL) return entry.SetAddress(text);
  if (i == 7 && entry.GetObjectType() == ENTRY_ORGANISATION) return SetEntryFieldText(entry, m_names.m_strPhone, text);
  return SetEntryFieldText(entry, m_targets[i - 1], text);
}

int CContactFieldMap::SetGroupwareValue(CGWAddressBookEntry& entry, const std::string& text, size_t i) const {
  const int type = entry.GetObjectType();
  if ((type == ENTRY_RESOURCE && i == 6) || (type == ENTRY_ORGANISATION && i == 1)) return entry.SetName(text);
  return SetMappedFieldText(entry, text, i);
}

std::string CContactFieldMap::GroupwareValue(CGWAddressBookEntry& entry, size_t i, bool& compared) const {
  compared = false;
  switch (entry.GetObjectType()) {
    case ENTRY_RESOURCE:
      if (i == 6) {
        compared = true;
        return entry.GetDisplayName();
      }
      if (i != 7 && (i < 12 || i > 16) && i != 20 && i != 22 && i != 24) return std::string();
      break;
    case ENTRY_ORGANISATION:
      if (i == 1) {
        compared = true;
        return entry.GetDisplayName();
      }
      if (i != 7 && i != 11 && i != 22) return std::string();
      break;
    default:
      if (i == 1 && IsMapped(1)) {
        // As ReadFromGroupware reads it: the display name stands in for a
        // person without last and first name.
        compared = true;
        const std::string text = GetMappedFieldText(entry, 1);
        return text.empty() && GetMappedFieldText(entry, 2).empty() ? entry.GetDisplayName() : text;
      }
      break;
  }
  if (!IsMapped(i)) return std::string();
  compared = true;
  return GetMappedFieldText(entry, i);
}

void CContactFieldMap::ReadFromGroupware(CContactRecord& record, CGWAddressBookEntry& entry) const {
  entry.Refresh();
  entry.ReadName();
  entry.ReadEmailAddress();
  // A position that the map does not map keeps the record's value.
  auto take = [&](size_t i) {
    if (IsMapped(i)) record.Text(i) = GetMappedFieldText(entry, i);
  };
  switch (entry.GetObjectType()) {
    case ENTRY_RESOURCE:
      record.Text(6) = entry.GetDisplayName();
      record.Text(7) = entry.GetFieldText(m_names.m_strPhone);
      break;
    case ENTRY_ORGANISATION:
      record.Text(1) = entry.GetDisplayName();
      take(7);
      break;
    default:
      take(1);
      take(2);
      if (record.Text(1).empty() && record.Text(2).empty()) record.Text(1) = entry.GetDisplayName();
      take(6);
      take(7);
      break;
  }
  for (size_t i = 3; i <= Count(); ++i) {
    if (i == 6 || i == 7) continue;
    take(i);
  }
  record.m_strAddressBook = entry.GetAddressBookName();
  record.m_pEntry = &entry;
}

void CContactFieldMap::WriteToGroupware(const CContactRecord& record, CGWAddressBookEntry& entry) const {
  const int type = entry.GetObjectType();
  if (type == ENTRY_RESOURCE) {
    entry.SetName(record.Text(6));
    SetMappedFieldText(entry, record.Text(6), 6);
  } else if (type == ENTRY_ORGANISATION) {
    entry.SetName(record.Text(1));
  } else {
    entry.SetName(FormatDisplayName(record.Text(2), record.Text(1)));
    for (size_t i = 1; i <= 6; ++i) SetMappedFieldText(entry, record.Text(i), i);
  }
  // Positions 7 to 10 and 20 are written when the record has a text there,
  // and emptied when the entry has one the record does not (the person
  // emptied it on the handheld): a field that is compared but never emptied
  // would differ at every docking. An empty text is not written where the
  // entry has none either.
  auto holds = [&](size_t i) {
    if (!GetMappedFieldText(entry, i).empty()) return true;
    return i == 7 && type == ENTRY_ORGANISATION && !entry.GetFieldText(m_names.m_strPhone).empty();
  };
  if (!record.Text(7).empty() || holds(7)) {
    SetMappedFieldText(entry, record.Text(7), 7);
    if (record.Text(1).empty() && record.Text(2).empty() && !record.Text(6).empty()) {
      entry.SetFieldText(m_names.m_strPhone, record.Text(7));
    }
  }
  for (size_t i = 8; i <= 10; ++i) {
    if (!record.Text(i).empty() || holds(i)) SetMappedFieldText(entry, record.Text(i), i);
  }
  SetMappedFieldText(entry, record.Text(11), 11);
  for (size_t i = 12; i <= Count(); ++i) {
    if (i == 20 && record.Text(i).empty() && !holds(i)) continue;
    SetMappedFieldText(entry, record.Text(i), i);
  }
}
