// Every file a docking takes from the handheld, damaged as a handheld leaves
// its files when a save fails part way, its storage fills or a card goes bad:
// cut at the end of a record, inside a record, to its header, inside its
// header and to nothing, with its header's count one above and one below its
// records, missing, and, for the mailbox's files, cut together (the store at
// the start of its last record, its index at its last entry), index entries
// that name no record of a whole store, counts no index file could hold,
// random bytes, and a special folder's key zeroed or changed in the
// settings. One table: for each file and damage, the docking that meets
// it (its result and the line that says what it met), what it leaves on both
// sides (the post office as it was: a record the handheld could not give is
// never taken for a deletion made there; every item the handheld could still
// give kept), and the docking after it, with the file whole again, which
// completes and leaves both sides as they were: nothing doubled, nothing lost.
//
// The machines are real: the engine on the test's thread, a handheld served
// by `devicehost serve` with its remote-call libraries, and a post office
// with mail, two appointments with alarms ahead and an address book mapped
// to the handheld's contacts. The mailbox files are damaged on the handheld
// before the docking; the transfer files as the handheld has written them,
// before the engine takes them (at the log line that comes just before).
// The contacts' categories file is read by the console and the agent when
// the handheld docks, not by a docking (map_lists_test.cpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "deskfoundation/rapi_binding.h"
#include "engine_fixture.h"
#include "handheld_contacts.h"
#include "handheld_mail.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/primary_index.h"
#include "mailboxdb/today_index.h"
#include "platform/byte_codec.h"
#include "platform/gwapi.h"
#include "platform/notify.h"
#include "platform/pim_contacts.h"
#include "platform/sqlite_database.h"
#include "platform/testing/qt_app.h"
#include "platform/text.h"
#include "syncengine/address_book_sync.h"
#include "syncengine/fault_points.h"
#include "transferfiles/transfer_file.h"

namespace gw = platform::gw;
using platform::COleDateTime;
using platform::pim::ContactItem;
using platform::pim::ContactProperty;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

constexpr const char* kBook = "Work Contacts";
constexpr const char* kMailbox = "Program Files/Varnholt/pdaclient/ofuser/";

enum class Damage {
  AtRecordEnd,
  InsideRecord,
  ToHeader,
  InsideHeader,
  ToNothing,
  CountOver,
  CountUnder,
  Missing,
  WrongEntries,   // an index file's entries, each one naming no record (its count as it was)
  EntryPastEnd,   // an index file's last entry naming a place past the end of any store
  CountNoFileHolds,  // an index file's count 4294967295: more entries than a file the desktop reads holds
  WrongEntriesCountedOver,  // entries naming no record, under a count of 1000 (a count a file could hold)
  RandomBytes,    // the file's bytes random
  ZeroedSentKey,  // the settings' key of the Sent Items folder, its bytes zeroed
  ChangedSentKey,  // the settings' key of the Sent Items folder, its first character changed
};

const char* NameOf(Damage damage) {
  switch (damage) {
    case Damage::AtRecordEnd: return "cut at the end of a record";
    case Damage::InsideRecord: return "cut inside a record";
    case Damage::ToHeader: return "cut to its header";
    case Damage::InsideHeader: return "cut inside its header";
    case Damage::ToNothing: return "cut to nothing";
    case Damage::CountOver: return "a count over its records";
    case Damage::CountUnder: return "a count under its records";
    case Damage::Missing: return "missing";
    case Damage::WrongEntries: return "entries that name no record";
    case Damage::EntryPastEnd: return "an entry past the end of the store";
    case Damage::CountNoFileHolds: return "a count no file could hold";
    case Damage::WrongEntriesCountedOver: return "entries that name no record, counted over";
    case Damage::RandomBytes: return "random bytes";
    case Damage::ZeroedSentKey: return "the Sent Items folder's key zeroed";
    case Damage::ChangedSentKey: return "the Sent Items folder's key changed";
  }
  return "";
}

// A file's format as far as its damages need it: the length of its header,
// where its count lies, and where each of its records ends.
struct Layout {
  size_t header = 0;      // where the records begin
  size_t headerEnd = 0;   // where the header proper ends (a transfer file's blocks come after it)
  std::optional<size_t> countAt;
  std::vector<size_t> ends;
};

Layout TransferLayout(const std::string& bytes, uint32_t type) {
  Layout layout;
  CTransferFileReader reader(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_EQ(reader.Open(type), TransferStatus::Ok);
  layout.header = reader.Position();
  layout.headerEnd = TRANSFER_HEADER_LENGTH;
  layout.countAt = 12;
  while (!reader.AtEnd()) {
    ContactTransferRecord contact;
    ContactUpdateRecord answer;
    AlarmTransferRecord alarm;
    const bool read = type == TRANSFER_TYPE_CONTACTS        ? reader.ReadContact(contact)
                      : type == TRANSFER_TYPE_CONTACT_UPDATE ? reader.ReadContactUpdate(answer)
                                                             : reader.ReadAlarm(alarm);
    if (!read) break;
    layout.ends.push_back(reader.Position());
  }
  return layout;
}

Layout IndexLayout(const std::string& bytes) {
  Layout layout;
  layout.header = 4;
  layout.countAt = 0;
  for (size_t end = 8; end <= bytes.size(); end += 4) layout.ends.push_back(end);
  return layout;
}

// The records and free blocks of a message store: a frame {kind, length}, the
// body, the frame again.
Layout StoreLayout(const std::string& bytes) {
  Layout layout;
  layout.header = STORE_FIRST_RECORD;
  for (size_t at = STORE_FIRST_RECORD; at + STORE_FRAME_LENGTH <= bytes.size();) {
    at += 2 * STORE_FRAME_LENGTH + platform::LoadU32(reinterpret_cast<const uint8_t*>(bytes.data()) + at + 1);
    layout.ends.push_back(at);
  }
  return layout;
}

// The settings and the blocks of a user store: a block's head {kind, length,
// count}; the count given is the folder tree's.
Layout UserStoreLayout(const std::string& bytes) {
  Layout layout;
  layout.header = 4442;
  for (size_t at = layout.header; at + 9 <= bytes.size();) {
    const auto* head = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
    if (head[0] == 5) layout.countAt = at + 5;
    at += 18 + platform::LoadU32(head + 1);
    layout.ends.push_back(std::min(at, bytes.size()));
  }
  return layout;
}

Layout TodayLayout(const std::string& bytes) {
  Layout layout;
  for (size_t end = TODAY_RECORD_LENGTH; end <= bytes.size(); end += TODAY_RECORD_LENGTH) layout.ends.push_back(end);
  return layout;
}

// The Sent Items folder's key in the settings image behind its 5-byte
// frame: a text slot of 258 bytes at 3404 of the image
// (device_user_record.cpp), UTF-16 units.
constexpr size_t kSentKeyAt = 5 + 3404;
constexpr size_t kSentKeyBytes = 258;
// The key with its first character changed: it names no folder then.
char16_t ChangedKeyCharacter(char16_t first) { return first == u'Q' ? u'R' : u'Q'; }

std::string Damaged(const std::string& bytes, const Layout& layout, Damage damage) {
  const size_t records = layout.ends.size();
  const size_t lastStart = records >= 2 ? layout.ends[records - 2] : layout.header;
  std::string damaged = bytes;
  switch (damage) {
    case Damage::AtRecordEnd: damaged.resize(lastStart); break;
    case Damage::InsideRecord: damaged.resize((lastStart + layout.ends.back()) / 2); break;
    case Damage::ToHeader: damaged.resize(layout.header); break;
    case Damage::InsideHeader: damaged.resize((layout.headerEnd != 0 ? layout.headerEnd : layout.header) / 2); break;
    case Damage::ToNothing: damaged.clear(); break;
    case Damage::CountOver:
    case Damage::CountUnder: {
      auto* count = reinterpret_cast<uint8_t*>(damaged.data()) + *layout.countAt;
      platform::StoreU32(count, platform::LoadU32(count) + (damage == Damage::CountOver ? 1 : -1));
      break;
    }
    case Damage::WrongEntries:
      // Inside a store of a few records, but where none begins; and beyond
      // every entry number a primary index of them holds.
      for (size_t at = layout.header; at + 4 <= damaged.size(); at += 4) {
        platform::StoreU32(reinterpret_cast<uint8_t*>(damaged.data()) + at, static_cast<uint32_t>(7 + 13 * at));
      }
      break;
    case Damage::EntryPastEnd:
      platform::StoreU32(reinterpret_cast<uint8_t*>(damaged.data()) + damaged.size() - 4, 0x7FFFFF00u);
      break;
    case Damage::CountNoFileHolds:
      platform::StoreU32(reinterpret_cast<uint8_t*>(damaged.data()) + *layout.countAt, 0xFFFFFFFFu);
      break;
    case Damage::WrongEntriesCountedOver:
      damaged = Damaged(bytes, layout, Damage::WrongEntries);
      platform::StoreU32(reinterpret_cast<uint8_t*>(damaged.data()) + *layout.countAt, 1000);
      break;
    case Damage::RandomBytes: {
      std::mt19937 random(static_cast<uint32_t>(bytes.size()));
      for (char& byte : damaged) byte = static_cast<char>(random() & 0xFF);
      break;
    }
    case Damage::ZeroedSentKey:
      std::fill(damaged.begin() + kSentKeyAt, damaged.begin() + kSentKeyAt + kSentKeyBytes, '\0');
      break;
    case Damage::ChangedSentKey: {
      auto* first = reinterpret_cast<uint8_t*>(damaged.data()) + kSentKeyAt;
      platform::StoreU16(first, ChangedKeyCharacter(static_cast<char16_t>(platform::LoadU16(first))));
      break;
    }
    case Damage::Missing: break;
  }
  return damaged;
}

// The five index files of the handheld's mailbox, primary first.
constexpr const char* kIndexFileNames[] = {"01{00}.idx", "01{01}.idx", "01{02}.idx", "01{03}.idx", "01{04}.idx"};
std::vector<std::string> IndexFiles() {
  std::vector<std::string> files;
  for (const char* index : kIndexFileNames) files.push_back(std::string(kMailbox) + index);
  return files;
}
// The line of each that says `what` of it, in the same order.
std::vector<std::string> IndexFileLines(const std::string& what) {
  std::vector<std::string> lines;
  for (const char* index : kIndexFileNames) {
    lines.push_back(std::string("The handheld's index file \\Program Files\\Varnholt\\pdaclient\\ofuser\\") + index +
                    " " + what);
  }
  return lines;
}

// One row of the table: files of the handheld (the five index files in one
// row: each is taken alone), a damage, and what the docking that meets it
// must give: its result and the lines its log holds, each once (none: no
// error line at all), and lines it must not hold (a file read two ways).
struct Row {
  std::vector<std::string> files;  // relative to the handheld's root
  Damage damage;
  int result;
  std::vector<std::string> lines;
  std::vector<std::string> absent = {};
};

// The rows of a transfer file whose writer counts its records, as the
// handheld writes it with `records` of them: every damage refuses it, and the
// line names the handheld's file and what was wrong.
std::vector<Row> CountedFileRows(const std::string& name, int records) {
  const std::string refused = "Error: Invalid file: \\Temp\\" + name + ": ";
  const auto counted = [&](int count, int found) {
    return refused + std::to_string(count) + (count == 1 ? " record" : " records") + " counted, " +
           std::to_string(found) + " found";
  };
  const std::string file = "Temp/" + name;
  return {
      {{file}, Damage::AtRecordEnd, 1, {counted(records, records - 1)}},
      {{file}, Damage::InsideRecord, 1, {refused + "record " + std::to_string(records) + " runs past the end of the file"}},
      {{file}, Damage::ToHeader, 1, {counted(records, 0)}},
      {{file}, Damage::InsideHeader, 1, {refused + "the file ends inside its header"}},
      {{file}, Damage::ToNothing, 1, {refused + "the file is empty"}},
      {{file}, Damage::CountOver, 1, {counted(records + 1, records)}},
      {{file}, Damage::CountUnder, 1, {counted(records - 1, records)}},
  };
}

}  // namespace

class HandheldFilesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (HasFatalFailure()) return;
    InstallGroupware();
    CreateDevice();
    if (HasFatalFailure()) return;
    gw::User jane;
    ASSERT_TRUE(m_po->FindUser("jdoe", jane));
    m_jane = jane.id;
    // The mail part: three mails, two appointments whose alarms lie ahead.
    gw::Folder mailbox, calendar;
    ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_MAILBOX, mailbox));
    ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_CALENDAR, calendar));
    for (int i = 1; i <= 3; ++i) {
      gw::Item mail;
      mail.ownerId = m_jane;
      mail.folderId = mailbox.id;
      mail.boxType = gw::BOX_INCOMING;
      mail.subject = "Mail " + std::to_string(i);
      mail.body = "Body of mail " + std::to_string(i);
      ASSERT_NE(m_po->AddItem(mail), 0);
    }
    COleDateTime hour = COleDateTime::GetCurrentTime();
    hour.SetDateTime(hour.GetYear(), hour.GetMonth(), hour.GetDay(), hour.GetHour(), 0, 0);
    for (int i = 1; i <= 2; ++i) {
      gw::Item meeting;
      meeting.ownerId = m_jane;
      meeting.folderId = calendar.id;
      meeting.className = "GW.MESSAGE.APPOINTMENT";
      meeting.boxType = gw::BOX_PERSONAL;
      meeting.subject = "Meeting " + std::to_string(i);
      meeting.startDate = (hour + platform::COleDateTimeSpan(0, 2 + i, 0, 0)).m_dt;
      meeting.endDate = (hour + platform::COleDateTimeSpan(0, 3 + i, 0, 0)).m_dt;
      meeting.alarm = 15.0 / 1440;
      ASSERT_NE(m_po->AddItem(meeting), 0);
    }
    MakeDeviceDatabase(0);
    m_session.m_bCreateAlarmsGW = 1;
    m_session.m_bLimitItemsGW = 0;
    // The contacts part: Jane's book mapped to the category Work, two
    // entries there and two contacts on the handheld.
    m_session.m_nSyncTypeAB = 0;
    m_session.m_nConflictTypeAB = CONFLICT_GW_WINS;
    m_session.m_bConfirmRecordAddAB = 0;
    m_session.m_strLogFolderAB = "C:\\Kestrovane\\Logs Contacts\\";
    std::filesystem::create_directories(DesktopHostPath(m_session.m_strLogFolderAB));
    m_bookId = m_po->AddBook(m_jane, kBook);
    ASSERT_NE(m_bookId, 0);
    auto pair = std::make_unique<AddressBookPair>();
    pair->m_strCategory = "Work";
    pair->m_strAddressBookName = kBook;
    m_session.m_addressBookMap.push_back(std::move(pair));
    m_session.m_nAddressBookMapCount = 1;
    for (const char* name : {"Last Name", "First Name", "", "Suffix", "Title", "Organization"}) {
      auto entry = std::make_unique<FieldMapEntry>();
      entry->m_strTargetField = name;
      entry->m_bMapped = name[0] != 0;
      m_session.m_fieldMap.push_back(std::move(entry));
    }
    AddEntry("Ann", "Lee");
    AddEntry("Cy", "Dee");
    for (const char* last : {"Kay", "Fink"}) {
      auto items = m_contacts.Items();
      std::unique_ptr<ContactItem> contact;
      ASSERT_EQ(items->Add(contact), S_OK);
      contact->Set(ContactProperty::LastName, platform::Utf8ToUtf16(last));
      contact->Set(ContactProperty::FirstName, u"Bo");
      contact->Set(ContactProperty::Categories, u"Work");
      ASSERT_EQ(contact->Save(), S_OK);
    }
    // Both sides in step: the next docking changes nothing.
    ASSERT_EQ(Docking(), 0) << Log();
    ASSERT_EQ(Docking(), 0) << Log();
  }

  void TearDown() override {
    if (HasFailure()) std::printf("%s", Log().c_str());
    m_contacts.Logoff();
    EngineTest::TearDown();
  }

  // Two dockings that meet the same fault: each fails with `line` as the
  // run's status line and in its log; `alsoCheck` looks at each further.
  void EachOfTwoDockingsFailsWith(const std::string& line, const std::function<void()>& alsoCheck) {
    for (int docking = 1; docking <= 2; ++docking) {
      SCOPED_TRACE(docking);
      EXPECT_EQ(Docking(), 1) << Log();
      EXPECT_EQ(m_session.GetStatusText(), line);
      EXPECT_TRUE(HasLineContaining(line)) << Log();
      alsoCheck();
    }
  }

  void AddEntry(const std::string& first, const std::string& last) {
    gw::Entry entry;
    entry.bookId = m_bookId;
    entry.displayName = first + " " + last;
    entry.objectType = 1;
    const int64_t id = m_po->AddEntry(entry);
    ASSERT_NE(id, 0);
    ASSERT_TRUE(m_po->AddField(id, {"Last Name", 1, last, false}));
    ASSERT_TRUE(m_po->AddField(id, {"First Name", 1, first, false}));
  }

  // A docking to its end, with its own engine as the worker loads it for
  // every job: its result, its lines in Lines().
  // The handheld is undocked afterwards whatever happened, so that a failed
  // row leaves no server behind for the next one.
  int Docking() {
    Lines().clear();
    int result = -1;
    if (m_machines.Dock()) {
      StartEngine();
      if (m_app && g_pRapiBinding != nullptr && g_pRapiBinding->m_bRapiInitialised == 1) {
        result = m_app->SyncMain(&m_session);
      }
    }
    if (m_app) m_app->ExitInstance();
    m_app.reset();
    m_machines.Undock();
    EXPECT_NE(result, -1) << "the handheld did not dock";
    return result;
  }

  std::string Log() const {
    std::string text;
    for (const std::string& line : Lines()) text += "  | " + line + "\n";
    return text;
  }
  static std::vector<std::string> ErrorLines() {
    std::vector<std::string> errors;
    for (const std::string& line : Lines()) {
      if (line.find("Error") != std::string::npos) errors.push_back(line);
    }
    return errors;
  }

  // What the handheld holds, as a person would see it: its items (id and
  // subject), its contacts, its armed alarms.
  std::vector<std::string> HandheldItems() {
    std::vector<std::string> items;
    CMailboxDatabase db;
    db.SetReadOnly(true);
    if (db.Open(std::u16string(kDeviceMailboxW)) != 0) return {"(the mailbox does not open)"};
    for (platform::DWORD entry = 0; entry < db.GetPrimaryIndex()->GetCount(); ++entry) {
      if (db.GetPrimaryIndex()->IsTombstone(entry) != 0) continue;
      CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1);
      if (db.GetPrimaryIndex()->ReadItemAt(entry, &item, ITEM_IO_WHOLE) != 0) continue;
      items.push_back(platform::Utf16ToUtf8(item.m_strItemId) + " " + platform::Utf16ToUtf8(item.m_strSubject));
    }
    db.Close();
    std::sort(items.begin(), items.end());
    return items;
  }
  std::vector<std::string> ContactsOnHandheld() {
    std::vector<std::string> list;
    m_contacts.ForEach([&](ContactItem& contact) {
      list.push_back(std::to_string(contact.Oid()) + " " + platform::Utf16ToUtf8(contact.Get(ContactProperty::FirstName)) +
                     " " + platform::Utf16ToUtf8(contact.Get(ContactProperty::LastName)));
      return true;
    });
    std::sort(list.begin(), list.end());
    return list;
  }
  static size_t ArmedAlarms() {
    std::vector<platform::DWORD> handles;
    size_t armed = 0;
    if (!platform::CeGetUserNotificationHandles(handles)) return 0;
    for (const platform::DWORD handle : handles) {
      platform::CE_NOTIFICATION_INFO info;
      if (platform::CeGetUserNotification(handle, info) && info.dwStatus == 0) ++armed;
    }
    return armed;
  }
  // The book's entries as "name link", sorted: one link each to a contact of
  // the handheld, none twice.
  std::vector<std::string> Entries() {
    std::vector<std::string> list;
    for (const int64_t id : m_po->BookEntries(m_bookId)) {
      gw::Entry entry;
      gw::EntryField link;
      if (!m_po->GetEntry(id, entry)) continue;
      list.push_back(entry.displayName + " " +
                     (m_po->GetField(id, LINK_FIELD_RECORD_ID, link) && link.value ? *link.value : std::string()));
    }
    std::sort(list.begin(), list.end());
    return list;
  }

  // The table's rows of one file.
  void RunRows(const std::vector<Row>& rows);

  int64_t m_jane = 0;
  int64_t m_bookId = 0;
  HandheldContacts m_contacts;
};

void HandheldFilesTest::RunRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.files.front() + (row.files.size() > 1 ? " and the others" : "") + ", " + NameOf(row.damage));
    const std::string name = std::filesystem::path(row.files.front()).filename().string();
    const bool transfer = name.rfind("ZVGW", 0) == 0;
    // The contact answer comes only for contacts sent to the handheld: two
    // new entries in the post office for each row.
    const bool answer = name == "ZVGW{4}.DB";
    if (answer) {
      AddEntry("Row", std::to_string(static_cast<int>(row.damage)) + " One");
      AddEntry("Row", std::to_string(static_cast<int>(row.damage)) + " Two");
    }
    const std::string office = m_po->Dump();
    const std::vector<std::string> items = HandheldItems();
    const std::vector<std::string> contacts = ContactsOnHandheld();
    ASSERT_EQ(ArmedAlarms(), 2u);

    auto damage = [&](const std::string& file) {
      const std::string host = m_machines.DeviceHostPath(file);
      const std::string which = std::filesystem::path(file).filename().string();
      if (row.damage == Damage::Missing) {
        ASSERT_TRUE(std::filesystem::remove(host)) << which;
        return;
      }
      const std::string bytes = ReadHostFile(host);
      Layout layout;
      if (which == "ZVGW{1}.DB") layout = TransferLayout(bytes, TRANSFER_TYPE_CONTACTS);
      if (which == "ZVGW{4}.DB") layout = TransferLayout(bytes, TRANSFER_TYPE_CONTACT_UPDATE);
      if (which == "ZVGW{6}.DB") layout = TransferLayout(bytes, TRANSFER_TYPE_ALARM_UPDATE);
      if (which.ends_with(".idx")) layout = IndexLayout(bytes);
      if (which == "Msg01.db") layout = StoreLayout(bytes);
      if (which == "User01.db") layout = UserStoreLayout(bytes);
      if (which == "Idx01.db") layout = TodayLayout(bytes);
      ASSERT_GE(layout.ends.size(), 2u) << which << " has too few records to cut: " << bytes.size() << " bytes";
      WriteHostFile(host, Damaged(bytes, layout, row.damage));
    };
    bool damaged = false;
    // The transfer file as the handheld wrote it, before the engine takes it.
    const std::string before = name == "ZVGW{1}.DB"   ? "Device contacts listed in"
                               : name == "ZVGW{4}.DB" ? "Get Updated Device Contacts"
                                                      : "Get Updated Device Alarms";
    if (transfer) {
      OnLine() = [&](const std::string& line) {
        if (damaged || line.find(before) == std::string::npos) return;
        damaged = true;
        damage(row.files.front());
      };
    } else {
      for (const std::string& file : row.files) damage(file);
      damaged = true;
    }
    EXPECT_EQ(Docking(), row.result) << Log();
    OnLine() = nullptr;
    ASSERT_TRUE(damaged) << "the docking never took " << row.files.front();
    const auto logged = [&](const std::string& line) {
      return std::count_if(Lines().begin(), Lines().end(),
                           [&](const std::string& text) { return text.find(line) != std::string::npos; });
    };
    for (const std::string& line : row.lines) EXPECT_EQ(logged(line), 1) << line << "\n" << Log();
    for (const std::string& line : row.absent) EXPECT_EQ(logged(line), 0) << line << "\n" << Log();
    if (row.lines.empty() || row.result == 0) {
      for (const std::string& error : ErrorLines()) {
        EXPECT_TRUE(std::any_of(row.lines.begin(), row.lines.end(),
                                [&](const std::string& line) { return error.find(line) != std::string::npos; }))
            << "a line no docking that completes writes: " << error;
      }
    }
    // Nothing the handheld could not give is taken for a deletion, and what
    // it could give is kept.
    if (!answer) {
      EXPECT_EQ(m_po->Dump(), office);
      EXPECT_EQ(ContactsOnHandheld(), contacts);
    }
    EXPECT_EQ(HandheldItems(), items);

    // The docking after it, with the file whole: it completes, and each side
    // holds everything once.
    EXPECT_EQ(Docking(), 0) << Log();
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{}) << Log();
    EXPECT_EQ(HandheldItems(), items);
    EXPECT_EQ(ArmedAlarms(), 2u);
    if (answer) {
      const std::vector<std::string> entries = Entries();
      const std::vector<std::string> now = ContactsOnHandheld();
      EXPECT_EQ(entries.size(), contacts.size() + 2) << ::testing::PrintToString(entries);
      EXPECT_EQ(now.size(), entries.size()) << ::testing::PrintToString(now);
      std::set<std::string> links;
      for (const std::string& entry : entries) links.insert(entry.substr(entry.rfind(' ') + 1));
      EXPECT_EQ(links.size(), entries.size()) << "every entry linked to a contact of its own";
    } else {
      EXPECT_EQ(m_po->Dump(), office);
      EXPECT_EQ(ContactsOnHandheld(), contacts);
    }
  }
}

// The handheld's contacts: contactbridge counts its contacts, a record each.
// A list that is not whole is refused as a damaged one is, and the contacts
// part ends before anything is written on either side: half a list would
// make the rest look new, and each side would get the other's records once
// more (4 contacts would become 8, and then the entries 8 too).
TEST_F(HandheldFilesTest, TheContactsFile) { RunRows(CountedFileRows("ZVGW{1}.DB", 4)); }

// The book: the same people on both sides, not linked yet (a first
// docking). A list cut between its records took the one contact it held
// for the whole book: the other entries went to the handheld as new
// contacts, and the docking after it brought the handheld's own back to the
// book as new entries; both sides held three people twice.
TEST_F(HandheldFilesTest, AListCutBetweenItsRecordsDoublesNothingWhereNothingIsLinkedYet) {
  for (const int64_t id : m_po->BookEntries(m_bookId)) {
    ASSERT_TRUE(m_po->SetFieldValue(id, LINK_FIELD_RECORD_ID, std::string("0")));
  }
  const std::vector<std::string> contacts = ContactsOnHandheld();
  const std::string file = m_machines.DeviceHostPath("Temp/ZVGW{1}.DB");
  OnLine() = [&](const std::string& line) {
    if (line.find("Device contacts listed in") == std::string::npos) return;
    const std::string bytes = ReadHostFile(file);
    const Layout layout = TransferLayout(bytes, TRANSFER_TYPE_CONTACTS);
    WriteHostFile(file, bytes.substr(0, layout.ends.front()));
  };
  EXPECT_EQ(Docking(), 1) << Log();
  OnLine() = nullptr;
  EXPECT_TRUE(HasLineContaining("Error: Invalid file: \\Temp\\ZVGW{1}.DB: 4 records counted, 1 found")) << Log();
  EXPECT_EQ(m_session.GetStatusText(),
            "Error: Unable to read the handheld's contacts: \\Temp\\ZVGW{1}.DB: 4 records counted, 1 found");
  EXPECT_EQ(ContactsOnHandheld(), contacts);
  EXPECT_EQ(Entries().size(), 4u);
  // The whole list pairs each person by the names.
  EXPECT_EQ(Docking(), 0) << Log();
  EXPECT_EQ(ContactsOnHandheld(), contacts);
  const std::vector<std::string> entries = Entries();
  EXPECT_EQ(entries.size(), 4u) << ::testing::PrintToString(entries);
  std::set<std::string> links;
  for (const std::string& entry : entries) links.insert(entry.substr(entry.rfind(' ') + 1));
  EXPECT_EQ(links.size(), 4u) << ::testing::PrintToString(entries);
}

// The handheld's answer to the contacts it was sent: contactbridge counts
// nothing in it, so its records are held against the records sent. What it
// answers is linked; a contact it does not answer is found by its names at
// the next docking, never added twice.
TEST_F(HandheldFilesTest, TheContactAnswer) {
  const std::string file = "Temp/ZVGW{4}.DB";
  const std::string refused = "Error: Invalid file: \\Temp\\ZVGW{4}.DB: ";
  const std::string part = "Error: The handheld's answer \\Temp\\ZVGW{4}.DB answers ";
  RunRows({
      {{file}, Damage::AtRecordEnd, 1, {part + "1 of the 2 records sent"}},
      {{file}, Damage::InsideRecord, 1, {refused + "record 2 runs past the end of the file"}},
      {{file}, Damage::ToHeader, 1, {part + "0 of the 2 records sent"}},
      {{file}, Damage::InsideHeader, 1, {refused + "the file ends inside its header"}},
      {{file}, Damage::ToNothing, 1, {refused + "the file is empty"}},
      {{file}, Damage::CountOver, 0, {}},
      {{file}, Damage::CountUnder, 0, {}},
  });
}

// The handheld's answer to the alarms: a record for each alarm sent, under
// the alarm file's count. One that is not whole stores no handle; the mail
// part ends before its copy-back, and the next docking arms the alarms
// again, each once.
TEST_F(HandheldFilesTest, TheAlarmAnswer) { RunRows(CountedFileRows("ZVGW{6}.DB", 2)); }

// The message store keeps no count; its primary index names every record it
// holds. Records it lost come back from the post office, and the files as
// they came are kept in the archive. A store missing from a handheld that
// was docked (its index files name its records) is lost whole: what the
// post office holds comes back, and the run fails and says what could not
// (it said "Device Database Not Found - Create" and completed, while what
// was written on the handheld never arrived).
TEST_F(HandheldFilesTest, TheMessageStore) {
  const std::string file = std::string(kMailbox) + "Msg01.db";
  const std::string cut =
      "Error: The handheld's message store \\Program Files\\Varnholt\\pdaclient\\ofuser\\Msg01.db is cut short: ";
  const std::string unreadable = "Error: Unreadable part of the handheld's message store at offset ";
  RunRows({
      {{file}, Damage::AtRecordEnd, 1, {cut + "1 of the records its index names lies past its end"}},
      {{file}, Damage::InsideRecord, 1, {unreadable}},
      {{file}, Damage::ToHeader, 1, {cut + "5 of the records its index names lie past its end (334 bytes)"}},
      {{file}, Damage::InsideHeader, 1, {unreadable + "0 (167 bytes)", cut + "5 of the records"}},
      {{file}, Damage::ToNothing, 1, {unreadable + "0 (0 bytes)", cut + "5 of the records"}},
      {{file},
       Damage::Missing,
       1,
       {"Error: The handheld's mailbox file \\Program Files\\Varnholt\\pdaclient\\ofuser\\Msg01.db is missing: "
        "pdaclient's items come back to the handheld, and what was written on the handheld since the last docking "
        "could not be read"}},
  });
}

// One bad write cuts the store at the start of its last record and its
// primary index at its last entry: the store looks whole, and the index
// only counts the entry it lost. The run took the index for the only
// damage ("could not be read (6 entries counted, 5 found)"), made it anew
// and completed, and the record was gone for good. A count over the
// entries the index holds that the store has no records for is a store cut
// short; the index is read that way alone, not also as a file merely made
// anew.
TEST_F(HandheldFilesTest, TheMessageStoreAndItsIndexCutTogether) {
  RunRows({
      {{std::string(kMailbox) + "Msg01.db", std::string(kMailbox) + "01{00}.idx"},
       Damage::AtRecordEnd,
       1,
       {"Error: The handheld's message store \\Program Files\\Varnholt\\pdaclient\\ofuser\\Msg01.db is cut short: "
        "its index file 01{00}.idx counts 5 entries but holds 4, and the store holds no record for the 1 entry "
        "missing",
        "Error: The handheld's message store \\Program Files\\Varnholt\\pdaclient\\ofuser\\Msg01.db was cut short "
        "(its index file"},
       {IndexFileLines("could not be read").front()}},
  });
}

// Whole index files whose entries name no record of a whole store (garbage,
// or a primary entry past the store's end): the store is whole, so the
// index is made anew from it, named in a plain line, and the docking
// completes. It failed with "The handheld's message store ... was cut short:
// 11 of the records its index names lie past its end", kept the files as
// damaged and reported the store so, though every record was read.
TEST_F(HandheldFilesTest, WrongIndexEntriesOverAWholeStore) {
  RunRows({
      {IndexFiles(), Damage::WrongEntries, 0,
       IndexFileLines("does not agree with the message store (5 of its entries name no record of it): it is made "
                      "anew from the message store")},
      {{IndexFiles().front()},
       Damage::EntryPastEnd,
       0,
       {IndexFileLines("does not agree with the message store (1 of its entries names no record of it): it is made "
                       "anew from the message store")
            .front()}},
  });
}

// The index files are made from the records, at every docking: one that is
// not whole is named once, made anew, and the docking completes. Each row
// damages the five alike. Only the primary index tells whether the store
// lost records: emptied on a handheld that was used, nothing does (a cut
// at a record's start leaves a store that looks whole), and the docking
// fails once and says what may be lost. A count that no file the desktop
// reads could hold (or random bytes), or entries that name no record under
// a count a file could hold, are garbage, no evidence of a cut: the index
// is named as one made anew, nothing else (the docking failed with "is cut
// short: ... the store holds no record for the 4294967270 entries missing",
// kept the files as damaged and said too that the index was made anew,
// while every record arrived).
TEST_F(HandheldFilesTest, TheIndexFiles) {
  const std::vector<std::string> files = IndexFiles();
  const auto each = [&](const std::string& why) {
    return IndexFileLines("could not be read (" + why + "): it is made anew from the message store");
  };
  const std::string cut = "is cut short";
  const std::string mayBeLost = "a mail written on the handheld since the last docking may be lost";
  const auto withPrimaryUnvouched = [&](const std::string& why) {
    std::vector<std::string> named = each(why);
    named.front() = "Error: " + named.front() + ", but nothing tells now whether the store lost its last records, "
                    "so " + mayBeLost;
    return named;
  };
  RunRows({
      {files, Damage::AtRecordEnd, 0, each("5 entries counted, 4 found")},
      {files, Damage::InsideRecord, 0, each("5 entries counted, 4 found and part of one more")},
      {files, Damage::ToHeader, 0, each("5 entries counted, 0 found")},
      {files, Damage::InsideHeader, 1, withPrimaryUnvouched("it ends inside its count")},
      {files, Damage::ToNothing, 1, withPrimaryUnvouched("the file is empty")},
      // A count over the entries is a store cut with its index (above):
      // nothing tells the two apart, and the store has no record for it.
      {files,
       Damage::CountOver,
       1,
       [&] {
         std::vector<std::string> named = each("6 entries counted, 5 found");
         named.front() = "is cut short: its index file 01{00}.idx counts 6 entries but holds 5, and the store holds "
                         "no record for the 1 entry missing";
         return named;
       }(),
       {IndexFileLines("could not be read").front()}},
      {files, Damage::CountUnder, 0, each("4 entries counted, 5 found")},
      {files, Damage::CountNoFileHolds, 0, each("4294967295 entries counted, 5 found"), {cut}},
      {files, Damage::WrongEntriesCountedOver, 0, each("1000 entries counted, 5 found"), {cut}},
      {files, Damage::RandomBytes, 0, IndexFileLines("could not be read ("), {cut, mayBeLost}},
  });
}

// A mail written on the handheld, and one bad write that cuts the store at
// the start of that last record and takes the primary index with it (every
// index file gone, the primary index emptied, or written anew with no
// entries, as the client leaves it when it ran without its index files):
// the store looks whole and nothing names the lost record. Three dockings
// reported success ("Device Database Not Found - Create", or the index made
// anew) and the mail never went out. The first docking fails and says a
// mail written since the last docking may be lost; the one after it
// completes.
TEST_F(HandheldFilesTest, AMailLostWithThePrimaryIndexIsNamed) {
  const std::string store = m_machines.DeviceHostPath(std::string(kMailbox) + "Msg01.db");
  const std::string primary = m_machines.DeviceHostPath(IndexFiles().front());
  const std::string line =
      "Error: The handheld's index file \\Program Files\\Varnholt\\pdaclient\\ofuser\\01{00}.idx ";
  const std::string mayBeLost =
      ": it is made anew from the message store, but nothing tells now whether the store lost its last records, so "
      "a mail written on the handheld since the last docking may be lost: look in pdaclient for what was written "
      "there, and write again what is missing";
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string why;
  };
  const Case cases[] = {
      {"every index file missing",
       [&] {
         for (const std::string& file : IndexFiles()) ASSERT_TRUE(std::filesystem::remove(m_machines.DeviceHostPath(file)));
       },
       "is missing"},
      {"the primary index emptied", [&] { WriteHostFile(primary, ""); }, "could not be read (the file is empty)"},
      {"the primary index counting none", [&] { WriteHostFile(primary, std::string(4, '\0')); },
       "counts no entries while the message store holds 5 records"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string office = m_po->Dump();
    const std::vector<std::string> items = HandheldItems();
    const size_t before = ReadHostFile(store).size();
    {
      CMailboxDatabase db;
      ASSERT_EQ(db.Open(std::u16string(kDeviceMailboxW)), 0);
      ASSERT_EQ(AppendSentMailToBob(db, platform::Utf8ToUtf16("ZV.2FC: 1 :" + std::to_string(900 + ++n)),
                                    u"Written since the last docking"),
                0);
      db.Close();
    }
    ASSERT_GT(ReadHostFile(store).size(), before);
    std::filesystem::resize_file(store, before);
    c.damage();
    ASSERT_FALSE(HasFatalFailure());

    m_session.SetStatusText("");
    EXPECT_EQ(Docking(), 1) << Log();
    EXPECT_EQ(m_session.GetStatusText(), line + c.why + mayBeLost);
    EXPECT_TRUE(HasLineContaining(line + c.why + mayBeLost)) << Log();
    EXPECT_FALSE(HasLineContaining("is cut short")) << Log();
    EXPECT_EQ(m_po->Dump(), office);
    EXPECT_EQ(HandheldItems(), items);
    EXPECT_EQ(Docking(), 0) << Log();
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{}) << Log();
    EXPECT_EQ(m_po->Dump(), office);
    EXPECT_EQ(HandheldItems(), items);
  }
}

// The settings file: a damaged folder tree is taken again from the post
// office; settings that do not read are made anew, and what only the
// handheld knew is named for the person to check, also when the file is
// missing from a handheld that was docked (the settings were back to their
// defaults, and the run completed without a word). A special folder's key
// that names no folder, zeroed or changed, is taken again from the post
// office (it stayed so, and the client had no Sent Items).
TEST_F(HandheldFilesTest, TheSettingsFile) {
  const std::string file = std::string(kMailbox) + "User01.db";
  const std::string handheldFile = "Error: The handheld's settings file \\Program Files\\Varnholt\\pdaclient\\ofuser\\User01.db ";
  const std::string remade = handheldFile + "could not be read (";
  const std::string folders = "Error: The handheld's folder records are damaged";
  const std::string check = "): it is made anew, with its folders taken from pdaclient. The handheld's own settings "
                            "are back to their defaults: check pdaclient's options on the handheld (its start-up "
                            "password, which is not set now";
  const std::string everySetting =
      "The handheld's own settings are back to their defaults: check pdaclient's options on the handheld (its "
      "start-up password, which is not set now, the work day, the length and alarm of new appointments, the "
      "priority of new items, the list and calendar views, and the folder shown at start)";
  const auto sentKey = [] {
    CMailboxDatabase db;
    db.SetReadOnly(true);
    const std::u16string key =
        db.Open(std::u16string(kDeviceMailboxW)) == 0 ? db.GetSettings()->GetText(USER_TEXT_SENT_KEY) : u"";
    db.Close();
    return key;
  };
  const std::u16string sentItems = sentKey();
  gw::Folder sent;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_SENT_ITEMS, sent));
  ASSERT_EQ(platform::Utf16ToUtf8(sentItems), sent.folderId);
  std::u16string changed = sentItems;
  changed[0] = ChangedKeyCharacter(changed[0]);
  RunRows({
      {{file}, Damage::Missing, 1, {handheldFile + "is missing: it is made anew, with its folders taken from pdaclient. " +
                                    everySetting}},
      {{file},
       Damage::ZeroedSentKey,
       0,
       {"The handheld's settings named no folder as its Sent Items (its key is empty): the Sent Items folder's key "
        "is taken again from pdaclient"}},
      {{file},
       Damage::ChangedSentKey,
       0,
       {"The handheld's settings named no folder as its Sent Items (its key \"" + platform::Utf16ToUtf8(changed) +
        "\" names no folder): the Sent Items folder's key is taken again from pdaclient"}},
      {{file}, Damage::AtRecordEnd, 0, {folders}},
      {{file}, Damage::InsideRecord, 0, {folders}},
      {{file}, Damage::ToHeader, 0, {folders}},
      {{file}, Damage::InsideHeader, 1, {remade + "its settings end after 2221 of their 4437 bytes" + check}},
      {{file}, Damage::ToNothing, 1, {remade + "the file is empty" + check}},
      {{file}, Damage::CountOver, 0, {folders}},
      {{file}, Damage::CountUnder, 0, {folders}},
  });
  EXPECT_EQ(sentKey(), sentItems);
}

// The Today index is the handheld's alone: no docking reads it, each one
// writes it anew. It has no header and no count.
TEST_F(HandheldFilesTest, TheTodayIndex) {
  // A task of today besides the unread mail, so the index has two records
  // to cut at any hour (after nine in the evening the meetings fall on the
  // next day).
  COleDateTime today = COleDateTime::GetCurrentTime();
  today.SetDateTime(today.GetYear(), today.GetMonth(), today.GetDay(), 0, 0, 0);
  ASSERT_NE(AddJanesDatedItem(gw::FOLDER_MAILBOX, "GW.MESSAGE.TASK", gw::BOX_INCOMING, "Open task", today.m_dt, today.m_dt), 0);
  ASSERT_EQ(Docking(), 0) << Log();
  const std::string file = std::string(kMailbox) + "Idx01.db";
  RunRows({
      {{file}, Damage::AtRecordEnd, 0, {}},
      {{file}, Damage::InsideRecord, 0, {}},
      {{file}, Damage::ToNothing, 0, {}},
  });
}

// The handheld's contacts store itself: not a file a docking takes, but the
// one contactbridge reads the contacts from and writes them into.

// Runs statements on a SQLite store of the handheld as the test's own
// connection.
void RunOnStore(const std::string& path, const char* sql) {
  platform::sqlite::OpenError error;
  auto db = platform::sqlite::Database::Open(path, platform::sqlite::Create::No, error);
  ASSERT_TRUE(db) << error.text;
  ASSERT_EQ(db->exec(sql), SQLITE_OK) << db->message();
}

// Cut in half: every docking failed its contacts part with "Unable to read
// the handheld's contacts", never naming the store, and a contact added on
// the handheld never arrived. Each docking names the store and what the
// person can do, and promises nothing it then does not do; once the person
// removes the damaged store, the handheld makes a new one and the next
// docking brings the book to it, as the line says. The desktop noted its
// advice before it gave it: the store made anew is the advice followed, said
// in a plain line, no failure (it failed as a store gone missing by itself,
// what the advice had said would go named as lost once more).
TEST_F(HandheldFilesTest, TheContactsStoreCutInHalf) {
  const std::string office = m_po->Dump();
  const std::vector<std::string> contacts = ContactsOnHandheld();
  {
    auto items = m_contacts.Items();
    std::unique_ptr<ContactItem> contact;
    ASSERT_EQ(items->Add(contact), S_OK);
    contact->Set(ContactProperty::LastName, u"Added Since");
    contact->Set(ContactProperty::Categories, u"Work");
    ASSERT_EQ(contact->Save(), S_OK);
  }
  m_contacts.Logoff();
  const std::string store = m_machines.device() + "/contacts.db";
  // The store whole in its file, as a handheld keeps it, then cut.
  RunOnStore(store, "PRAGMA wal_checkpoint(TRUNCATE)");
  ASSERT_FALSE(HasFatalFailure());
  const std::string bytes = ReadHostFile(store);
  WriteHostFile(store, bytes.substr(0, bytes.size() / 2));
  const std::string line =
      "Error: Unable to read the handheld's contacts: the handheld's contacts store contacts.db is damaged, and "
      "nothing of it can be read. Restore the handheld's contacts from a backup; or remove contacts.db from the "
      "handheld, which then makes a new, empty store that the next synchronization fills with the contacts of the "
      "address books mapped to it (what was added on the handheld since the last synchronization is lost then)";
  EachOfTwoDockingsFailsWith(line, [&] { EXPECT_EQ(m_po->Dump(), office); });
  for (const char* file : {"contacts.db", "contacts.db-wal", "contacts.db-shm"}) {
    std::filesystem::remove(m_machines.device() + "/" + file);
  }
  // A store made anew as advised: the book comes back, and the run says so.
  EXPECT_EQ(Docking(), 0) << Log();
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{}) << Log();
  EXPECT_TRUE(HasLineContaining("The handheld's contacts store contacts.db was removed, as the last docking advised "
                                "for the damaged store, and is made anew: pdaclient's contacts come back to the "
                                "handheld"))
      << Log();
  EXPECT_EQ(Entries().size(), 4u);
  std::vector<std::string> names, before;
  for (const std::string& contact : ContactsOnHandheld()) names.push_back(contact.substr(contact.find(' ') + 1));
  for (const std::string& contact : contacts) before.push_back(contact.substr(contact.find(' ') + 1));
  std::sort(names.begin(), names.end());
  std::sort(before.begin(), before.end());
  EXPECT_EQ(names, before) << "the book's contacts on a new store";
}

// A store that reads but cannot be written: the contacts for the handheld
// are refused, and each docking said so with "the others are found by their
// names at the next synchronization", which the next one never did. The
// line names the store and what the person can do; once it can be written,
// the docking carries the contact, once.
TEST_F(HandheldFilesTest, AContactsStoreThatCannotBeWritten) {
  AddEntry("Nell", "New");
  m_contacts.Logoff();
  const std::string store = m_machines.device() + "/contacts.db";
  // Every write refused, as the handheld refuses a store it cannot write.
  RunOnStore(store,
             "CREATE TRIGGER refuse_add BEFORE INSERT ON contact BEGIN SELECT RAISE(FAIL, 'not writable'); END;"
             "CREATE TRIGGER refuse_change BEFORE UPDATE ON contact BEGIN SELECT RAISE(FAIL, 'not writable'); END;");
  ASSERT_FALSE(HasFatalFailure());
  const std::string line =
      "Error: Unable to write the contacts: the handheld's contacts store contacts.db cannot be written (the "
      "handheld refuses to write it): no contact was saved there. Make contacts.db writable on the handheld; until "
      "then every synchronization of the contacts ends here";
  EachOfTwoDockingsFailsWith(line, [&] {
    EXPECT_TRUE(HasLineContaining("answers 0 of the 1 record sent: the handheld's contacts store refused the others"))
        << Log();
    EXPECT_FALSE(HasLineContaining("next synchronization")) << Log();
  });
  RunOnStore(store, "DROP TRIGGER refuse_add; DROP TRIGGER refuse_change;");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Docking(), 0) << Log();
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{}) << Log();
  const std::vector<std::string> now = ContactsOnHandheld();
  EXPECT_EQ(std::count_if(now.begin(), now.end(),
                          [](const std::string& contact) { return contact.ends_with(" Nell New"); }),
            1)
      << ::testing::PrintToString(now);
}

// A whole list that lacks a contact once (the handheld gave a short list and
// counted it so): the entry linked to it stays as it is, linked, and nothing
// is written for it; the next docking, with the contact listed again, pairs
// the two by their link. Neither side ever holds the person twice.
TEST_F(HandheldFilesTest, AContactMissingFromOneWholeListIsNeverDoubled) {
  const std::string file = m_machines.DeviceHostPath("Temp/ZVGW{1}.DB");
  const std::string office = m_po->Dump();
  const std::vector<std::string> contacts = ContactsOnHandheld();
  const std::vector<std::string> entries = Entries();
  OnLine() = [&](const std::string& line) {
    if (line.find("Device contacts listed in") == std::string::npos) return;
    // The list without its last contact, counted as it is.
    const std::string bytes = ReadHostFile(file);
    std::string shorter = bytes.substr(0, Damaged(bytes, TransferLayout(bytes, TRANSFER_TYPE_CONTACTS),
                                                  Damage::AtRecordEnd).size());
    auto* count = reinterpret_cast<uint8_t*>(shorter.data()) + 12;
    platform::StoreU32(count, platform::LoadU32(count) - 1);
    WriteHostFile(file, shorter);
  };
  EXPECT_EQ(Docking(), 0) << Log();
  OnLine() = nullptr;
  EXPECT_TRUE(HasLineContaining("Total Records on Handheld: 3")) << Log();
  EXPECT_EQ(m_po->Dump(), office);
  EXPECT_EQ(ContactsOnHandheld(), contacts);
  EXPECT_EQ(Docking(), 0) << Log();
  EXPECT_TRUE(HasLineContaining("Total Records on Handheld: 4")) << Log();
  EXPECT_EQ(m_po->Dump(), office);
  EXPECT_EQ(ContactsOnHandheld(), contacts);
  EXPECT_EQ(Entries(), entries);
}

// A file of the handheld's mailbox that the open cannot read, whatever made
// it so, stops the mail part with the handheld's file named, not the
// desktop's working folder alone.
TEST_F(HandheldFilesTest, AFileThatStopsTheMailPartIsNamedAsTheHandheldsFile) {
  using Self = std::remove_pointer_t<decltype(this)>;
  SetHoldPointHook(
      [](void* context, std::string_view point) {
        if (point != "read-in") return;
        // The working copy's length index cannot be opened as a file.
        auto* self = static_cast<Self*>(context);
        const std::string index = self->DesktopHostPath(self->m_app->GetWorkingDirectory()) + "/01{03}.idx";
        std::filesystem::remove(index);
        std::filesystem::create_directory(index);
      },
      this);
  Lines().clear();
  DockAndStart();
  ASSERT_FALSE(HasFatalFailure());
  const int result = m_app->SyncMain(&m_session);
  SetHoldPointHook(nullptr, nullptr);
  m_app->ExitInstance();
  m_app.reset();
  m_machines.Undock();
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(HasLineContaining("Error: Unable to open the handheld's database file "
                                "\\Program Files\\Varnholt\\pdaclient\\ofuser\\01{03}.idx (its copy in C:\\Temp\\"))
      << Log();
  EXPECT_NE(m_session.GetStatusText().find("\\ofuser\\01{03}.idx"), std::string::npos) << m_session.GetStatusText();
}

// A settings file cut before its first block still names its mailbox: the
// file made anew keeps the generation the cut bytes hold, under which the
// journals and the keys of the items made for the handheld's records know
// this mailbox (a docking cut off before its copy-back finds what it made
// by it, and makes nothing twice). A file with nothing left gets a new one.
TEST_F(HandheldFilesTest, ASettingsFileMadeAnewKeepsTheGenerationItsCutBytesHold) {
  const auto generation = [] {
    CMailboxDatabase db;
    db.SetReadOnly(true);
    const uint64_t value =
        db.Open(std::u16string(kDeviceMailboxW)) == 0 ? db.GetSettings()->m_qwGeneration : uint64_t{0};
    db.Close();
    return value;
  };
  const std::string file = m_machines.DeviceHostPath(std::string(kMailbox) + "User01.db");
  const uint64_t before = generation();
  ASSERT_NE(before, 0u);
  WriteHostFile(file, ReadHostFile(file).substr(0, 2221));
  EXPECT_EQ(Docking(), 1) << Log();
  EXPECT_TRUE(HasLineContaining("its settings end after 2221 of their 4437 bytes")) << Log();
  EXPECT_EQ(generation(), before);
  WriteHostFile(file, "");
  EXPECT_EQ(Docking(), 1) << Log();
  const uint64_t after = generation();
  EXPECT_NE(after, 0u);
  EXPECT_NE(after, before);
  EXPECT_EQ(Docking(), 0) << Log();
  EXPECT_EQ(generation(), after);
}
