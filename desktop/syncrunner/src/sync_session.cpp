/*
 * A session is deep-copied: the plain values by base-class assignment, then each list rebuilt from
 * fresh copies of its entries. The worker count is clamped, and the status text lives in a fixed
 * buffer that is read and written with bounds.
 */
#include "syncrunner/sync_session.h"

#include <cstring>

#include "platform/text.h"

namespace {

// Replaces the destination list's entries with copies of the source's.
template <class T, class MakeCopy>
void copyList(SessionList<T>& destination, const SessionList<T>& source, MakeCopy makeCopy) {
  destination.clear();
  for (const std::unique_ptr<T>& entry : source) {
    // Null entries in the source are skipped, so the copy holds only real entries.
    if (entry) destination.push_back(makeCopy(*entry));
  }
}

}  // namespace

SyncSession::SyncSession(const SyncSession* source) {
  if (source != nullptr) Copy(*source);
}

SyncSession::~SyncSession() {
  m_hWnd = 0;
  m_pfnLog = nullptr;
  m_pfnMessage = nullptr;
  // The lists, the log files and the passwords go with their members.
}

void SyncSession::Copy(const SyncSession& source) {
  if (&source == this) return;
  // Only the SyncSessionValues part is assigned here, and the owned lists below are rebuilt
  // instead of shared.
  static_cast<SyncSessionValues&>(*this) = source;

  copyList(m_addressBookMap, source.m_addressBookMap,
           [](const AddressBookPair& pair) { return std::make_unique<AddressBookPair>(&pair); });
  copyList(m_addressMap, source.m_addressMap,
           [](const AddressMapEntry& entry) { return std::make_unique<AddressMapEntry>(entry); });
  copyList(m_fieldMap, source.m_fieldMap,
           [](const FieldMapEntry& entry) { return std::make_unique<FieldMapEntry>(&entry); });
  copyList(m_folderList, source.m_folderList,
           [](const FolderEntry& entry) { return std::make_unique<FolderEntry>(entry); });

  m_attachmentList.clear();
  for (const std::string& name : source.m_attachmentList) {
    // Empty attachment names are dropped.
    if (!name.empty()) m_attachmentList.push_back(name);
  }
  m_multiUserList = source.m_multiUserList;
}

void SyncSession::ClampWorkerCount() {
  // The clamp keeps the count within 1..10: 0 becomes 1 and 25 becomes 10.
  if (m_nWorkerCount == 0) m_nWorkerCount = 1;
  if (m_nWorkerCount > 10) m_nWorkerCount = 10;
}

std::string SyncSession::GetStatusText() const {
  return std::string(m_szStatusText, strnlen(m_szStatusText, SYNC_STATUS_TEXT_SIZE - 1));
}

void SyncSession::SetStatusText(const std::string& text) {
  // The text is cut to the buffer size minus one without splitting a UTF-8 character, then stored
  // over a zeroed buffer.
  const size_t length = platform::Utf8PrefixLength(text, SYNC_STATUS_TEXT_SIZE - 1);
  std::memset(m_szStatusText, 0, sizeof m_szStatusText);
  std::memcpy(m_szStatusText, text.data(), length);
}
