/*
 * Builds and drives an end-to-end docking check: a template post office with two users and two
 * extra folders, a handheld with this program installed as its client, and the console's registry
 * profile. setUp prepares all of this and docks. Dock starts the sync agent as a child process,
 * watches its new log file while injecting faults (SQLite triggers, a held write lock, kills, work
 * at a hold point), then removes the faults and restores the link. Post-office edits each open a
 * short-lived PostOffice through openPo, and client actions run in this process through
 * WithClient, which switches the process to the handheld machine and back. ReadPostOffice,
 * ReadHandheld and ReadAddressBook collect the observed state of both sides.
 */
#include "docking_world.h"

#include <signal.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextEdit>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "list_rows.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/file_set_commit.h"
#include "mailboxdb/folder_list.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/primary_index.h"
#include "mailboxdb/user_store.h"
#include "pdaclient/agenda_view.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/compose_form.h"
#include "pdaclient/confirm_dialogs.h"
#include "pdaclient/main_frame.h"
#include "pdaclient/message_list_view.h"
#include "pdaclient/settings_dialogs.h"
#include "pdafoundation/language.h"
#include "platform/datetime.h"
#include "platform/gwapi.h"
#include "platform/machine.h"
#include "platform/messagebox.h"
#include "platform/notify.h"
#include "platform/pim_contacts.h"
#include "platform/registry.h"
#include "platform/path.h"
#include "platform/resource_dialog.h"
#include "platform/sqlite_database.h"
#include "platform/sqlite_statement.h"
#include "platform/testing/machines.h"
#include "platform/testing/programs.h"
#include "platform/text.h"
#include "docking_settings.h"
#include "store_check.h"
#include "syncengine/fault_points.h"
#include "template_post_office.h"

namespace fs = std::filesystem;
namespace gw = platform::gw;
using platform::COleDateTime;

namespace docking {

namespace {

// The same id goes into the handheld's client environment (setUp, CopyHandheld) and keys the
// console profile, so the two sides agree on which profile applies.
constexpr char kDeviceId[] = "5E1D0C4B-3A29-4817-9605-F4E3D2C1B0A9";
// Where makeHandheld links or copies this test program so that it serves as the handheld's
// installed client.
constexpr char kClientStandIn[] = "Program Files/Varnholt/pdaclient/docking-client";
// The client's mailbox folder on the device; User01.db (settings) and Msg01.db (records) are read
// and damaged inside it.
constexpr char kDatabaseFolder[] = "Program Files/Varnholt/pdaclient/ofuser";
constexpr char kLinkDeviceKey[] = "HKEY_LOCAL_MACHINE\\System\\Kestrovane\\Device";
constexpr char kClientEnvironment[] = "HKEY_CURRENT_USER\\Software\\Zelvo\\pdaclient\\Kestrovane\\Environment";

std::string utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }
std::u16string utf16(const std::string& text) { return platform::Utf8ToUtf16(text); }

// Jane (whose handheld it is) and Bob, and two folders of Jane's own beside
// her special folders.
bool fillOffice(gw::PostOffice& po) {
  // AddUser returns 0 on failure. The second user's id is only checked here, because setUp looks
  // up both users by login afterwards.
  const int64_t jane = po.AddUser("jdoe", "Jane Doe", "jane@example.org", "pw-jdoe");
  if (jane == 0 || po.AddUser("bsmith", "Bob Smith", "bob@example.org", "pw-bsmith") == 0) return false;
  gw::Folder root;
  // Special folder type 2 is the parent of the user's own folders here and in setUp; both new
  // folders are made with type 4.
  if (!po.FindSpecialFolder(jane, 2, root)) return false;
  return po.AddFolder(jane, root.id, "Projects", 4) > 0 && po.AddFolder(jane, root.id, "Archive", 4) > 0;
}

void pump() {
  // Several passes let events that were posted while earlier events were handled run before the
  // caller goes on.
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// What a damage leaves in a record's leading frame: its length, as a bad
// sector leaves it.
constexpr char kDamage[4] = {'\x5a', '\xa5', '\x3c', '\x7e'};

// The first-run setup's display name.
constexpr int kFirstRunName = 1035;

// The options menu's Calendar button and the calendar settings' alarm
// switches.
constexpr int kOptionsCalendarButton = 1022;
constexpr int kCalendarAlarms = 1025;
constexpr int kCalendarSecondAlarm = 1026;

// Sets the text of whichever edit type the control turns out to be. A control of any other type,
// or a missing one, is left unchanged and no error is raised.
void setFormText(platform::ResourceDialog& form, int id, const std::string& text) {
  QWidget* control = form.GetDlgItem(id);
  const QString value = QString::fromStdString(text);
  if (auto* line = qobject_cast<QLineEdit*>(control)) {
    line->setText(value);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
    plain->setPlainText(value);
  } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
    rich->setPlainText(value);
  }
}

std::string lineText(const std::string& line) {
  std::string text = line;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  // Binary mode keeps the CR of each CRLF line for lineText to strip. A missing file gives an
  // empty vector.
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(lineText(line));
  return lines;
}

bool anyLineHas(const std::vector<std::string>& lines, const std::string& text) {
  // Plain substring match on any line.
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// A handheld record of the client's database with the subject (live, not
// marked deleted; with `deleted`, one in the client's trash), with its
// store position.
std::optional<CItemRecord> findRecord(CClientApp& app, const std::string& subject, bool deleted = false) {
  // Walks the primary index in entry order and returns the first record whose subject matches and
  // whose deletion state fits. Tombstoned and unreadable entries are skipped.
  CPrimaryIndex* primary = app.GetDatabase()->GetPrimaryIndex();
  const std::u16string wanted = utf16(subject);
  for (platform::DWORD entry = 0; entry < primary->GetCount(); ++entry) {
    if (primary->IsTombstone(entry)) continue;
    CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
    if (primary->ReadItemAt(entry, &item, ITEM_IO_WHOLE) != 0 || item.m_strSubject != wanted) continue;
    // In the trash means deleted, but not deleted on the handheld itself.
    const bool inTrash = (item.m_dwStatus & ITEM_STATUS_DELETED) != 0 && (item.m_dwStatus & ITEM_STATUS_DELETED_ON_HANDHELD) == 0;
    // With deleted set, only trash items match; otherwise only items that IsDeleted reports as not
    // deleted.
    if (deleted ? inTrash : !item.IsDeleted()) return item;
  }
  return std::nullopt;
}

}  // namespace

// One status word, picked in priority order (killed, did not end, sanitizer report, success,
// failure), then the time, then up to three log lines that contain "Error". For example, 5.26 s
// with five error lines gives "reported failure in 5.3 s (e1; e2; e3; ...)".
std::string DockingResult::Summary() const {
  char took[32];
  std::snprintf(took, sizeof took, " in %.1f s", seconds);
  std::string text = std::string(killed                     ? "killed"
                                 : !agentEnded                ? "did not end"
                                 : !sanitizerReport.empty()   ? "sanitizer report"
                                 : reportedSuccess            ? "reported success"
                                                              : "reported failure") +
                     took;
  std::vector<std::string> errors;
  // The mail log is scanned before the contacts log, so its errors come first among the three
  // shown.
  for (const std::vector<std::string>* lines : {&log, &contactsLog}) {
    for (const std::string& line : *lines) {
      if (line.find("Error") != std::string::npos) errors.push_back(line);
    }
  }
  if (!errors.empty()) {
    text += " (";
    for (size_t i = 0; i < errors.size() && i < 3; ++i) text += (i ? "; " : "") + errors[i];
    if (errors.size() > 3) text += "; ...";
    text += ")";
  }
  return text;
}

// ---- Set-up -------------------------------------------------------------------------

World::World(const WorldOptions& options) : m_options(options) {
  // A failed set-up is reported through m_error, which holds setUp's own reason or, failing that,
  // this general one.
  if (!setUp() && m_error.empty()) m_error = "the world could not be made";
}

// Undocking here keeps the link started by setUp or Dock from outliving the World.
World::~World() { m_machines.Undock(); }

// The post office opened for one piece of work and closed after it: this
// process never holds two connections to the file at once (opening one
// takes the file's other connections' locks in the process with it).
std::unique_ptr<gw::PostOffice> World::openPo(std::string& error) {
  // Callers keep the returned post office for one operation only. The error is prefixed so that
  // callers can pass it on unchanged.
  auto po = gw::PostOffice::Open(m_poHost, error);
  if (!po) error = "post office: " + error;
  return po;
}

bool World::setUp() {
  if (!platform::EnsureMachineLayout(platform::Machine::Desktop)) {
    m_error = "the desktop's folders could not be made";
    return false;
  }
  std::string error;
  // fillOffice supplies the two users and the extra folders. The returned connection is closed
  // again before the handheld is made.
  std::unique_ptr<gw::PostOffice> po = InstallTemplatePostOffice("docking-check-office", &fillOffice, error);
  if (!po) {
    m_error = "post office: " + error;
    return false;
  }
  // Only the file's host path is kept; every later step reopens the file.
  m_poHost = po->HostPath();
  gw::User jane, bob;
  if (!po->FindUser("jdoe", jane) || !po->FindUser("bsmith", bob)) {
    m_error = "post office: no Jane or Bob";
    return false;
  }
  m_jane = jane.id;
  m_bob = bob.id;
  // The folders the model moves items between, by their rows (a rename
  // keeps the row).
  gw::Folder folder, root;
  // Special folder types 1, 6 and 12 fill the Mailbox, Calendar and SentItems slots. A type that
  // is not found leaves its slot absent, which the size check further down catches.
  for (const auto& [slot, type] : {std::pair{FolderSlot::Mailbox, 1}, {FolderSlot::Calendar, 6}, {FolderSlot::SentItems, 12}}) {
    if (po->FindSpecialFolder(m_jane, type, folder)) m_folders[slot] = folder.id;
  }
  if (po->FindSpecialFolder(m_jane, 2, root)) {
    if (po->FindSubfolderByName(m_jane, root.id, "Projects", folder)) m_folders[FolderSlot::Projects] = folder.id;
    if (po->FindSubfolderByName(m_jane, root.id, "Archive", folder)) m_folders[FolderSlot::Archive] = folder.id;
  }
  std::vector<FolderSetting> selected;
  if (m_options.selectedFolders) {
    for (const FolderSlot slot :
         {FolderSlot::Mailbox, FolderSlot::Calendar, FolderSlot::SentItems, FolderSlot::Projects, FolderSlot::Archive}) {
      // An absent slot gives Folder() 0, so GetFolder fails and the folder is left out of
      // selected; the size check catches that as well.
      if (po->GetFolder(Folder(slot), folder)) selected.push_back({folder.folderId, folder.name, folder.type});
    }
  }
  // Closed before the devices are made, so only one connection to the file is open at a time.
  po.reset();

  // The handheld: made, its libraries and the client installed, its device
  // id the one the console's settings use.
  m_devices[0] = m_machines.device();
  if (!makeHandheld("Jane's Pocket PC", m_error)) return false;
  if (m_options.mail) fs::create_directories(m_machines.DeviceHostPath(kDatabaseFolder));
  m_deviceId = kDeviceId;
  // kvreg writes the id into the handheld's client environment, so it matches the profile that
  // StoreSettings keys by the same id.
  if (RunTool(m_machines.Bin("kvreg"), {"--device", m_machines.device(), "add", kClientEnvironment, "/v", "Device ID",
                                       "/d", m_deviceId}) != 0) {
    m_error = "kvreg could not set the device id";
    return false;
  }
  // Five slots: Mailbox, Calendar, SentItems, Projects and Archive. The Desk slot is only added
  // later, by FileAtTheDesk.
  if (m_folders.size() != 5 || (m_options.selectedFolders && selected.size() != 5)) {
    m_error = "post office: Jane's folders are not all there";
    return false;
  }
  // Stored before the first docking, so that the first run already reads them.
  StoreSettings(m_deviceId, m_options.alarms, selected, m_options.mail);
  if (m_options.contacts) {
    po = openPo(m_error);
    if (!po) return false;
    // AddBook returns 0 on failure; the check comes after the connection is closed.
    m_book = po->AddBook(m_jane, kContactsBook);
    po.reset();
    if (m_book == 0) {
      m_error = "post office: Jane's address book could not be made";
      return false;
    }
    StoreAddressBookSettings(m_deviceId);
  }
  if (!m_machines.Dock()) {
    m_error = "devicehost serve did not dock";
    return false;
  }
  return true;
}

bool World::makeHandheld(const std::string& name, std::string& error) {
  // Three steps in order: create the device, install its libraries, install the client. The first
  // failure, or any nonzero tool status, stops here.
  if (!m_machines.CreateDevice({"--name", name, "--owner", "Jane Doe"}) ||
      RunTool(m_machines.Bin("devicehost"), {"install", m_machines.device()}) != 0 ||
      RunTool(m_machines.Bin("devicehost"), {"install-client", m_machines.device()}) != 0) {
    error = "devicehost could not make the handheld \"" + name + "\"";
    return false;
  }
  // This test program stands in as the installed client (the real one stays
  // beside it), so the client runs in this process as the handheld's program.
  const std::string standIn = m_machines.DeviceHostPath(kClientStandIn);
  std::error_code ec;
  fs::create_hard_link(platform::testing::ProgramPath(), standIn, ec);
  if (ec) fs::copy_file(platform::testing::ProgramPath(), standIn, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    error = "the client's stand-in: " + ec.message();
    return false;
  }
  return true;
}

// ---- The post office ----------------------------------------------------------------------

int64_t World::Folder(FolderSlot slot) const {
  // 0 stands for no folder; MoveItemTo and RenameFolder reject 0.
  const auto found = m_folders.find(slot);
  return found == m_folders.end() ? 0 : found->second;
}

bool World::AddItem(Entity& e, std::string& error) {
  gw::Item item;
  item.ownerId = m_jane;
  item.folderId = Folder(e.folder);
  // Indexed by the numeric ItemKind value, so the array order has to match the enum's order.
  static const char* const classes[] = {"GW.MESSAGE.MAIL", "GW.MESSAGE.APPOINTMENT", "GW.MESSAGE.TASK", "GW.MESSAGE.NOTE"};
  item.className = classes[static_cast<int>(e.kind)];
  // Box type 1 for received, 2 for sent, 3 for any other box.
  item.boxType = e.box == Box::Received ? 1 : e.box == Box::Sent ? 2 : 3;
  item.subject = e.subject;
  item.body = e.body;
  if (e.box == Box::Received) {
    item.senderName = item.fromText = "Bob Smith";
    item.senderEmail = "bob@example.org";
  } else {
    item.senderName = item.fromText = "Jane Doe";
    item.senderEmail = "jane@example.org";
  }
  item.opened = e.read;
  item.accepted = e.accepted;
  item.completed = e.completed;
  switch (e.kind) {
    case ItemKind::Appointment:
      item.startDate = e.start;
      item.endDate = e.end;
      item.place = "Room 4";
      // Dividing by 1440, the minutes in a day, turns the lead into days: a lead of 30 gives about
      // 0.0208.
      item.alarm = e.alarmLead / 1440.0;
      break;
    case ItemKind::Task:
      item.startDate = e.start;
      // OLE dates count in days, so a task ends two days after it starts.
      item.endDate = e.start + 2;
      item.taskDate = e.start;
      break;
    case ItemKind::Note:
      item.startDate = e.start;
      break;
    case ItemKind::Mail:
      break;
  }
  // The store is opened only once the item is filled, and only for the AddItem call.
  auto po = openPo(error);
  if (!po) return false;
  if (po->AddItem(item) == 0) {
    error = "post office: " + po->LastError();
    return false;
  }
  // AddItem sets itemId on the item passed in; the entity keeps it so later calls can find the
  // item again.
  e.itemId = item.itemId;
  return true;
}

bool World::actOnItem(const std::string& itemId, std::string& error,
                      const std::function<bool(gw::PostOffice& po, int64_t row)>& act) {
  auto po = openPo(error);
  gw::Item item;
  if (!po) return false;
  if (!po->FindItem(m_jane, itemId, item) || !act(*po, item.id)) {
    error = "post office: " + po->LastError();
    return false;
  }
  return true;
}

bool World::ChangeItem(const std::string& itemId, const std::string& subject, const std::string& body, std::string& error) {
  return actOnItem(itemId, error, [&](gw::PostOffice& po, int64_t row) {
    return po.SetItemField(row, gw::ItemField::Subject, subject) && po.SetItemField(row, gw::ItemField::Body, body);
  });
}

bool World::DeleteItem(const std::string& itemId, std::string& error) {
  return actOnItem(itemId, error, [](gw::PostOffice& po, int64_t row) { return po.DeleteItem(row); });
}

// Saves a draft in the sender's work-in-progress folder with a single To recipient and sends it.
// Afterwards the entity's itemId is set to m_jane's copy.
bool World::sendMail(int64_t from, int64_t to, Entity& e, std::string& error) {
  auto po = openPo(error);
  if (!po) return false;
  gw::User sender, recipient;
  gw::Folder drafts;
  if (!po->GetUser(from, sender) || !po->GetUser(to, recipient) ||
      !po->FindSpecialFolder(from, gw::FOLDER_WORK_IN_PROGRESS, drafts)) {
    error = "post office: no such user or folder";
    return false;
  }
  gw::Item draft;
  draft.ownerId = from;
  draft.folderId = drafts.id;
  draft.className = "GW.MESSAGE.MAIL";
  draft.boxType = gw::BOX_DRAFT;
  draft.subject = e.subject;
  draft.body = e.body;
  draft.senderName = draft.fromText = sender.displayName;
  draft.senderEmail = sender.email;
  gw::Recipient addressee;
  addressee.displayName = recipient.displayName;
  addressee.address = recipient.email;
  addressee.kind = gw::RECIPIENT_TO;
  gw::Item janes;
  if (po->AddItem(draft) == 0 || po->AddRecipient(draft.id, addressee) == 0 || !po->SendItem(draft.id)) {
    error = "post office: " + po->LastError();
    return false;
  }
  // Jane's copy: her sent item, or the one delivered to her (the newest of
  // her items with the subject).
  if (from == m_jane) {
    e.itemId = draft.itemId;
    return true;
  }
  // Every Mailbox item with the same subject is checked, and the last match in FolderItems order
  // wins.
  for (const int64_t id : po->FolderItems(Folder(FolderSlot::Mailbox))) {
    const gw::FieldValue subject = po->GetItemField(id, gw::ItemField::Subject);
    gw::Item item;
    if (std::holds_alternative<std::string>(subject) && std::get<std::string>(subject) == e.subject &&
        po->GetItemBasics(id, item)) {
      e.itemId = item.itemId;
    }
  }
  if (e.itemId.empty()) error = "post office: the mail did not reach Jane's Mailbox";
  return !e.itemId.empty();
}

bool World::DeliverFromBob(Entity& e, std::string& error) { return sendMail(m_bob, m_jane, e, error); }

bool World::SendFromDesk(Entity& e, std::string& error) { return sendMail(m_jane, m_bob, e, error); }

// An item that is not yet in the trash is deleted first. With emptyTrash, all of m_jane's trash is
// then emptied and the count returned in emptied; otherwise emptied stays 0.
bool World::PurgeItem(const std::string& itemId, bool emptyTrash, int& emptied, std::string& error) {
  auto po = openPo(error);
  gw::Item item;
  if (!po) return false;
  emptied = 0;
  if (!po->FindItem(m_jane, itemId, item) || (!po->IsInTrash(item.id) && !po->DeleteItem(item.id))) {
    error = "post office: " + po->LastError();
    return false;
  }
  if (!emptyTrash) return true;
  // A negative count means the emptying failed.
  emptied = po->EmptyTrash(m_jane);
  if (emptied < 0) {
    error = "post office: the trash could not be emptied: " + po->LastError();
    return false;
  }
  return true;
}

namespace {

// One statement on the post office's file, as the groupware's own server
// runs what its clients ask (the store's interface has no move or rename).
bool runOnStore(const std::string& path, const std::function<bool(platform::sqlite::Database&)>& work, std::string& error) {
  // Create::No makes a wrong path fail instead of creating an empty database. When work returns
  // false, the database's own message is reported.
  platform::sqlite::OpenError openError;
  auto db = platform::sqlite::Database::Open(path, platform::sqlite::Create::No, openError);
  if (!db) {
    error = "the post office's file cannot be opened";
    return false;
  }
  if (!work(*db)) {
    error = "the post office refused: " + db->message();
    return false;
  }
  return true;
}

}  // namespace

bool World::UndeleteItem(const std::string& itemId, std::string& error) {
  return actOnItem(itemId, error, [](gw::PostOffice& po, int64_t row) { return po.UndeleteItem(row); });
}

bool World::MoveItem(const std::string& itemId, FolderSlot to, std::string& error) {
  // An absent slot gives 0, which MoveItemTo rejects.
  return MoveItemTo(itemId, Folder(to), error);
}

bool World::FileAtTheDesk(const std::string& itemId, std::string& error) {
  // The Desk folder is made on first use under the type-2 root and its row id remembered, so later
  // calls reuse it.
  if (m_folders.count(FolderSlot::Desk) == 0) {
    auto po = openPo(error);
    if (!po) return false;
    gw::Folder root;
    const int64_t made = po->FindSpecialFolder(m_jane, 2, root) ? po->AddFolder(m_jane, root.id, "Kept at the desk", 4) : 0;
    if (made <= 0) {
      error = "post office: no folder \"Kept at the desk\": " + po->LastError();
      return false;
    }
    m_folders[FolderSlot::Desk] = made;
  }
  return MoveItemTo(itemId, m_folders[FolderSlot::Desk], error);
}

bool World::MoveItemTo(const std::string& itemId, int64_t folder, std::string& error) {
  auto po = openPo(error);
  if (!po) return false;
  gw::Item item;
  // folder 0 stands for an unknown slot.
  if (!po->FindItem(m_jane, itemId, item) || folder == 0) {
    error = "post office: no such item or folder";
    return false;
  }
  // As pdaclient files it: a move is a change of the item, dated now.
  if (!po->MoveItem(item.id, folder)) {
    error = "post office: " + po->LastError();
    return false;
  }
  return true;
}

bool World::RenameFolder(FolderSlot slot, const std::string& name, std::string& error) {
  const int64_t folder = Folder(slot);
  if (folder == 0) {
    error = "post office: no such folder";
    return false;
  }
  // The rename goes straight into the file by row id. The row keeps its id, so m_folders stays
  // valid.
  return runOnStore(m_poHost, [&](platform::sqlite::Database& db) {
    platform::sqlite::Statements statements(db);
    auto rename = statements.prepareOnce("UPDATE folders SET name = ? WHERE id = ?");
    return rename.bind(1, std::string_view(name)).bind(2, folder).step() == SQLITE_DONE;
  }, error);
}

// ---- Dockings -----------------------------------------------------------------------------

std::vector<std::string> World::logFiles(const char* folder, const char* prefix) const {
  // Lists files in the device's log folder C:\Kv\<device id>\<folder> whose names begin with
  // prefix, sorted by name. A path that cannot be mapped or does not exist gives an empty list.
  std::string host;
  std::vector<std::string> names;
  if (!platform::ToHostPath("C:\\Kv\\" + m_deviceId + "\\" + folder, host) || !fs::exists(host)) return names;
  for (const auto& entry : fs::directory_iterator(host)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) names.push_back(entry.path().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Another program's write transaction on the post office, held for a time:
// every writer waits for it.
class StoreLock {
 public:
  // The transaction runs on a thread of its own, so Dock's loop can keep watching while writers
  // wait. BEGIN EXCLUSIVE takes the write lock at once rather than at the first write.
  StoreLock(const std::string& path, int ms) {
    m_thread = std::thread([this, path, ms] {
      platform::sqlite::OpenError error;
      auto db = platform::sqlite::Database::Open(path, platform::sqlite::Create::No, error);
      if (!db || db->exec("BEGIN EXCLUSIVE") != SQLITE_OK) {
        m_held = -1;
        return;
      }
      m_held = 1;
      // Sleeping in 10 ms steps lets the destructor's stop request end the hold within about 10
      // ms.
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      while (!m_stop && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // Rolled back because nothing was written; ending the transaction releases the lock.
      db->exec("ROLLBACK");
    });
  }
  ~StoreLock() {
    // Stop is set before join, so destroying the lock early ends the hold instead of waiting out
    // all of ms.
    m_stop = true;
    m_thread.join();
  }

 private:
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  // 1 once the exclusive transaction is held, -1 when the file would not open or lock, 0 before
  // either.
  std::atomic<int> m_held{0};
};

// Triggers that make the post office refuse changes of items as a disk that
// fills up refuses them: the first `allowed` changes of the run go through
// (a refused one takes its count back with it), every later one fails.
std::vector<std::string> refuseWrites(int allowed) {
  // A one-row counter and three BEFORE triggers on items, one per statement kind. Each trigger
  // raises the counter, then aborts once it is above allowed. With allowed 2, changes one and two
  // pass. The third raises 'database or disk is full', and the abort rolls its increment back, so
  // n stays 2 and every later change fails as well.
  std::vector<std::string> sql = {"CREATE TABLE kvcheck_writes(n INTEGER NOT NULL)",
                                  "INSERT INTO kvcheck_writes VALUES(0)"};
  for (const char* what : {"UPDATE", "INSERT", "DELETE"}) {
    sql.push_back(std::string("CREATE TRIGGER kvcheck_refuse_") + what + " BEFORE " + what +
                  " ON items BEGIN UPDATE kvcheck_writes SET n = n + 1; SELECT RAISE(ABORT, 'database or disk is full') "
                  "WHERE (SELECT n FROM kvcheck_writes) > " + std::to_string(allowed) + "; END");
  }
  return sql;
}
// Undoes refuseWrites; IF EXISTS lets this run even when a trigger was never made.
constexpr const char* kAllowWrites[] = {
    "DROP TRIGGER IF EXISTS kvcheck_refuse_UPDATE", "DROP TRIGGER IF EXISTS kvcheck_refuse_INSERT",
    "DROP TRIGGER IF EXISTS kvcheck_refuse_DELETE", "DROP TABLE IF EXISTS kvcheck_writes"};

// Triggers that make the post office refuse a sending (a draft turned into
// the sent item) and a move into the trash, as a full disk refuses them.
constexpr const char* kRefuseSending =
    "CREATE TRIGGER kvcheck_refuse_sending BEFORE UPDATE OF box_type ON items WHEN NEW.box_type = 2 AND "
    "OLD.box_type <> 2 BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END";
// Fires only when deleted goes from 0 to 1, so undeletes and other updates still pass.
constexpr const char* kRefuseRemoval =
    "CREATE TRIGGER kvcheck_refuse_removal BEFORE UPDATE OF deleted ON items WHEN NEW.deleted = 1 AND OLD.deleted = 0 "
    "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END";
constexpr const char* kAllowSendingAndRemoval[] = {"DROP TRIGGER IF EXISTS kvcheck_refuse_sending",
                                                   "DROP TRIGGER IF EXISTS kvcheck_refuse_removal"};

// How a process killed by SIGKILL reports its end (platform/process.h).
constexpr platform::DWORD kKilledExitCode = 128 + 9;

}  // namespace

DockingResult World::Dock(const DockingFaults& faults) {
  DockingResult result;
  std::string error;
  // A link fault needs devicehost to serve with the fault options, so the link is undocked and
  // docked again even when it is already docked.
  const bool linkFault = faults.undockAfterWrites > 0 || faults.failMove > 0;
  if (linkFault) {
    std::vector<std::string> options;
    if (faults.undockAfterWrites > 0) {
      options.insert(options.end(), {"--undock-after-writes", std::to_string(faults.undockAfterWrites)});
    }
    if (faults.failMove > 0) options.insert(options.end(), {"--fail-move", std::to_string(faults.failMove)});
    m_machines.Undock();
    m_machines.Dock(options);
  } else if (!m_machines.IsDocked()) {
    m_machines.Dock();
  }
  // A negative refuseWritesAfter means no refusal; 0 refuses every change from the first one on.
  if (faults.refuseWritesAfter >= 0) {
    runOnStore(m_poHost, [&](platform::sqlite::Database& db) {
      for (const std::string& sql : refuseWrites(faults.refuseWritesAfter)) {
        if (db.exec(sql.c_str()) != SQLITE_OK) return false;
      }
      return true;
    }, error);
  }
  const bool refuseSome = faults.refuseSending || faults.refuseRemoval;
  if (refuseSome) {
    runOnStore(m_poHost, [&](platform::sqlite::Database& db) {
      return (!faults.refuseSending || db.exec(kRefuseSending) == SQLITE_OK) &&
             (!faults.refuseRemoval || db.exec(kRefuseRemoval) == SQLITE_OK);
    }, error);
  }

  // Log names taken before the start; the run's log is a file that appears only afterwards.
  const std::vector<std::string> before = logFiles();
  const std::vector<std::string> contactsBefore = logFiles("Logs Contacts", "ZVO");
  const auto started = std::chrono::steady_clock::now();
  platform::ProcessId pid = 0;
  platform::ProcessOptions agent;
  agent.endWithCaller = true;
  // The engine reads the kill point from its environment.
  if (!faults.killAtPoint.empty()) agent.environment.push_back(std::string(kEngineKillVariable) + "=" + faults.killAtPoint);
  // The run stands at the hold point while this file is there.
  const std::string hold = m_machines.root() + "/engine-hold";
  std::error_code holdError;
  // Cleared first, so a file left by an earlier run is not taken as this run reaching the hold
  // point.
  fs::remove(hold, holdError);
  if (!faults.holdAt.empty()) {
    agent.environment.push_back(std::string(kEngineHoldVariable) + "=" + faults.holdAt);
    agent.environment.push_back(std::string(kEngineHoldFileVariable) + "=" + platform::DesktopPathFromHost(hold));
  }
  // In the sanitizer build a report takes the agent's status (for a leak at
  // its end 1, as a failed run, or 23, as the build has it): the report goes
  // to a file of its own, read as what it is.
  const std::string sanitizerLog = m_machines.root() + "/agent-sanitizer";
  const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
  // Keeps the caller's sanitizer options and adds a colon only when there were any. With
  // ASAN_OPTIONS=detect_leaks=1 the agent gets detect_leaks=1:log_path=<root>/agent-sanitizer.
  agent.environment.push_back("ASAN_OPTIONS=" + std::string(sanitizerOptions != nullptr ? sanitizerOptions : "") +
                              (sanitizerOptions != nullptr && *sanitizerOptions != '\0' ? ":" : "") +
                              "log_path=" + sanitizerLog);
  // If the agent cannot be started, the result is returned at once with agentEnded false and a
  // note in the log.
  if (!platform::StartProcess(platform::testing::BinDir() + "/syncclient", {"/auto"}, agent, pid)) {
    result.agentEnded = false;
    result.log.push_back("(the agent could not be started)");
    return result;
  }
  std::string logPath;
  std::unique_ptr<StoreLock> busy;
  bool worked = false;
  // A two-minute limit bounds the whole watch, whether or not a log appears.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  platform::DWORD code = 0;
  while (true) {
    // The 30 ms wait is also the loop's polling interval.
    const bool ended = platform::WaitForProcess(pid, 30, &code) == platform::WAIT_OBJECT_0;
    // The run stands at the hold point: the work, then the run goes on.
    if (!faults.holdAt.empty() && !worked && fs::exists(hold, holdError)) {
      worked = true;
      if (faults.work) faults.work();
      result.held = true;
      fs::remove(hold, holdError);
    }
    // Searched until found. If several new files appear, the last in sorted order is taken.
    if (logPath.empty()) {
      for (const std::string& file : logFiles()) {
        if (std::find(before.begin(), before.end(), file) == before.end()) logPath = file;
      }
    }
    // Checked after the hold and the log search, so a run that ends at once still gets its hold
    // work and its log path.
    if (ended) break;
    // Without a log there is nothing to match the kill, busy or work lines against, so the loop
    // only polls until the limit.
    if (logPath.empty()) {
      if (std::chrono::steady_clock::now() > limit) break;
      continue;
    }
    // The whole log is read again on every pass, so a line is seen however it was flushed.
    const std::vector<std::string> lines = readLines(logPath);
    if (!faults.killAtLine.empty() && anyLineHas(lines, faults.killAtLine)) {
      ::kill(pid, SIGKILL);
      // Reaps the killed agent so its exit code is collected.
      platform::WaitForProcess(pid, 10000, &code);
      result.killed = true;
      break;
    }
    // The lock is taken once per run, on the first pass whose log holds busyAtLine.
    if (faults.busyMs > 0 && !busy && anyLineHas(lines, faults.busyAtLine)) {
      busy = std::make_unique<StoreLock>(m_poHost, faults.busyMs);
    }
    // Work tied to a log line runs only when no hold point is set, and at most once.
    if (faults.work && !worked && faults.holdAt.empty() && anyLineHas(lines, faults.workAtLine)) {
      worked = true;
      faults.work();
    }
    if (std::chrono::steady_clock::now() > limit) break;
  }
  // An agent still alive after the limit is marked as not ended and killed. A run killed at a log
  // line was already reaped above.
  if (!result.killed && platform::IsProcessAlive(pid)) {
    result.agentEnded = false;
    ::kill(pid, SIGKILL);
    platform::WaitForProcess(pid, 10000, &code);
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Released before the faults are removed, since its exclusive transaction would block the DROP
  // statements.
  busy.reset();
  // The agent's report, or one of a program it started (named by its id). A
  // file that only counts the leaks the suppressions took reports nothing.
  std::vector<fs::path> reports;
  std::error_code listed;
  for (const fs::directory_entry& entry : fs::directory_iterator(m_machines.root(), listed)) {
    if (entry.path().filename().string().rfind("agent-sanitizer.", 0) == 0) reports.push_back(entry.path());
  }
  for (const fs::path& report : reports) {
    const std::vector<std::string> lines = readLines(report.string());
    // Only a file with an "ERROR: " line counts as a report. Every file is removed, so the next
    // run starts with none.
    if (anyLineHas(lines, "ERROR: ")) {
      for (const std::string& line : lines) result.sanitizerReport += line + "\n";
    }
    fs::remove(report, listed);
  }
  // The engine ended itself at the point named.
  if (!faults.killAtPoint.empty() && result.agentEnded && !result.killed && code == kKilledExitCode) result.killed = true;
  // Faults are removed before the logs are read, so later post-office work in the check sees a
  // normal store.
  if (faults.refuseWritesAfter >= 0) {
    runOnStore(m_poHost, [](platform::sqlite::Database& db) {
      for (const char* sql : kAllowWrites) db.exec(sql);
      return true;
    }, error);
  }
  if (refuseSome) {
    runOnStore(m_poHost, [](platform::sqlite::Database& db) {
      for (const char* sql : kAllowSendingAndRemoval) db.exec(sql);
      return true;
    }, error);
  }
  // Restores a plain docking after a link fault, or when the run left the link undocked.
  if (linkFault || !m_machines.IsDocked()) {
    m_machines.Undock();
    m_machines.Dock();
  }
  if (!logPath.empty()) result.log = readLines(logPath);
  // Only contacts logs that did not exist before the run are read, in name order.
  for (const std::string& file : logFiles("Logs Contacts", "ZVO")) {
    if (std::find(contactsBefore.begin(), contactsBefore.end(), file) != contactsBefore.end()) continue;
    for (std::string& line : readLines(file)) result.contactsLog.push_back(std::move(line));
  }
  // With the address book the run finishes in the contacts log; the mail log
  // says so too only when the mail part went to its end (a run that emptied
  // the handheld's mailbox did not).
  result.reportedSuccess = !result.killed && result.agentEnded && code == 0 &&
                           (anyLineHas(result.log, "Sync finished") || anyLineHas(result.contactsLog, "Sync finished")) &&
                           !anyLineHas(result.log, "Error") && !anyLineHas(result.contactsLog, "Error");
  return result;
}

// ---- The client ------------------------------------------------------------------------------

bool World::WithClient(const std::function<bool(CClientApp& app, std::string& error)>& work, std::string& error) {
  platform::SetProcessMachine(platform::Machine::Handheld);
  ::setenv("KESTROVANE_PROGRAM", m_machines.DeviceHostPath(kClientStandIn).c_str(), 1);
  // A question on the way is answered Yes, as a person who wants the
  // action done answers it.
  platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return static_cast<int>(platform::IDYES); });
  // A client that finds no mailbox asks for its first-run setup: Jane's
  // name, and the mailbox folder it offers.
  platform::SetDialogAnswerHook(IDD_FIRST_RUN, [](platform::ResourceDialog& setup, int) {
    setFormText(setup, kFirstRunName, "Jane Doe");
    setup.PressButton(platform::IDOK);
  });
  bool ok = false;
  {
    auto app = std::make_unique<CClientApp>();
    // ExitInstance runs even when start-up failed, so a partly started client is shut down before
    // the hooks are cleared.
    if (!app->InitInstance(u"") || app->GetMainFrame() == nullptr) {
      error = "the client did not start";
    } else {
      pump();
      ok = work(*app, error);
    }
    app->ExitInstance();
    // The app is destroyed and events pumped before the language library is freed.
    app.reset();
    pump();
    PdaFreeLanguageDll();
  }
  platform::ClearDialogAnswerHooks();
  platform::SetMessageBoxHook({});
  ::unsetenv("KESTROVANE_PROGRAM");
  platform::SetProcessMachine(platform::Machine::Desktop);
  return ok;
}

// Tries the way a person would: select the item's folder, find its row in the message list or in
// the agenda of its day, focus the row and send command to the frame. When no row is found, it
// falls back to RunItemCommand on the record; how tells the caller which way was taken.
bool World::ItemCommand(CClientApp& app, const std::string& subject, unsigned command, std::string& how,
                        std::string& error) {
  // An item taken back out of the trash is one there: its row in the
  // Trash's list.
  const bool fromTrash = command == ID_ITEM_UNDELETE;
  std::optional<CItemRecord> item = findRecord(app, subject, fromTrash);
  if (!item) {
    error = "the client has no item \"" + subject + "\"" + (fromTrash ? " in its trash" : "");
    return false;
  }
  CMainFrame& frame = *app.GetMainFrame();
  // A person opens the item's folder in the folder tree (the frame shows
  // the Calendar in its views, any other folder in the message list), shows
  // everything and taps the row: in the list, or in the agenda of the item's
  // day.
  app.m_listFilter = ViewFilter{0, 0, 0};
  app.m_calendarFilter = ViewFilter{1, 0, 0};
  // An item to undelete is looked for in the trash, whose key comes from the settings; any other
  // item is looked for in its own folder.
  const std::u16string key =
      fromTrash ? app.GetDatabase()->GetSettings()->GetText(USER_TEXT_TRASH_KEY) : item->m_strFolderKey;
  // key is a local that stays alive across the SendMessage call that carries its address.
  platform::SendMessage(frame.GetSafeHwnd(), WM_CLIENT_SELECT_FOLDER, 0, reinterpret_cast<platform::LPARAM>(&key));
  pump();
  CItemListCtrl* rows = nullptr;
  const ItemDate day = item->GetKeyDate();
  // A non-calendar view is refreshed and its list taken. The calendar switches to the agenda and
  // moves to the item's key date, but only when that date is valid.
  if (!frame.IsCalendarView(frame.GetCurrentView())) {
    frame.Refresh(0);
    pump();
    auto* view = dynamic_cast<CMessageListView*>(frame.GetCurrentView());
    if (view != nullptr) rows = view->GetList();
  } else if (day && day->GetStatus() == platform::COleDateTime::valid) {
    if (frame.GetCurrentView()->GetViewId() != ID_VIEW_AGENDA) frame.OnCommand(ID_VIEW_AGENDA);
    pump();
    if (auto* agenda = dynamic_cast<CAgendaView*>(frame.GetCurrentView())) {
      agenda->m_dtViewDate = *day;
      platform::SendMessage(frame.GetSafeHwnd(), WM_CLIENT_DATE_CHANGED, 0, 0);
      pump();
      rows = agenda->GetList();
    }
  }
  // A row that FocusSubject cannot find also leads to the fallback below.
  if (rows != nullptr && FocusSubject(*rows, utf16(subject))) {
    how = "its row";
    const bool done = frame.OnCommand(command);
    pump();
    if (!done) error = "the client took no command " + std::to_string(command);
    return done;
  }
  // Not in a list the client shows: the command on the item, as the read
  // form gives it.
  how = "the item (no row shows it)";
  const bool done = frame.RunItemCommand(command, &*item);
  pump();
  if (!done) error = "the client took no command " + std::to_string(command);
  return done;
}

void AnswerDeleteInTheMailboxAndHere() {
  // Checks the first radio button inside control 1041, then OK. The hook stays installed until the
  // hooks are cleared.
  platform::SetDialogAnswerHook(IDD_DELETE_OPTIONS, [](platform::ResourceDialog& dialog, int) {
    dialog.GetDlgItem(1041)->findChildren<QRadioButton*>().at(0)->setChecked(true);
    dialog.PressButton(platform::IDOK);
  });
}

// Success needs both: the command was taken and the purge question was shown. A client that
// empties the trash without asking counts as a failure.
bool World::EmptyTrash(CClientApp& app, std::string& error) {
  bool asked = false;
  platform::SetDialogAnswerHook(IDD_CONFIRM_PURGE, [&](platform::ResourceDialog& question, int) {
    asked = true;
    question.PressButton(platform::IDOK);
  });
  const bool done = app.GetMainFrame()->OnCommand(ID_EMPTY_TRASH);
  pump();
  if (!done) {
    error = "the client took no command " + std::to_string(ID_EMPTY_TRASH);
  } else if (!asked) {
    error = "the client emptied no trash (it asked nothing)";
  }
  return done && asked;
}

// The compose hook fills To only when given, always fills subject and body, and for a positive
// start also sets the date and fixed 10:00 to 11:00 times before pressing OK. With editSubject
// empty, command opens a new form; otherwise the existing item is opened through ItemCommand. The
// form has to have been shown for success.
bool World::Compose(CClientApp& app, unsigned command, const std::string& editSubject, const std::string& to,
                    const std::string& subject, const std::string& body, double start, std::string& error) {
  bool shown = false;
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](platform::ResourceDialog& form, int) {
    shown = true;
    if (!to.empty()) setFormText(form, 1002, to);
    setFormText(form, 1011, subject);
    setFormText(form, 1012, body);
    if (start > 0) {
      int year = 0, month = 0, day = 0;
      // start is an OLE date in days; only its calendar day goes to the picker, so 45000.75 and
      // 45000.0 pick the same day.
      COleDateTime date(start);
      year = date.GetYear();
      month = date.GetMonth();
      day = date.GetDay();
      if (auto* picker = form.GetDlgItemAs<QDateEdit>(1017)) {
        picker->setDate(QDate(year, month, day));
        // Called after setDate, so the form's own start-date handling sees the chosen day.
        dynamic_cast<CComposeDlg&>(form).CheckStartDate();
      }
      if (auto* time = form.GetDlgItemAs<QComboBox>(1037)) time->setEditText("10:00");
      if (auto* time = form.GetDlgItemAs<QComboBox>(1036)) time->setEditText("11:00");
    }
    form.PressButton(platform::IDOK);
  });
  bool done = false;
  if (editSubject.empty()) {
    done = app.GetMainFrame()->OnCommand(command);
  } else {
    std::string how;
    done = ItemCommand(app, editSubject, ID_ITEM_OPEN, how, error);
  }
  pump();
  // Clears every answer hook, including any set before this call.
  platform::ClearDialogAnswerHooks();
  if (!shown) {
    error = "the compose form did not open";
    return false;
  }
  // A failure that ItemCommand already explained keeps its own error.
  if (!done && error.empty()) error = "the client took no command";
  return done;
}

// The options menu hook runs more than once: on its first showing it presses the Calendar button,
// on later ones OK. The calendar dialog ticks both alarm boxes and confirms. Success is then read
// from the alarm bit of the database's settings, not from the dialog.
bool World::TurnOnClientAlarms(std::string& error) {
  return WithClient([&](CClientApp& app, std::string& err) {
    bool shown = false;
    platform::SetDialogAnswerHook(IDD_OPTIONS_MENU, [](platform::ResourceDialog& menu, int call) {
      menu.PressButton(call == 0 ? kOptionsCalendarButton : static_cast<int>(platform::IDOK));
    });
    platform::SetDialogAnswerHook(IDD_CALENDAR_SETTINGS, [&](platform::ResourceDialog& dialog, int) {
      shown = true;
      for (const int id : {kCalendarAlarms, kCalendarSecondAlarm}) {
        if (auto* box = dialog.GetDlgItemAs<QCheckBox>(id)) box->setChecked(true);
      }
      dialog.PressButton(platform::IDOK);
    });
    app.GetMainFrame()->OnCommand(ID_OPTIONS);
    pump();
    const CDeviceUserRecord* settings = app.GetDatabase() ? app.GetDatabase()->GetSettings() : nullptr;
    if (!shown || settings == nullptr || !(settings->m_dwOptions & USER_OPTION_BIT_ALARMS)) {
      err = shown ? "the calendar settings did not keep the alarm switch" : "the calendar settings did not open";
      return false;
    }
    return true;
  }, error);
}

// ---- Jane's handhelds ------------------------------------------------------------------------

bool World::SwitchHandheld(std::string& error) {
  // Flips between slots 0 and 1: 1 - 0 = 1, 1 - 1 = 0.
  const int other = 1 - m_current;
  m_machines.Undock();
  // The second handheld is made on the first switch, at <root>/device2, and its client run once.
  // Later switches only change device and dock.
  const bool isNew = m_devices[other].empty();
  if (isNew) m_devices[other] = m_machines.root() + "/device2";
  m_machines.SetDevice(m_devices[other]);
  m_current = other;
  if (isNew) {
    if (!makeHandheld("Jane's second Pocket PC", error)) return false;
    // Jane starts its client once before she docks it: its first run makes
    // the mailbox.
    if (!WithClient([](CClientApp&, std::string&) { return true; }, error)) {
      error = "the new handheld's client: " + error;
      return false;
    }
  }
  if (!m_machines.Dock()) {
    error = "devicehost serve did not dock the other handheld";
    return false;
  }
  return true;
}

bool World::ResetHandheld(bool newIdentity, std::string& error) {
  // What a reset wipes: the client's mailbox, the notifications and the
  // contacts (a new store, whose ids start at 1 again), and with
  // a new identity the client's settings (its device id with them) and the
  // partnership id the link reports. Programs and libraries stay installed.
  std::error_code ec;
  // The damage flag is cleared with the mailbox, because the damaged settings file goes with it.
  fs::remove_all(m_machines.DeviceHostPath(kDatabaseFolder), ec);
  m_settingsDamaged = false;
  for (const char* store : {"notify.db", "contacts.db"}) {
    // Each store is removed together with its WAL, shared-memory and journal files, so it is made
    // again empty instead of being rebuilt from a leftover journal.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(m_machines.device() + "/" + store + suffix, ec);
  }
  if (newIdentity) {
    // A static counter shared by every World in the process, so each identity reset gets a
    // partnership id not used before in this run: the first reset gives the base + 1, the second
    // the base + 2.
    static uint32_t resets = 0;
    const std::string partnership = std::to_string(0x4B560000u + ++resets);
    // The client environment is deleted first, then the new partnership id is written; either tool
    // failing stops the reset.
    if (RunTool(m_machines.Bin("kvreg"), {"--device", m_machines.device(), "delete", kClientEnvironment}) != 0 ||
        RunTool(m_machines.Bin("kvreg"), {"--device", m_machines.device(), "add", kLinkDeviceKey, "/v", "Device Id", "/t",
                                         "REG_DWORD", "/d", partnership}) != 0) {
      error = "kvreg could not wipe the handheld's identity";
      return false;
    }
  }
  // Jane starts the client again: its first run makes a new mailbox.
  if (!WithClient([](CClientApp&, std::string&) { return true; }, error)) {
    error = "the reset handheld's client: " + error;
    return false;
  }
  return true;
}

std::string World::KeepCopy(std::string& error) {
  // m_copies numbers both these copies and the desk copies, so no two copies share a folder. An
  // empty return means failure, with error set.
  const std::string copy = m_machines.root() + "/copies/" + std::to_string(++m_copies);
  std::error_code ec;
  fs::create_directories(copy, ec);
  // Copying a folder into an existing folder copies its contents, so the copy holds the mailbox
  // files directly.
  if (!ec) fs::copy(m_machines.DeviceHostPath(kDatabaseFolder), copy, fs::copy_options::recursive, ec);
  if (ec) {
    error = "the copy of the handheld's mailbox: " + ec.message();
    return std::string();
  }
  return copy;
}

bool World::RestoreHandheld(const std::string& copy, std::string& error) {
  // The mailbox folder is replaced as a whole. The damage flag is cleared because the damaged
  // settings file is replaced too.
  m_settingsDamaged = false;
  const std::string folder = m_machines.DeviceHostPath(kDatabaseFolder);
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (!ec) fs::create_directories(folder, ec);
  if (!ec) fs::copy(copy, folder, fs::copy_options::recursive, ec);
  if (ec) error = "the handheld's mailbox put back from " + copy + ": " + ec.message();
  return !ec;
}

bool World::RestoreSettings(const std::string& copy, std::string& error) {
  m_settingsDamaged = false;
  std::error_code ec;
  // Only User01.db, the settings, is put back; the records stay as they are.
  fs::copy_file(copy + "/User01.db", m_machines.DeviceHostPath(std::string(kDatabaseFolder) + "/User01.db"),
                fs::copy_options::overwrite_existing, ec);
  if (ec) error = "the handheld's settings file put back from " + copy + ": " + ec.message();
  return !ec;
}

namespace {

// The desktop's user folder of the handheld: the folder of its records of
// the dockings (empty before the first docking made it).
fs::path userFolderOf(const std::string& home) {
  std::error_code ec;
  // Depth-first search under home for the first folder that holds ZVDesk.lst; the search stops
  // quietly at the first error.
  for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path().filename() == "ZVDesk.lst") return it->path().parent_path();
  }
  return fs::path();
}

}  // namespace

std::string World::KeepDeskCopy(std::string& error) {
  // Layout of a desk copy: office.db, the folder's files under folder/, and the folder's path in
  // folder.path for RestoreDesk.
  const std::string copy = m_machines.root() + "/desk-copies/" + std::to_string(++m_copies);
  const fs::path folder = userFolderOf(m_machines.home());
  std::error_code ec;
  fs::create_directories(copy + "/folder", ec);
  if (ec || folder.empty()) {
    error = "the desktop's copy: " + (folder.empty() ? std::string("no user folder") : ec.message());
    return std::string();
  }
  // The post office as its client left it, whole (its journal folded in).
  const bool copied = runOnStore(m_poHost, [&](platform::sqlite::Database& db) {
    // VACUUM INTO writes one self-contained file, so changes still in the WAL are part of the
    // copy.
    return db.exec(("VACUUM INTO '" + copy + "/office.db'").c_str()) == SQLITE_OK;
  }, error);
  if (!copied) return std::string();
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.is_regular_file()) fs::copy_file(entry.path(), copy + "/folder/" + entry.path().filename().string(), ec);
    if (ec) break;
  }
  if (ec) {
    error = "the desktop's folder's copy: " + ec.message();
    return std::string();
  }
  // The folder's path is recorded so that RestoreDesk can put the files back where they came from.
  std::ofstream(copy + "/folder.path") << folder.string();
  return copy;
}

// ContactsRecord puts back only ZVContacts.lst. PostOfficeAndFolder puts back the office and the
// whole folder. Any other part puts back the office alone.
bool World::RestoreDesk(const std::string& copy, DeskParts parts, std::string& error) {
  std::error_code ec;
  std::string folderPath;
  std::getline(std::ifstream(copy + "/folder.path"), folderPath);
  const fs::path folder = folderPath;
  if (parts != DeskParts::ContactsRecord) {
    // The WAL and journal files are removed first; otherwise SQLite would apply them on top of the
    // restored file.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) fs::remove(m_poHost + suffix, ec);
    fs::copy_file(copy + "/office.db", m_poHost, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      error = "the post office put back: " + ec.message();
      return false;
    }
  }
  if (parts == DeskParts::ContactsRecord) {
    fs::copy_file(copy + "/folder/ZVContacts.lst", folder / "ZVContacts.lst", fs::copy_options::overwrite_existing, ec);
  } else if (parts == DeskParts::PostOfficeAndFolder) {
    // The folder's files as the copy holds them: what came since goes.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      // Files that came after the copy are removed before the copied ones go back.
      if (entry.is_regular_file()) fs::remove(entry.path(), ec);
    }
    for (const auto& entry : fs::directory_iterator(copy + "/folder", ec)) {
      fs::copy_file(entry.path(), folder / entry.path().filename(), fs::copy_options::overwrite_existing, ec);
      if (ec) break;
    }
  }
  if (ec) error = "the desktop's folder put back: " + ec.message();
  return !ec;
}

// Reads the new-item counter straight from the settings image behind its 5-byte frame, before the
// database opens. It then builds a sent mail whose id comes from the file-set number and that
// counter, raises the counter by one, and writes the settings and the record.
bool World::MailAsAnEarlierClient(const std::string& subject, const std::string& to, const std::string& body,
                                  std::string& error) {
  // The counter as the file holds it: that client took its ids from it
  // alone.
  platform::DWORD counter = 0;
  {
    std::ifstream file(m_machines.DeviceHostPath(std::string(kDatabaseFolder) + "/User01.db"), std::ios::binary);
    std::vector<uint8_t> image(CDeviceUserRecord::IMAGE_LENGTH);
    CDeviceUserRecord settings;
    file.seekg(5);
    if (!file.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size())) ||
        settings.Unpack(image) != 0) {
      error = "the handheld's settings cannot be read";
      return false;
    }
    counter = settings.m_dwNewItemCounter;
  }
  CMailboxDatabase db;
  if (db.Open(utf16(std::string("\\") + kDatabaseFolder + "\\")) != 0 || db.GetSettings() == nullptr) {
    error = "the handheld's mailbox does not open";
    return false;
  }
  CDeviceUserRecord& settings = *db.GetSettings();
  // As that client's form saves a mail to send (FillItemFromForm).
  CItemRecord mail(&settings, ITEM_KIND_MAIL, 0);
  mail.m_dwStatus = (mail.m_dwStatus & ~platform::DWORD{0x04 | 0x08 | 0x10 | 0x800 | 0x8000}) | 0x20002 | 0x000C0000 |
                    ITEM_STATUS_ACCEPTED;
  mail.m_dwBoxType = ITEM_BOX_SENT;
  mail.m_strMessageClass = u"GW.MESSAGE.MAIL";
  mail.m_strFolderKey = settings.GetText(USER_TEXT_MAILBOX_KEY);
  const std::u16string name = settings.GetText(USER_TEXT_DISPLAY_NAME);
  if (!name.empty()) {
    mail.m_senders.Add(AddressEntry(std::u16string_view(name), std::u16string_view(), ADDRESS_KIND_FROM));
    mail.m_strSenderName = name;
  }
  mail.m_recipients.AddTyped(utf16(to), ADDRESS_KIND_TO);
  mail.m_dtCreated = platform::COleDateTime::GetCurrentTime();
  // The id uses the counter as the file held it; raising it afterwards gives the next mail a
  // different id.
  mail.m_strItemId = LocalItemId(db.GetFileSetNumber(), counter);
  mail.m_strSubject = utf16(subject);
  mail.m_strMessage = utf16(body);
  // The raised counter is marked changed before WriteSettings writes the settings.
  settings.m_dwNewItemCounter = counter + 1;
  settings.m_bChanged = true;
  // The length is computed before Append writes the record.
  mail.ComputeLength();
  // Settings first, then the record; if the settings write fails, the append is skipped.
  const bool written = db.GetUserStore()->WriteSettings() == 0 && db.GetMessageStore()->Append(&mail, 1) >= 0;
  db.Close();
  if (!written) error = "the mail could not be written to the handheld's store";
  return written;
}

bool World::CopyHandheld(const std::string& copy, std::string& error) {
  // Allowed only while no second handheld exists and the first one is current.
  if (!m_devices[1].empty() || m_current != 0) {
    error = "Jane has a second handheld already";
    return false;
  }
  m_machines.Undock();
  m_devices[1] = m_machines.root() + "/device2";
  m_machines.SetDevice(m_devices[1]);
  m_current = 1;
  if (!makeHandheld("Jane's second Pocket PC, set up from a copy of her first", error)) return false;
  // The second device gets the first device's id and, below, a copy of its mailbox, so both
  // handhelds carry the same identity and contents.
  if (RunTool(m_machines.Bin("kvreg"), {"--device", m_machines.device(), "add", kClientEnvironment, "/v", "Device ID",
                                       "/d", m_deviceId}) != 0) {
    error = "kvreg could not give the copy the first handheld's device id";
    return false;
  }
  if (!RestoreHandheld(copy, error)) return false;
  if (!m_machines.Dock()) {
    error = "devicehost serve did not dock the copied handheld";
    return false;
  }
  return true;
}

bool World::ForgetGeneration(std::string& error) {
  // The settings image lies behind the user store's 5-byte frame.
  const std::string path = m_machines.DeviceHostPath(std::string(kDatabaseFolder) + "/User01.db");
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  std::vector<uint8_t> image(CDeviceUserRecord::IMAGE_LENGTH);
  CDeviceUserRecord settings;
  file.seekg(5);
  if (!file.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size())) ||
      settings.Unpack(image) != 0) {
    error = "the handheld's settings cannot be read: " + path;
    return false;
  }
  // Only the generation changes. The image is written back at the same offset 5, so the rest of
  // the file stays unchanged.
  settings.m_qwGeneration = 0;
  if (settings.Pack(image) != 0 || !file.seekp(5) ||
      !file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()))) {
    error = "the handheld's settings cannot be written: " + path;
    return false;
  }
  return true;
}

// Every ZVMade.lst and ZVCarry.lst found anywhere under the desktop home.
std::vector<fs::path> World::journalFiles() const {
  std::error_code ec;
  std::vector<fs::path> journals;
  for (auto it = fs::recursive_directory_iterator(m_machines.home(), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == "ZVMade.lst" || name == "ZVCarry.lst") journals.push_back(it->path());
  }
  return journals;
}

int World::LoseJournals() {
  int removed = 0;
  std::error_code ec;
  // Counts only the files that remove actually deleted.
  for (const fs::path& journal : journalFiles()) removed += fs::remove(journal, ec) ? 1 : 0;
  return removed;
}

// For each line that has a generation field, appends a copy whose last 8 hex digits are each XORed
// with F, so 00000001000000A3 becomes 00000001FFFFFF5C. Lines without an exactly 16-digit field,
// or with an all-zero generation, stay single. All original lines are written first, then the
// copies.
int World::DoubleJournals() {
  int doubled = 0;
  for (const fs::path& journal : journalFiles()) {
    std::ifstream in(journal, std::ios::binary);
    std::string lines, again;
    for (std::string line; std::getline(in, line);) {
      lines += line + "\n";
      // <device id> TAB <generation, 16 hexadecimal digits> TAB ...
      const size_t tab = line.find('\t');
      if (tab == std::string::npos || line.size() < tab + 18 || line[tab + 17] != '\t') continue;
      const std::string generation = line.substr(tab + 1, 16);
      if (generation == "0000000000000000") continue;
      std::string other = generation;
      for (size_t i = 8; i < 16; ++i) {
        const int digit = std::stoi(std::string(1, other[i]), nullptr, 16) ^ 0xF;
        other[i] = "0123456789ABCDEF"[digit];
      }
      again += line.substr(0, tab + 1) + other + line.substr(tab + 17) + "\n";
      ++doubled;
    }
    in.close();
    // The journal is rewritten from scratch with the originals followed by the copies.
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << lines << again;
  }
  return doubled;
}

// Remembers the damaged file's bytes, so SettingsStillDamaged can later tell whether anything
// replaced the file.
bool World::DamageSettings(SettingsDamage damage, std::string& error) {
  const std::string path = m_machines.DeviceHostPath(std::string(kDatabaseFolder) + "/User01.db");
  if (!DamageSettingsFile(path, damage)) {
    error = "the handheld's settings file cannot be damaged so: " + path;
    return false;
  }
  m_settingsDamaged = true;
  m_damagedSettings.reset();
  std::ifstream in(path, std::ios::binary);
  if (in) m_damagedSettings = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// True only while the file is byte for byte the damaged one. A missing file counts as still
// damaged only when the damaged bytes could not be read at the time of the damage.
bool World::SettingsStillDamaged() const {
  if (!m_settingsDamaged) return false;
  std::ifstream in(m_machines.DeviceHostPath(std::string(kDatabaseFolder) + "/User01.db"), std::ios::binary);
  if (!in) return !m_damagedSettings;
  return m_damagedSettings && std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == *m_damagedSettings;
}

// Either file is enough to count as a mailbox.
bool World::HasMailbox() const {
  for (const char* file : {"Msg01.db", "User01.db"}) {
    if (fs::exists(m_machines.DeviceHostPath(std::string(kDatabaseFolder) + "/" + file))) return true;
  }
  return false;
}

// ---- Clocks ----------------------------------------------------------------------------------

namespace {

std::string machineHome(const DockedMachines& machines, platform::Machine machine) {
  return machine == platform::Machine::Desktop ? machines.home() : machines.device();
}

}  // namespace

platform::MachineClockSettings World::Clock(platform::Machine machine) const {
  platform::MachineClockSettings clock;
  platform::ReadMachineClock(machineHome(m_machines, machine), clock);
  return clock;
}

bool World::SetClock(platform::Machine machine, const platform::MachineClockSettings& clock, std::string& error) {
  try {
    // SetMachineClock reports failure by throwing; its message becomes the error.
    platform::testing::SetMachineClock(machineHome(m_machines, machine), clock.zone, clock.offsetSeconds);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

// Switches the process's machine so LocalTimeNow uses that machine's clock, then switches back to
// the one it was. The result is an OLE date; utcOffset may be null.
double World::LocalNow(platform::Machine machine, int32_t* utcOffset) const {
  const platform::Machine was = platform::ProcessMachine();
  platform::SetProcessMachine(machine);
  int32_t offset = 0;
  const double now = platform::LocalTimeNow(offset).m_dt;
  platform::SetProcessMachine(was);
  if (utcOffset != nullptr) *utcOffset = offset;
  return now;
}

// ---- The console -----------------------------------------------------------------------------

bool World::RequestFullResync(std::string& error) {
  if (!StoreFullResync(m_deviceId, true)) {
    error = "the desktop's registry refused \"Delete DB GW\"";
    return false;
  }
  return true;
}

bool World::SetContactsConflictType(uint32_t type, std::string& error) {
  if (StoreContactsConflictType(m_deviceId, type)) return true;
  error = "the desktop's registry refused \"Conflict Type AB\"";
  return false;
}

bool World::FullResyncRequested() const { return StoredFullResync(m_deviceId); }

// ---- Damage ----------------------------------------------------------------------------------

uint64_t World::DamageRecord(const std::string& subject) {
  // Where the record lies: read through a copy of the set.
  uint64_t position = 0;
  {
    // A read-only open finds the first live record with the subject and its position in Msg01.db.
    // Position 0 is taken as not found, and any failure also returns 0.
    CMailboxDatabase db;
    db.SetReadOnly(true);
    if (db.Open(utf16(std::string("\\") + kDatabaseFolder + "\\")) != 0) return 0;
    CPrimaryIndex& primary = *db.GetPrimaryIndex();
    for (platform::DWORD entry = 0; entry < primary.GetCount() && position == 0; ++entry) {
      if (primary.IsTombstone(entry)) continue;
      CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
      if (primary.ReadItemAt(entry, &item, ITEM_IO_WHOLE) == 0 && utf8(item.m_strSubject) == subject) {
        position = item.m_dwPosition;
      }
    }
    db.Close();
  }
  if (position == 0) return 0;
  // Four bytes of its leading frame.
  std::fstream store(m_machines.DeviceHostPath(std::string(kDatabaseFolder) + "/Msg01.db"),
                     std::ios::binary | std::ios::in | std::ios::out);
  if (!store) return 0;
  // The bytes go at position + 1; StillDamaged reads back at the same offset.
  store.seekp(static_cast<std::streamoff>(position + 1));
  store.write(kDamage, sizeof kDamage);
  return store ? position : 0;
}

// True only when all four bytes at position + 1 still equal kDamage; a short file or failed read
// gives false.
bool World::StillDamaged(uint64_t position) const {
  std::ifstream store(m_machines.DeviceHostPath(std::string(kDatabaseFolder) + "/Msg01.db"), std::ios::binary);
  char bytes[sizeof kDamage] = {};
  store.seekg(static_cast<std::streamoff>(position + 1));
  return store.read(bytes, sizeof bytes) && std::equal(bytes, bytes + sizeof bytes, kDamage);
}

// ---- Jane's address book ----------------------------------------------------------------------

namespace {

constexpr char kLastNameField[] = "Last Name";
constexpr char kFirstNameField[] = "First Name";
constexpr char kPhoneField[] = "Office Phone Number";
constexpr char kRecordIdField[] = "PocketPC Record ID";

// Empty text both for a missing field and for a field with no value.
std::string fieldText(gw::PostOffice& po, int64_t entry, const char* name) {
  gw::EntryField field;
  return po.GetField(entry, name, field) && field.value ? *field.value : std::string();
}

// The handheld's contacts, opened as its programs open them, for one piece
// of work.
bool withContacts(const std::function<bool(platform::pim::PocketOutlookApplication&, platform::pim::ContactItems&)>& work,
                  std::string& error) {
  // Logoff runs even when opening the contacts failed, and the process is switched back to the
  // desktop afterwards.
  platform::SetProcessMachine(platform::Machine::Handheld);
  bool ok = false;
  {
    platform::pim::PocketOutlookApplication app;
    std::unique_ptr<platform::pim::ContactsFolder> folder;
    std::unique_ptr<platform::pim::ContactItems> items;
    if (FAILED(app.Logon(0)) || FAILED(app.GetDefaultFolder(platform::pim::olFolderContacts, folder)) ||
        FAILED(folder->GetItems(items))) {
      error = "the handheld's contacts do not open";
    } else {
      ok = work(app, *items);
    }
    app.Logoff();
  }
  platform::SetProcessMachine(platform::Machine::Desktop);
  return ok;
}

}  // namespace

bool World::AddContact(const Person& person, std::string& error) {
  // The contact goes in through devicehost with the category the profile maps, so the address book
  // sync covers it.
  if (RunTool(m_machines.Bin("devicehost"), {"add-contact", m_machines.device(), "LastName=" + person.last,
                                             "FirstName=" + person.first, "BusinessTelephoneNumber=" + person.phone,
                                             std::string("Categories=") + kContactsCategoryName}) != 0) {
    error = "devicehost could not add the contact \"" + person.Name() + "\"";
    return false;
  }
  return true;
}

namespace {

// The person's act on the contact of that last name (saved by `act`):
// false with the reason when there is none or the store refuses it.
bool withContactNamed(const std::string& last, const char* refused,
                      const std::function<HRESULT(platform::pim::ContactItem&)>& act, std::string& error) {
  // Items are numbered from 1 to count. The first contact with that last name is acted on; later
  // ones with the same name are left alone.
  return withContacts([&](platform::pim::PocketOutlookApplication&, platform::pim::ContactItems& items) {
    int count = 0;
    items.GetCount(count);
    for (int i = 1; i <= count; ++i) {
      std::unique_ptr<platform::pim::ContactItem> contact;
      if (FAILED(items.Item(i, contact)) || utf8(contact->Get(platform::pim::ContactProperty::LastName)) != last) continue;
      if (SUCCEEDED(act(*contact))) return true;
      error = std::string("the handheld's contacts refused ") + refused + " \"" + last + "\"";
      return false;
    }
    error = "the handheld has no contact \"" + last + "\"";
    return false;
  }, error);
}

}  // namespace

bool World::SetContactPhone(const std::string& last, const std::string& phone, std::string& error) {
  return withContactNamed(last, "the change of", [&](platform::pim::ContactItem& contact) {
    contact.Set(platform::pim::ContactProperty::BusinessTelephoneNumber, utf16(phone));
    return contact.Save();
  }, error);
}

bool World::DeleteContact(const std::string& last, std::string& error) {
  return withContactNamed(last, "to delete", [](platform::pim::ContactItem& contact) { return contact.Delete(); }, error);
}

bool World::RenameContact(const std::string& last, const std::string& first, std::string& error) {
  return withContactNamed(last, "the change of", [&](platform::pim::ContactItem& contact) {
    contact.Set(platform::pim::ContactProperty::FirstName, utf16(first));
    return contact.Save();
  }, error);
}

// One entry of object type 1 with three fields: last name, first name and office phone.
bool World::AddEntry(const Person& person, std::string& error) {
  auto po = openPo(error);
  if (!po) return false;
  gw::Entry entry;
  entry.bookId = m_book;
  entry.displayName = person.Name();
  entry.objectType = 1;
  const int64_t id = po->AddEntry(entry);
  if (id == 0 || !po->AddField(id, {kLastNameField, 1, person.last, false}) ||
      !po->AddField(id, {kFirstNameField, 1, person.first, false}) || !po->AddField(id, {kPhoneField, 1, person.phone, false})) {
    error = "post office: " + po->LastError();
    return false;
  }
  return true;
}

bool World::SetEntryPhone(const std::string& last, const std::string& phone, std::string& error) {
  auto po = openPo(error);
  if (!po) return false;
  // Only the first entry with that last name is changed.
  for (const int64_t id : po->BookEntries(m_book)) {
    if (fieldText(*po, id, kLastNameField) != last) continue;
    if (po->SetFieldValue(id, kPhoneField, phone)) return true;
    error = "post office: " + po->LastError();
    return false;
  }
  error = "post office: no entry \"" + last + "\"";
  return false;
}

// Reads the book's entries from the post office, then the handheld's contacts and store
// generation, and names the store as the upper-case device id, "/", and the generation in 16 hex
// digits: device id ab12 with generation 0x2A gives AB12/000000000000002A. An empty id or a zero
// generation adds a reason to error, joined with "; ".
ObservedAddressBook World::ReadAddressBook() {
  ObservedAddressBook out;
  std::string error;
  {
    // Scoped so the post office is closed before the contacts are opened.
    auto po = openPo(error);
    if (!po) {
      out.error = error;
      return out;
    }
    for (const int64_t id : po->BookEntries(m_book)) {
      out.entries.push_back({fieldText(*po, id, kFirstNameField), fieldText(*po, id, kLastNameField),
                             fieldText(*po, id, kPhoneField), fieldText(*po, id, kRecordIdField)});
    }
  }
  uint64_t generation = 0;
  withContacts([&](platform::pim::PocketOutlookApplication& app, platform::pim::ContactItems& items) {
    using platform::pim::ContactProperty;
    int count = 0;
    items.GetCount(count);
    for (int i = 1; i <= count; ++i) {
      std::unique_ptr<platform::pim::ContactItem> contact;
      if (FAILED(items.Item(i, contact))) continue;
      out.contacts.push_back({contact->Oid(), utf8(contact->Get(ContactProperty::FirstName)),
                              utf8(contact->Get(ContactProperty::LastName)),
                              utf8(contact->Get(ContactProperty::BusinessTelephoneNumber)),
                              utf8(contact->Get(ContactProperty::Categories))});
    }
    return SUCCEEDED(app.GetStoreGeneration(generation));
  }, error);
  // The handheld's identity, as the desktop gave it (the client's settings,
  // in the handheld's registry: its texts are UTF-16).
  std::u16string wideId;
  platform::RegGetString(platform::HKEY_CURRENT_USER, u"Software\\Zelvo\\pdaclient\\Kestrovane\\Environment", u"Device ID",
                         wideId);
  const std::string deviceId = utf8(wideId);
  char text[17];
  // %016llX pads to 16 upper-case hex digits.
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(generation));
  out.store = platform::ToUpperText(deviceId) + "/" + text;
  if (!error.empty()) out.error = error;
  if (deviceId.empty() || generation == 0) {
    out.error += (out.error.empty() ? "" : "; ") + std::string("no store to name (device id \"") + deviceId + "\", generation " + text + ")";
  }
  return out;
}

// ---- Reading both sides -----------------------------------------------------------------------

ObservedPostOffice World::ReadPostOffice() {
  // Opens the file directly rather than through openPo, so the error has its own prefix. Folder
  // trees of both users are walked from their type-2 roots; m_jane's items come with details,
  // while m_bob only contributes subjects of live items.
  ObservedPostOffice out;
  std::string error;
  auto po = gw::PostOffice::Open(m_poHost, error);
  if (!po) {
    out.error = "it does not open: " + error;
    return out;
  }
  std::map<int64_t, gw::Folder> folders;
  // Depth-first with an explicit stack. Each folder's id goes into ids in the order it is popped,
  // and every folder is kept in the shared map for the name lookups below.
  auto walk = [&](int64_t owner, std::vector<int64_t>& ids) {
    gw::Folder root;
    if (!po->FindSpecialFolder(owner, 2, root)) return;
    std::vector<gw::Folder> pending = {root};
    while (!pending.empty()) {
      const gw::Folder folder = pending.back();
      pending.pop_back();
      folders[folder.id] = folder;
      ids.push_back(folder.id);
      for (const gw::Folder& sub : po->Subfolders(owner, folder.id)) pending.push_back(sub);
    }
  };
  std::vector<int64_t> janeFolders, bobFolders;
  walk(m_jane, janeFolders);
  walk(m_bob, bobFolders);
  // An owner without a root gives no folders; for m_jane that ends the read.
  if (janeFolders.empty()) {
    out.error = "Jane has no folders: " + po->LastError();
    return out;
  }
  for (int64_t id : janeFolders) out.janeFolders.push_back({folders[id].folderId, folders[id].name, folders[id].type});
  auto text = [](const gw::FieldValue& v) { return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : ""; };
  auto flag = [](const gw::FieldValue& v) { return std::holds_alternative<int64_t>(v) && std::get<int64_t>(v) != 0; };
  // A row that cannot be read sets out.error and is skipped; a later failure replaces the message.
  auto add = [&](int64_t id, bool inTrash) {
    gw::ItemRow row;
    if (!po->GetItemRow(id, row)) {
      out.error = "item " + std::to_string(id) + " cannot be read: " + po->LastError();
      return;
    }
    // The system's own notes (its desk anchor) are hidden from Jane: no item
    // of hers.
    if (text(row[gw::ItemField::ClassName]).find("ZELVO") != std::string::npos) return;
    PoItem item;
    item.itemId = row.itemId;
    item.subject = text(row[gw::ItemField::Subject]);
    item.body = text(row[gw::ItemField::Body]);
    item.inTrash = inTrash;
    // Only folders found in the walk give a name and id; an item in any other folder keeps them
    // empty.
    const auto folder = folders.find(row.folderId);
    if (folder != folders.end()) {
      item.folderName = folder->second.name;
      item.folderId = folder->second.folderId;
    }
    const gw::FieldValue box = row[gw::ItemField::BoxType];
    item.boxType = std::holds_alternative<int64_t>(box) ? static_cast<int>(std::get<int64_t>(box)) : 0;
    item.opened = flag(row[gw::ItemField::Opened]);
    item.accepted = flag(row[gw::ItemField::Accepted]);
    item.completed = flag(row[gw::ItemField::Completed]);
    item.madeKey = text(row[gw::ItemField::MadeKey]);
    const gw::FieldValue modified = row[gw::ItemField::Modified];
    // 0 when the modified field does not hold a date.
    item.modified = std::holds_alternative<double>(modified) ? std::get<double>(modified) : 0;
    out.jane.push_back(item);
  };
  for (int64_t folder : janeFolders) {
    for (int64_t id : po->FolderItems(folder)) add(id, false);
  }
  for (int64_t id : po->TrashItems(m_jane)) add(id, true);
  for (int64_t folder : bobFolders) {
    for (int64_t id : po->FolderItems(folder)) out.bobLive.push_back(text(po->GetItemField(id, gw::ItemField::Subject)));
  }
  out.dump = po->Dump();
  return out;
}

// Works on a copy and leaves the live mailbox closed: the folder's files go into Temp/zvcheck-<n>,
// a pending file set is completed on the copy as the client would on opening, the files are
// checked, and records, folder keys and the folder tree are read before the copy is deleted.
// Notifications are read in either case.
ObservedHandheld World::ReadHandheld() {
  ObservedHandheld out;
  // No mailbox at all (emptied by a full resynchronization): nothing to
  // read, and nothing wrong with the set.
  out.noDatabase = !HasMailbox();
  if (out.noDatabase) {
    readNotifications(out);
    return out;
  }
  // A copy of the folder as it is, the set completed as the client would
  // complete it when it opens, then checked and read.
  const std::string name = "zvcheck-" + std::to_string(++m_reads);
  const std::string copy = m_machines.DeviceHostPath("Temp/" + name);
  std::error_code ec;
  fs::remove_all(copy, ec);
  fs::create_directories(copy, ec);
  for (const auto& entry : fs::directory_iterator(m_machines.DeviceHostPath(kDatabaseFolder), ec)) {
    if (entry.is_regular_file()) fs::copy_file(entry.path(), copy + "/" + entry.path().filename().string(), ec);
  }
  // A settings file left damaged (no docking replaced it yet) is the
  // damage's, not the set's: the copy opens with default settings.
  const bool settingsDamaged = SettingsStillDamaged();
  // The damaged settings file is left out of the copy, so the copy opens with default settings.
  if (settingsDamaged) fs::remove(copy + "/User01.db", ec);
  const std::u16string folder = utf16("\\Temp\\" + name + "\\");
  {
    DirectoryFileSetStorage storage{DatabaseDirectory(std::u16string_view(folder))};
    bool completed = false;
    // Recorded before CompletePendingFileSet works on the copy.
    out.pendingSet = storage.Exists(FILE_SET_LIST_NAME);
    const int result = CompletePendingFileSet(storage, DatabaseFileSetNames(1), false, &completed);
    if (result != FILE_SET_OK) out.setProblems.push_back("an interrupted copy-back cannot be completed (" + std::to_string(result) + ")");
  }
  for (const std::string& problem : CheckStoreFiles(copy)) {
    // (The damaged settings file the copy left out.)
    if (!(settingsDamaged && problem == "User01.db is missing")) out.setProblems.push_back(problem);
  }
  CMailboxDatabase db;
  // Opened writable only when the settings file was left out, so the database can start with
  // default settings.
  db.SetReadOnly(!settingsDamaged);
  if (db.Open(folder) != 0) {
    out.setProblems.push_back("it does not open");
  } else {
    CPrimaryIndex& primary = *db.GetPrimaryIndex();
    for (platform::DWORD entry = 0; entry < primary.GetCount(); ++entry) {
      if (primary.IsTombstone(entry)) continue;
      CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
      if (primary.ReadItemAt(entry, &item, ITEM_IO_WHOLE) != 0) {
        out.setProblems.push_back("entry " + std::to_string(entry) + " cannot be read");
        continue;
      }
      HandheldRecord r;
      r.itemId = utf8(item.m_strItemId);
      r.subject = utf8(item.m_strSubject);
      r.body = utf8(item.m_strMessage);
      r.folderKey = utf8(item.m_strFolderKey);
      r.kind = item.m_dwKind;
      r.status = item.m_dwStatus;
      r.action = item.m_dwAction;
      r.boxType = item.m_dwBoxType;
      r.alarmHandle = item.m_dwAlarmHandle;
      r.modified = item.m_dtModified ? item.m_dtModified->m_dt : 0;
      r.lastSync = item.m_dtLastSync ? item.m_dtLastSync->m_dt : 0;
      r.groupwareMark = item.m_dwGroupwareMark;
      out.records.push_back(r);
    }
    const CDeviceUserRecord* settings = db.GetSettings();
    for (int text : {USER_TEXT_ROOT_KEY, USER_TEXT_TRASH_KEY, USER_TEXT_MAILBOX_KEY, USER_TEXT_SENT_KEY, USER_TEXT_CALENDAR_KEY}) {
      out.folderKeys[text] = settings ? utf8(settings->GetText(text)) : "";
    }
    std::vector<const CFolderRecord*> pending;
    // The folder tree is read only with intact settings; a failure is a problem of the set.
    if (!settingsDamaged && db.GetUserStore()->ReadFolderTree() != 0) out.setProblems.push_back("its folder tree cannot be read");
    if (const CFolderRecord* root = db.GetUserStore()->GetFolderTree()) pending.push_back(root);
    // Depth-first, the same way the post office's tree is walked.
    while (!pending.empty()) {
      const CFolderRecord* f = pending.back();
      pending.pop_back();
      out.folders.push_back({utf8(f->m_strKey), utf8(f->m_strName), f->m_dwType});
      if (f->GetChildren()) {
        for (const auto& child : *f->GetChildren()) pending.push_back(child.get());
      }
    }
    db.Close();
  }
  // The copy is removed whether or not it opened.
  fs::remove_all(copy, ec);
  readNotifications(out);
  return out;
}

// Lists the handheld's notifications while the process runs as the handheld, skips any handle that
// cannot be read, and then sets the process to the desktop rather than to the machine it was
// before.
void World::readNotifications(ObservedHandheld& out) {
  platform::SetProcessMachine(platform::Machine::Handheld);
  std::vector<platform::DWORD> handles;
  if (platform::CeGetUserNotificationHandles(handles)) {
    for (platform::DWORD handle : handles) {
      platform::CE_NOTIFICATION_INFO info;
      if (!platform::CeGetUserNotification(handle, info)) continue;
      Notification n;
      n.handle = handle;
      n.application = utf8(info.trigger.lpszApplication);
      n.start = COleDateTime(info.trigger.stStartTime).m_dt;
      n.signalled = info.dwStatus == platform::CNS_SIGNALLED;
      out.notifications.push_back(n);
    }
  }
  platform::SetProcessMachine(platform::Machine::Desktop);
}

}  // namespace docking
