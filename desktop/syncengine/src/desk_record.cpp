// Whether the desktop's own side went back since the last docking
// (desk_anchor.h): the desk anchor read from its three places at the run's
// start and judged once, the deletions the run carries noted, and the anchor
// moved on at the run's end.

#include <algorithm>

#include "address_book_support.h"
#include "deskfoundation/device_files.h"
#include "deskfoundation/text_utils.h"
#include "groupware/gw_account.h"
#include "groupware/gw_contents_table.h"
#include "groupware/gw_folder.h"
#include "groupware/gw_message.h"
#include "groupware/gw_query.h"
#include "groupware/gw_session.h"
#include "platform/memfile.h"
#include "platform/text.h"
#include "syncengine/contact_store_record.h"
#include "syncengine/record_lines.h"
#include "syncengine/fault_points.h"
#include "syncengine/sync_engine_app.h"
#include "syncrunner/sync_session.h"

namespace {

constexpr char kDeskRecordName[] = "ZVDesk.lst";
// The folder of the handheld's contacts store (contacts.db): its root.
constexpr char kContactsStoreFolder[] = "\\";
constexpr char kContactsRecordName[] = "ZVContacts.lst";
// The class of pdaclient's note of the desk anchor: one of the system's own
// note classes, which no search brings to a handheld.
constexpr char kDeskNoteClass[] = "GW.MESSAGE.NOTE.ZELVO.DESK";
constexpr char kDeskNoteMarker[] = "ZELVO.DESK";
// The most the handheld's copy may hold (the deletions of 32 dockings).
constexpr size_t kDeskRecordBytes = 4u << 20;

std::string DeskNoteSubject(const std::string& deviceId) {
  return "Zelvo Kestrovane: the desktop's anchor of the handheld " + platform::ToUpperText(deviceId);
}

std::string ReadDesktopText(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (path.empty() || abook::LoadWholeFile(path, bytes) != abook::LoadStatus::Ok) return std::string();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::string CSyncEngineApp::DeskRecordDevicePath(bool besideContacts) const {
  if (besideContacts) return std::string(kContactsStoreFolder) + kDeskRecordName;
  const std::string folder = m_strDeviceMailboxDirectory.empty()
                                 ? std::string(DEFAULT_MAILBOX_FOLDER) + "\\" + MAILBOX_SUBFOLDER
                                 : m_strDeviceMailboxDirectory;
  return AddBackslash(folder) + kDeskRecordName;
}

DeskAnchor CSyncEngineApp::NextDeskAnchor() const {
  if (!m_bDeskJudged) return DeskAnchor();
  return DeskAnchor{m_deskVerdict.m_dwNext, m_qwDeskNonce};
}

void CSyncEngineApp::NoteDeskDeletion(const std::string& itemId, uint32_t created) {
  if (m_bDeskJudged) m_deskRecord.NoteDeletion(m_deskVerdict.m_dwNext, created, itemId);
}

bool CSyncEngineApp::readDeskNote(const std::string& deviceId, std::string& noteId, DeskAnchor& anchor) {
  anchor = DeskAnchor();
  CGWAccount* const account = m_pGWSession ? m_pGWSession->GetCurrentAccount() : nullptr;
  if (account == nullptr) return false;
  if (account->GetAllMessages() == nullptr) account->CreateAllMessages();
  const std::string subject = DeskNoteSubject(deviceId);
  // The note is this handheld's, of the system's own class, and says an
  // anchor: an id that names another item since (a copy put back hands ids
  // out again) is no note.
  const auto noteOf = [&](const std::string& id) -> std::optional<DeskAnchor> {
    CGWMessage note;
    if (id.empty() || !account->GetMessageById(id, &note) || note.ReadId() != id) return std::nullopt;
    if (note.ReadClassName().find(kDeskNoteMarker) == std::string::npos || !note.GetText45() ||
        note.GetSubject() != subject || !note.GetText5()) {
      return std::nullopt;
    }
    return ParseDeskAnchor(note.GetMessageText()).value_or(DeskAnchor());
  };
  if (const std::optional<DeskAnchor> held = noteOf(noteId)) {
    anchor = *held;
    return true;
  }
  // Not where the record says (the record names none, or its id names
  // another item now): looked for among the account's items, the newest
  // of several taken.
  noteId.clear();
  CGWAllMessages* const all = account->GetAllMessages();
  CGWContentsTable table;
  int id = 0, cls = 0;
  if (all == nullptr || !all->GetContentsTable(&table) || (id = table.AddColumn("Id")) == 0 ||
      (cls = table.AddColumn("Class Name")) == 0 || !table.Read()) {
    return false;
  }
  for (int row = 1; row <= table.GetRowCount(); ++row) {
    if (platform::ToUpperText(table.GetText(row, cls)).find(kDeskNoteMarker) == std::string::npos) continue;
    const std::string found = table.GetText(row, id);
    const std::optional<DeskAnchor> held = noteOf(found);
    if (held && (noteId.empty() || OrderOf(*held, anchor) == AnchorOrder::Newer)) {
      noteId = found;
      anchor = *held;
    }
  }
  return true;
}

bool CSyncEngineApp::writeDeskNote(const std::string& deviceId, const DeskAnchor& anchor) {
  CGWAccount* const account = m_pGWSession ? m_pGWSession->GetCurrentAccount() : nullptr;
  CGWSession* const session = m_pGWSession.get();
  if (account == nullptr || session == nullptr) return false;
  const std::string text = DeskAnchorText(anchor);
  CGWMessage note;
  if (!m_strDeskNoteId.empty() && account->GetMessageById(m_strDeskNoteId, &note) && note.ReadId() == m_strDeskNoteId) {
    return note.SetText5(text) != 0;
  }
  // A hidden note of the system's own class, in the account's top folder.
  CGWFolder* const folder = account->GetRootFolder();
  CGWMessage made;
  if (folder == nullptr ||
      !made.CreateInFolder(session, "Zelvo Kestrovane", folder, kDeskNoteClass, 1, 2, 3) ||
      !made.SetSubject(DeskNoteSubject(deviceId)) || !made.SetText5(text)) {
    return false;
  }
  m_strDeskNoteId = made.GetId();
  return !m_strDeskNoteId.empty();
}

void CSyncEngineApp::JudgeDeskAtStart() {
  m_bDeskJudged = false;
  m_deskVerdict = DeskVerdict();
  m_nDeskMoved = 0;
  m_strDeskNoteId.clear();
  const std::string deviceId = DeviceId();
  const std::string folder = UserFolderPath();
  if (deviceId.empty() || folder.empty()) return;
  m_strDeskRecordText = ReadDesktopText(AddBackslash(folder) + kDeskRecordName);
  m_deskOwnRecord = ParseDeskRecord(m_strDeskRecordText, deviceId);
  // The handheld's copy beside its mailbox database, or beside its
  // contacts store where it has no mailbox folder (a handheld that took up
  // the mail part since keeps an older one there): the newer.
  m_deskDeviceRecord = DeskRecord();
  for (const bool besideContacts : {false, true}) {
    const std::string path = DeskRecordDevicePath(besideContacts);
    if (path.empty() || !DeviceFileExists(path)) continue;
    platform::CMemFile memory;
    if (!ReadDeviceFile(path, &memory, 0, static_cast<platform::DWORD>(kDeskRecordBytes + 1), platform::FALSE) ||
        memory.GetLength() > kDeskRecordBytes) {
      continue;
    }
    const DeskRecord copy = ParseDeskRecord(
        std::string(reinterpret_cast<const char*>(memory.Data()), static_cast<size_t>(memory.GetLength())), deviceId);
    if (!m_deskDeviceRecord.m_anchor.Known() || OrderOf(copy.m_anchor, m_deskDeviceRecord.m_anchor) == AnchorOrder::Newer) {
      m_deskDeviceRecord = copy;
    }
  }
  DeskFacts facts;
  facts.m_desk = m_deskOwnRecord.m_anchor;
  facts.m_handheld = m_deskDeviceRecord.m_anchor;
  facts.m_contacts = ParseContactStoreRecord(ReadDesktopText(AddBackslash(folder) + kContactsRecordName), deviceId).m_desk;
  // The record the run goes by: the newer of the two (the handheld's where
  // the desktop's went back or is gone).
  const AnchorOrder order = OrderOf(facts.m_desk, facts.m_handheld);
  const bool deviceNewer = facts.m_handheld.Known() && order != AnchorOrder::Same && order != AnchorOrder::Newer;
  m_deskRecord = deviceNewer ? m_deskDeviceRecord : m_deskOwnRecord;
  m_strDeskNoteId = !m_deskRecord.m_strNoteId.empty() ? m_deskRecord.m_strNoteId
                                                      : (deviceNewer ? m_deskOwnRecord : m_deskDeviceRecord).m_strNoteId;
  facts.m_bPostOfficeRead = readDeskNote(deviceId, m_strDeskNoteId, facts.m_postOffice);
  m_deskVerdict = JudgeDesk(facts);
  m_qwDeskNonce = NewRandomAnchor();
  m_bDeskJudged = true;
  // Said once, in both logs.
  const uint16_t mode = m_nLogMode;
  m_nLogMode = SYNC_LOG_BOTH;
  for (const std::string* line :
       {&m_deskVerdict.m_strPostOfficeLine, &m_deskVerdict.m_strRecordLine, &m_deskVerdict.m_strContactsLine}) {
    if (!line->empty()) LogStep(*line, 0);
  }
  m_nLogMode = mode;
}

void CSyncEngineApp::MoveDeskAnchorOn(bool wentThrough) {
  if (!m_bDeskJudged || !wentThrough) return;
  const std::string deviceId = DeviceId();
  const std::string folder = UserFolderPath();
  if (deviceId.empty() || folder.empty()) return;
  DeskRecord record = m_deskRecord;
  record.m_strDeviceId = deviceId;
  const bool moved = m_nDeskMoved > 0 || m_deskVerdict.m_bPostOfficeBack;
  if (moved) {
    // pdaclient first: an anchor the handheld or the desktop's record held
    // before pdaclient did would look like pdaclient put back from a copy.
    const DeskAnchor next = NextDeskAnchor();
    if (!writeDeskNote(deviceId, next)) {
      LogStep("Warning: pdaclient did not keep the desktop's anchor of this docking: a copy of pdaclient put back "
              "later is not told from this docking's",
              0);
      return;
    }
    ReachFaultPoint("after-desk-note");
    record.m_anchor = next;
    record.m_strNoteId = m_strDeskNoteId;
  } else if (!m_deskVerdict.m_bRecordBack && record.m_anchor == m_deskDeviceRecord.m_anchor &&
             record.m_anchor == m_deskOwnRecord.m_anchor && record.m_strNoteId == m_deskOwnRecord.m_strNoteId) {
    return;  // nothing moved, and both records hold the last docking's
  }
  // Then the desktop's record, then the handheld's copy.
  const std::string text = DeskRecordText(record, m_strDeskRecordText);
  if (!abook::SaveWholeFile(AddBackslash(folder) + kDeskRecordName, std::vector<uint8_t>(text.begin(), text.end()))) {
    LogStep("Warning: Unable to write " + AddBackslash(folder) + kDeskRecordName +
                ": the desktop's record of this docking is not kept",
            0);
    return;
  }
  m_strDeskRecordText = text;
  m_deskOwnRecord = record;
  ReachFaultPoint("after-desk-record");
  // Beside the mailbox database; a handheld without the client's mailbox
  // folder (its contacts alone) keeps it beside its contacts store.
  std::string path = DeskRecordDevicePath();
  const size_t slash = path.rfind('\\');
  if (slash == std::string::npos || !DeviceFileExists(path.substr(0, slash), platform::TRUE)) {
    path = DeskRecordDevicePath(true);
  }
  const std::string own = DeskRecordText(record, std::string());
  platform::CMemFile memory;
  if (!memory.Write(own.data(), static_cast<platform::UINT>(own.size())) || !WriteDeviceFile(&memory, path, 0, 0)) {
    LogStep("Warning: Unable to write the handheld's copy of the desktop's record of this docking (" + path + ")", 0);
    return;
  }
  m_deskDeviceRecord = record;
}
