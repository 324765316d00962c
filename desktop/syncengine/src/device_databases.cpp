// The handheld's mailbox database files in and out, the handheld's facts,
// closing the handheld client, and the contacts transfer files.
//
// The engine never opens the database where it lies: it copies the file set
// into the desktop working directory, merges there, and copies the set back.
// The copy back replaces the handheld's set as a whole (file_set_commit.h):
// new copies under temporary names first, then the renames, so that a failed
// or undocked copy-back leaves the old set or, once the renames have begun,
// a set that the next reader completes.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device_file_set.h"
#include "deskfoundation/desktop_files.h"
#include "deskfoundation/device_files.h"
#include "deskfoundation/folder_operations.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/rapi_binding.h"
#include "deskfoundation/registry_helpers.h"
#include "deskfoundation/remote_call.h"
#include "deskfoundation/text_utils.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/file_set_commit.h"
#include "mailboxdb/index_file.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/user_store.h"
#include "platform/byte_codec.h"
#include "platform/rapi.h"
#include "platform/datetime.h"
#include "platform/link_protocol.h"
#include "platform/machine_clock.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "syncengine/address_book_sync.h"
#include "syncengine/sync_engine_app.h"
#include "syncrunner/sync_session.h"
#include "transferfiles/transfer_file.h"

namespace {

constexpr platform::UINT kTextClosingClient = 1056;
constexpr const char* kMailboxValue = "Mailbox Directory";
constexpr const char* kResetMarker = "default.ini";
constexpr const char* kClientWindowTitle = "pdaclient";
constexpr size_t kSetFiles = 8;          // the file set, the Today index last
constexpr size_t kReadFiles = 7;         // the Today index is not read
constexpr size_t kMessageStoreFile = 5;  // "MsgNN.db", without which the rest means nothing
constexpr size_t kUserStoreFile = 6;     // "UserNN.db", with the settings image
// The user store's front: a frame {kind 6, u32 length} and the settings
// image (user_store.h).
constexpr platform::BYTE kSettingsFrameKind = 6;
constexpr size_t kSettingsImageAt = 5;
constexpr int kDeleteTries = 3;

// DeviceMemoryInfo, the reply of ZVMGetDeviceMemory (20 bytes, little-endian):
//   0  u32  available physical memory, KB
//   4  u32  total physical memory, KB
//   8  u32  OS major version
//  12  u32  OS minor version
//  16  u32  OS build number
constexpr size_t DEVICE_MEMORY_INFO_LENGTH = 20;
constexpr size_t OFF_AVAILABLE_KB = 0;
constexpr size_t OFF_TOTAL_KB = 4;
constexpr size_t OFF_OS_MAJOR = 8;
constexpr size_t OFF_OS_MINOR = 12;
constexpr size_t OFF_OS_BUILD = 16;

// A u32 status reply of the contact and alarm exports.
constexpr size_t STATUS_REPLY_LENGTH = 4;

// The contacts transfer files on the handheld and their desktop names.
constexpr const char* kDeviceContactsFile = TransferFileOf(TransferFile::Contacts).m_pszHandheldPath;
constexpr const char* kDeviceContactAnswerFile = TransferFileOf(TransferFile::ContactAnswer).m_pszHandheldPath;
constexpr const char* kContactsFileName = TransferFileName(TransferFile::Contacts);
constexpr const char* kContactAnswerFileName = TransferFileName(TransferFile::ContactAnswer);

// The file whose stamp tells the handheld's clock (ReadHandheldClock).
constexpr const char* kDeviceClockFolder = "\\Temp\\";
constexpr char16_t kDeviceClockFile[] = u"ZVClock.tmp";

std::vector<std::string> fileSetNames() {
  std::vector<std::string> names;
  for (const std::u16string& name : DatabaseFileSetNames(1)) names.push_back(platform::Utf16ToUtf8(name));
  return names;
}

std::vector<std::u16string> toNames(const std::vector<std::string>& names) {
  std::vector<std::u16string> result;
  for (const std::string& name : names) result.push_back(platform::Utf8ToUtf16(name));
  return result;
}

bool connected() { return g_pRapiBinding != nullptr && g_pRapiBinding->m_bRapiInitialised != 0; }

// Why the handheld's contacts store refused a call of contactbridge, in a
// person's words with what the person can do, naming the store's file;
// empty for a status that names no such cause. Nothing here promises what
// the next docking would not do: every docking meets the store as it is.
std::string ContactsStoreFaultText(uint32_t status) {
  const std::string store = std::string("the handheld's contacts store ") + CONTACTS_STORE_FILE;
  switch (status) {
    case CONTACTS_STORE_DAMAGED:
      return store +
             " is damaged, and nothing of it can be read. Restore the handheld's contacts from a backup; or remove " +
             CONTACTS_STORE_FILE +
             " from the handheld, which then makes a new, empty store that the next synchronization fills with the "
             "contacts of the address books mapped to it (what was added on the handheld since the last "
             "synchronization is lost then)";
    case CONTACTS_STORE_NOT_WRITABLE:
      return store + " cannot be written (the handheld refuses to write it): no contact was saved there. Make " +
             CONTACTS_STORE_FILE + " writable on the handheld; until then every synchronization of the contacts ends here";
    case CONTACTS_STORE_FULL:
      return store + " cannot be written, the handheld's storage is full: no contact was saved there. Make room on "
                     "the handheld; until then every synchronization of the contacts ends here";
    default: return std::string();
  }
}

// What is wrong with an index file that is not whole, in a person's words.
std::string IndexFileDamageText(const IndexFileCheck& check) {
  if (!check.opened) return "it cannot be opened";
  if (check.length == 0) return "the file is empty";
  if (check.length < 4) return "it ends inside its count";
  std::string text = CountOf(check.counted, "entry", "entries") + " counted, " + std::to_string(check.found) + " found";
  if ((check.length - 4) % 4 != 0) text += " and part of one more";
  return text;
}

}  // namespace

// ---- Where the database lies, the handheld's facts, its client ---------------------

platform::BYTE CSyncEngineApp::FindMailboxDirectory() {
  if (g_pRapiBinding == nullptr) return 1;
  std::string folder = ReadDeviceRegString(ENGINE_SETTINGS_KEY, kMailboxValue, platform::HKEY_CURRENT_USER);
  if (folder.empty()) {
    folder = m_pSession != nullptr && !m_pSession->m_strMailboxDirectory.empty() ? m_pSession->m_strMailboxDirectory
                                                                                   : DEFAULT_MAILBOX_FOLDER;
  }
  m_strDeviceMailboxDirectory = AddBackslash(folder) + MAILBOX_SUBFOLDER;
  if (m_pSession != nullptr) {
    RegWriteString(m_pSession->m_strProfileKey + "Environment", kMailboxValue, folder, platform::HKEY_CURRENT_USER);
  }
  return 0;
}

void CSyncEngineApp::QueryDeviceInfo(int flag) {
  if (flag == 0 || !connected()) return;
  std::vector<uint8_t> reply;
  if (!InvokeStream(u"devicemanager", u"ZVMGetDeviceMemory", {}, DEVICE_MEMORY_INFO_LENGTH, reply)) return;
  // A shorter reply leaves the fields it does not reach 0.
  reply.resize(DEVICE_MEMORY_INFO_LENGTH, 0);
  const uint8_t* info = reply.data();
  const unsigned long major = platform::LoadU32(info + OFF_OS_MAJOR);
  const unsigned long minor = platform::LoadU32(info + OFF_OS_MINOR);
  char line[128];
  LogStep(" ", 0);
  std::snprintf(line, sizeof line, "Device OS Version: %lu.%lu.%lu", major, minor,
                static_cast<unsigned long>(platform::LoadU32(info + OFF_OS_BUILD)));
  LogStep(line, 0);
  LogStep("Device Memory: " + FormatThousands(platform::LoadU32(info + OFF_TOTAL_KB)), 0);
  LogStep("Device Memory Available: " + FormatThousands(platform::LoadU32(info + OFF_AVAILABLE_KB)), 0);
  m_dwDeviceOsMajor = static_cast<platform::DWORD>(major);
  m_dwDeviceOsMinor = static_cast<platform::DWORD>(minor);
}

std::string CSyncEngineApp::DeviceId() const { return connected() ? g_pRapiBinding->GetDeviceId() : std::string(); }

platform::BYTE CSyncEngineApp::CloseDeviceClient() {
  ShowStepText(LoadAppString(kTextClosingClient));
  if (!connected()) return 1;
  // The handheld library closes the client's window and waits, bounded, for
  // it to go: 1 closed, 0 no such window; anything else leaves it running.
  const HRESULT result =
      InvokeBlock(u"devicemanager", u"ZVMCloseApplication", RemoteTextInput(kClientWindowTitle));
  return result == 0 || result == 1 ? 0 : 1;
}

// ---- The file set ------------------------------------------------------------------

CSyncEngineApp::CopyInResult CSyncEngineApp::ReadDeviceDatabases(const std::string& workingDirectory,
                                                                 std::string* cause) {
  CopyInResult result = COPY_IN_READ;
  const auto fail = [&](const std::string& line) {
    LogStep(line, 3);
    if (cause != nullptr && cause->empty()) *cause = line;
    result = COPY_IN_FAILED;
  };
  const std::vector<std::string> names = fileSetNames();
  const std::string device = AddBackslash(m_strDeviceMailboxDirectory);
  const std::string working = AddBackslash(workingDirectory);
  do {
    if (IsCancelRequested()) {
      result = COPY_IN_FAILED;
      break;
    }
    if (!CreateDirectoryPath(working, platform::FALSE, platform::TRUE) || m_strDeviceMailboxDirectory.empty()) {
      result = COPY_IN_FAILED;
      break;
    }
    LogStep("Device Database Directory: " + m_strDeviceMailboxDirectory, 1);
    CloseDeviceClient();
    // Nothing on the handheld writes the database from here until the
    // copy-back has ended (or, when its set went in place before the run's
    // stamp, until the clock reaches it): a client the user opens meanwhile
    // waits.
    m_bLockUntilStamp = false;
    ReleaseDeviceDatabases();
    m_pRunWriterLock = std::make_unique<DeviceWriterLock>();
    if (std::string line; !TakeDeviceWriterLock(*m_pRunWriterLock, line)) {
      fail(line);
      break;
    }
    // A copy-back that was cut off is finished (or its unused copies go)
    // before anything is read.
    DeviceFileSetStorage storage(device);
    if (CompletePendingFileSet(storage, toNames(names), true) != FILE_SET_OK) {
      fail("Error: Unable to complete the handheld's database files: " + device + "ZVFileSet.lst");
      break;
    }
    if (::DeleteDeviceFile(device + kResetMarker, platform::FALSE)) {
      result = COPY_IN_FAILED;
      break;
    }
    ReadHandheldClock();
    ReadHandheldZone();
    // The files as they are before anything is read, for the copy-back to
    // compare; one larger than a handheld's database can be is not read
    // (it would fill the desktop's memory and go back to the handheld and
    // into the archive).
    for (size_t i = 0; i < kSetFiles && result != COPY_IN_FAILED; ++i) {
      DeviceFileStamp stamp;
      if (!storage.Stamp(platform::Utf8ToUtf16(names[i]), stamp)) {
        fail("Error: Unable to Read Device Database: " + device + names[i]);
      } else if (stamp.exists && stamp.size > kMaxDeviceDatabaseBytes) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "Error: The handheld's database file %s is %llu bytes long, more than a handheld's database "
                      "can be (%llu bytes): it is not read",
                      names[i].c_str(), static_cast<unsigned long long>(stamp.size),
                      static_cast<unsigned long long>(kMaxDeviceDatabaseBytes));
        fail(line);
      }
      m_copyInStamps.push_back(stamp);
    }
    if (result == COPY_IN_FAILED) break;
    ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
    ReportProgress(WM_SYNC_SHOW_PROGRESS, kSetFiles);
    // A missing file is made new (the index files are rebuilt from the
    // store), and the rest is copied. Without the message store the salvage
    // decides what the others mean: on a new handheld nothing (the working
    // copy is made new), on one that was docked a lost store.
    for (size_t i = 0; i < kSetFiles && result != COPY_IN_FAILED; ++i) {
      if (IsCancelRequested()) {
        result = COPY_IN_FAILED;
        break;
      }
      if (i < kReadFiles) {
        const std::string path = device + names[i];
        if (!DeviceFileExists(path)) {
          LogStep("Device Database Not Found - Create", 3);
          DeleteDesktopFile(working + names[i], platform::FALSE);
          result = COPY_IN_MADE_NEW;
        } else if (CopyDeviceFileToDesktop(path, working + names[i]) != 0) {
          fail("Error: Unable to Read Device Database: " + path);
          break;
        }
      }
      ReportProgress(WM_SYNC_PROGRESS_STEP, 0);
    }
  } while (false);
  if (result == COPY_IN_FAILED) ReleaseDeviceDatabases();
  ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
  return result;
}

void CSyncEngineApp::ReadHandheldClock() {
  m_handheldClockAhead.reset();
  CRapiBinding* const binding = g_pRapiBinding;
  if (!connected() || binding->CeCreateFile == nullptr || binding->CeCloseHandle == nullptr) return;
  // An empty file: made without a write, so the link's faults that count
  // writes (and a full handheld) do not meet it.
  DeviceFileSetStorage temp(kDeviceClockFolder);
  const std::u16string path = platform::Utf8ToUtf16(temp.PathOf(kDeviceClockFile));
  platform::FILETIME before;
  platform::GetSystemTimeAsFileTime(&before);
  const platform::HANDLE file =
      binding->CeCreateFile(path.c_str(), platform::GENERIC_WRITE, 0, nullptr, platform::CREATE_ALWAYS, 0, nullptr);
  platform::FILETIME after;
  platform::GetSystemTimeAsFileTime(&after);
  if (file == platform::INVALID_HANDLE_VALUE) {
    LogStep("The handheld's clock could not be read: its changes are dated by it as it stands", 1);
    return;
  }
  binding->CeCloseHandle(file);
  DeviceFileStamp stamp;
  const bool stamped = temp.Stamp(kDeviceClockFile, stamp) && stamp.exists;
  temp.Delete(kDeviceClockFile);
  if (!stamped) {
    LogStep("The handheld's clock could not be read: its changes are dated by it as it stands", 1);
    return;
  }
  // The file was made between the two readings of the desktop's clock.
  const int64_t middle = static_cast<int64_t>(before.Value() / 2 + after.Value() / 2);
  const int64_t ahead = static_cast<int64_t>(stamp.written) - middle;
  const int64_t seconds = (ahead >= 0 ? ahead + 5000000 : ahead - 5000000) / 10000000;
  m_handheldClockAhead = seconds;
  if (seconds != 0) {
    char line[160];
    const long long apart = seconds < 0 ? -seconds : seconds;
    std::snprintf(line, sizeof line, "The handheld's clock is %lld second%s %s the desktop's", apart,
                  apart == 1 ? "" : "s", seconds < 0 ? "behind" : "ahead of");
    LogStep(line, 1);
  }
}

void CSyncEngineApp::ReadHandheldZone() {
  m_handheldUtcOffset.reset();
  std::vector<uint8_t> reply;
  // A zone lies within a day of UTC; anything else is no answer.
  constexpr int32_t kMaxUtcOffset = 86400;
  if (connected() && InvokeStream(u"devicemanager", u"ZVMGetTimeZone", {}, sizeof(uint32_t), reply) &&
      reply.size() == sizeof(uint32_t)) {
    const auto offset = static_cast<int32_t>(platform::LoadU32(reply.data()));
    if (offset > -kMaxUtcOffset && offset < kMaxUtcOffset) m_handheldUtcOffset = offset;
  }
  if (!m_handheldUtcOffset) {
    LogStep("The handheld's time zone could not be read: its Today screen counts the desktop's day", 1);
    return;
  }
  int64_t now = 0;
  int64_t nanoseconds = 0;
  platform::MachineClockNow(now, nanoseconds);
  const int32_t desktop = platform::MachineUtcOffset(now);
  if (*m_handheldUtcOffset == desktop) return;
  const auto zone = [](int32_t offset) {
    const int32_t minutes = (offset < 0 ? -offset : offset) / 60;
    char text[16];
    std::snprintf(text, sizeof text, "UTC%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return std::string(text);
  };
  LogStep("The handheld's time zone is " + zone(*m_handheldUtcOffset) + ", the desktop's " + zone(desktop), 1);
}

platform::COleDateTime CSyncEngineApp::HandheldNow() const {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  platform::MachineClockNow(seconds, nanoseconds);
  seconds += m_handheldClockAhead.value_or(0);
  seconds += m_handheldUtcOffset ? *m_handheldUtcOffset : platform::MachineUtcOffset(seconds);
  platform::SYSTEMTIME wall;
  const platform::FILETIME ticks = platform::FileTimeFromUnix(seconds, 0);
  if (!platform::FileTimeToSystemTime(&ticks, &wall)) return platform::COleDateTime::GetCurrentTime();
  return platform::COleDateTime(wall);
}

void CSyncEngineApp::ReleaseDeviceDatabases() {
  if (!m_bLockUntilStamp) m_pRunWriterLock.reset();
  m_copyInStamps.clear();
  m_bOwnSetPending = false;
}

bool CSyncEngineApp::HandheldStoppedAnswering() const {
  return g_pRapiBinding != nullptr && !g_pRapiBinding->StoppedAnsweringLine().empty();
}

bool CSyncEngineApp::EndIfCutOff(SyncSession& session) {
  const std::string line = g_pRapiBinding != nullptr ? g_pRapiBinding->StoppedAnsweringLine() : std::string();
  if (line.empty()) return false;
  const uint16_t mode = m_nLogMode;
  m_nLogMode = SYNC_LOG_BOTH;
  LogStep(line, 0);
  m_nLogMode = mode;
  session.m_nStatus = SYNC_ERROR_CUT_OFF;
  session.SetStatusText(line);
  return true;
}

bool CSyncEngineApp::MailboxShowsEarlierUse(const std::string& workingDirectory) {
  const std::string working = AddBackslash(workingDirectory);
  const DatabaseDirectory directory{std::string_view(working)};
  for (int type = INDEX_TYPE_PRIMARY; type <= INDEX_TYPE_LENGTH; ++type) {
    if (CheckIndexFile(directory, 1, type).counted != 0) return true;
  }
  uint64_t length = 0;
  platform::File store;
  if (store.Open(working + fileSetNames()[kMessageStoreFile], platform::File::OpenMode::ReadOnlyShared) &&
      store.GetLength(length) && length > STORE_FIRST_RECORD) {
    return true;
  }
  CDeviceUserRecord settings;
  return CUserStore::CheckFile(directory, 1, &settings) == 0 && settings.m_dtLastSync.GetStatus() ==
                                                                    platform::COleDateTime::valid &&
         settings.m_dtLastSync.m_dt != 0;
}

CSyncEngineApp::StoreWalk CSyncEngineApp::CheckWorkingStore(const std::string& workingDirectory) {
  const std::string working = AddBackslash(workingDirectory);
  const DatabaseDirectory directory{std::string_view(working)};
  const std::string name = fileSetNames()[kMessageStoreFile];
  StoreWalk walk;
  walk.exists = directory.Exists(platform::Utf8ToUtf16(name));
  if (!walk.exists) return walk;
  platform::File store;
  if (!store.Open(working + name, platform::File::OpenMode::ReadOnlyShared) || !store.GetLength(walk.length)) {
    walk.found = -1;
    return walk;
  }
  store.Close();
  walk.found = CMessageStore::Salvage(directory, 1, false, walk.damage, &walk.records);
  return walk;
}

CSyncEngineApp::IndexFilesCheck CSyncEngineApp::CheckWorkingIndexFiles(const std::string& workingDirectory,
                                                                       const StoreWalk& store) {
  const std::string working = AddBackslash(workingDirectory);
  const std::string device = AddBackslash(m_strDeviceMailboxDirectory);
  const DatabaseDirectory directory{std::string_view(working)};
  const std::set<uint64_t> records(store.records.begin(), store.records.end());
  // A record the walk could not take because a damaged stretch covers it
  // is the damage's, not the index's.
  const auto inDamage = [&](uint64_t position) {
    return std::any_of(store.damage.begin(), store.damage.end(), [&](const StoreDamage& stretch) {
      return position >= stretch.offset && position < stretch.offset + stretch.length;
    });
  };
  // The store ends where its next record would begin (after its header
  // when that is all it has left, or not even that).
  const uint64_t end = std::max<uint64_t>(store.length, STORE_FIRST_RECORD);
  const auto wrongEntries = [](uint64_t wrong, const char* what) {
    return std::to_string(wrong) + " of its entries " + (wrong == 1 ? "names" : "name") + " no " + what;
  };
  IndexFilesCheck result;
  std::optional<uint64_t> primaryEntries;
  for (int type = INDEX_TYPE_PRIMARY; type <= INDEX_TYPE_LENGTH; ++type) {
    const IndexFileCheck check = CheckIndexFile(directory, 1, type);
    const std::string name = platform::Utf16ToUtf8(IndexFileName(1, type));
    std::string why;  // why the file is made anew
    if (check.exists && !check.whole) why = "could not be read (" + IndexFileDamageText(check) + ")";
    if (type == INDEX_TYPE_PRIMARY) {
      // The live entries that name no record of the store: past its end, or
      // where no record begins.
      uint64_t pastEnd = 0, nowhere = 0;
      bool endNamed = false;
      for (const uint32_t entry : check.entries) {
        const uint64_t position = entry & ~INDEX_TOMBSTONE;
        endNamed = endNamed || position == end;
        if ((entry & INDEX_TOMBSTONE) != 0) continue;
        if (position >= store.length) {
          ++pastEnd;
        } else if (records.count(position) == 0 && !inDamage(position)) {
          ++nowhere;
        }
      }
      // Only the primary index names the records the store held: without
      // it, or emptied, nothing tells whether the store lost its last ones
      // (a cut at a record's start leaves a store that looks whole). On a
      // mailbox that was used that is damage; a new handheld's first
      // docking makes the file as the handheld would.
      const bool emptied = check.length < 4 || (check.whole && check.counted == 0 && !records.empty());
      if (m_bMailboxInUse && (!check.exists || emptied)) {
        result.unvouched = !check.exists       ? "is missing"
                           : check.length < 4 ? "could not be read (" + IndexFileDamageText(check) + ")"
                                              : "counts no entries while the message store holds " +
                                                    CountOf(records.size(), "record", "records");
        result.remade.push_back(name);
        continue;
      }
      if (check.whole) {
        primaryEntries = check.counted;
        // An index that holds to the store up to its end, one of its records
        // beginning right there, lost the records past it with the store.
        if (pastEnd != 0 && nowhere == 0 && endNamed) {
          char text[256];
          std::snprintf(text, sizeof text, "%llu of the records its index names %s past its end (%llu bytes)",
                        static_cast<unsigned long long>(pastEnd), pastEnd == 1 ? "lies" : "lie",
                        static_cast<unsigned long long>(store.length));
          result.cut = text;
        } else if (pastEnd + nowhere != 0) {
          why = "does not agree with the message store (" + wrongEntries(pastEnd + nowhere, "record of it") + ")";
        }
      } else if (check.counted > check.found && check.length >= 4 && nowhere == 0 &&
                 4 + 4 * uint64_t{check.counted} <= kMaxDeviceDatabaseBytes) {
        // Cut with the store, as one bad write leaves them: the entries it
        // still holds name records of the store, and those it lost named
        // records the store must still hold. A count no file the desktop
        // reads could hold, or entries that name no record, say nothing of
        // the store: the file is garbage.
        std::set<uint64_t> named;
        for (const uint32_t entry : check.entries) {
          if ((entry & INDEX_TOMBSTONE) == 0) named.insert(entry);
        }
        uint64_t unnamed = 0;
        for (const uint64_t position : store.records) unnamed += named.count(position) == 0 ? 1 : 0;
        const uint64_t missing = check.counted - check.found;
        if (missing > unnamed) {
          const uint64_t lost = missing - unnamed;
          result.cut = "its index file " + name + " counts " + CountOf(check.counted, "entry", "entries") +
                       " but holds " + std::to_string(check.found) + ", and the store holds no record for " +
                       (lost == missing ? "the " + CountOf(missing, "entry", "entries") + " missing"
                                        : std::to_string(lost) + " of the " + std::to_string(missing) +
                                              " entries missing");
          // The file is read one way: as the evidence of the cut, not also
          // as one that is merely made anew.
          why.clear();
        }
      }
    } else if (check.whole && primaryEntries) {
      uint64_t wrong = 0;
      for (const uint32_t entry : check.entries) wrong += entry >= *primaryEntries ? 1 : 0;
      if (wrong != 0) why = "does not agree with the message store (" + wrongEntries(wrong, "record of it") + ")";
    }
    if (why.empty()) continue;
    LogStep("The handheld's index file " + device + name + " " + why + ": it is made anew from the message store", 1);
    result.remade.push_back(name);
  }
  return result;
}

bool CSyncEngineApp::KeepDamagedFiles(const std::string& workingDirectory, std::string& kept) {
  const platform::COleDateTime now = platform::COleDateTime::GetCurrentTime();
  char folder[64];
  std::snprintf(folder, sizeof folder, "Arc\\Damaged %04d-%02d-%02d %02d.%02d.%02d\\", now.GetYear(), now.GetMonth(),
                now.GetDay(), now.GetHour(), now.GetMinute(), now.GetSecond());
  kept = AddBackslash(m_strUserDirectory) + folder;
  return !m_strUserDirectory.empty() && CreateDirectoryPath(kept, platform::FALSE, platform::TRUE) &&
         CopyDatabaseFiles(AddBackslash(workingDirectory), kept) == 0;
}

CSyncEngineApp::SalvageResult CSyncEngineApp::SalvageWorkingStore(const std::string& workingDirectory,
                                                                  std::string& line) {
  const std::string working = AddBackslash(workingDirectory);
  const std::string device = AddBackslash(m_strDeviceMailboxDirectory);
  const DatabaseDirectory directory{std::string_view(working)};
  const std::vector<std::string> names = fileSetNames();
  const std::string storeName = names[kMessageStoreFile];
  const auto dropIndexFiles = [&] {
    for (int type = INDEX_TYPE_PRIMARY; type <= INDEX_TYPE_LENGTH; ++type) {
      DeleteDesktopFile(working + platform::Utf16ToUtf8(IndexFileName(1, type)), platform::FALSE);
    }
  };
  // What the files show of the mailbox, before anything of them goes.
  m_bMailboxInUse = MailboxShowsEarlierUse(working);
  const StoreWalk store = CheckWorkingStore(working);
  if (!store.exists) {
    // A new handheld's first docking: the working copy is made new. On a
    // mailbox that held records or was docked, the store is lost: what
    // pdaclient holds comes back, and the run says what could not.
    if (!m_bMailboxInUse) {
      for (const std::string& name : names) DeleteDesktopFile(working + name, platform::FALSE);
      return STORE_SOUND;
    }
    dropIndexFiles();
    line = "Error: The handheld's mailbox file " + device + storeName +
           " is missing: pdaclient's items come back to the handheld, and what was written on the handheld since "
           "the last docking could not be read";
    LogStep(line, 1);
    return STORE_DAMAGED;
  }
  if (store.found < 0) {
    line = "Error: Unable to read the handheld's message store " + device + storeName;
    return STORE_UNUSABLE;
  }
  // The index files are made from the records, and anew at every docking
  // (OpenWorkingCopy): one that is not whole, or that disagrees with the
  // store, is named once and made anew from it; nothing of it is lost.
  const IndexFilesCheck indexes = CheckWorkingIndexFiles(working, store);
  const std::string& cut = indexes.cut;
  // A used mailbox whose primary index is gone: the store may have lost its
  // last records without a trace, and what the person wrote there with
  // them. The run goes on with what the store holds and fails at its end.
  std::string unvouched;
  if (!indexes.unvouched.empty()) {
    unvouched = "Error: The handheld's index file " + device +
                platform::Utf16ToUtf8(IndexFileName(1, INDEX_TYPE_PRIMARY)) + " " + indexes.unvouched +
                ": it is made anew from the message store, but nothing tells now whether the store lost its last "
                "records, so a mail written on the handheld since the last docking may be lost: look in pdaclient for "
                "what was written there, and write again what is missing";
    LogStep(unvouched, 1);
  }
  if (store.found == 0 && cut.empty()) {
    for (const std::string& name : indexes.remade) DeleteDesktopFile(working + name, platform::FALSE);
    if (unvouched.empty()) return STORE_SOUND;
    line = unvouched;
    return STORE_DAMAGED;
  }
  for (const StoreDamage& stretch : store.damage) {
    char text[160];
    std::snprintf(text, sizeof text, "Error: Unreadable part of the handheld's message store at offset %llu (%llu bytes)",
                  static_cast<unsigned long long>(stretch.offset), static_cast<unsigned long long>(stretch.length));
    LogStep(text, 1);
  }
  if (!cut.empty()) LogStep("Error: The handheld's message store " + device + storeName + " is cut short: " + cut, 1);
  // The handheld's files as they came, for the person, before anything of
  // them changes.
  std::string kept;
  if (!KeepDamagedFiles(working, kept)) {
    line = "Error: Unable to keep the damaged handheld files in " + kept;
    return STORE_UNUSABLE;
  }
  std::vector<StoreDamage> damage;
  if (store.found > 0 && CMessageStore::Salvage(directory, 1, true, damage) < 0) {
    line = "Error: Unable to salvage the handheld's message store " + device + storeName;
    return STORE_UNUSABLE;
  }
  // The index files describe the old store: the open makes them anew.
  dropIndexFiles();
  if (store.found == 0) {
    line = "Error: The handheld's message store " + device + storeName + " was cut short (" + cut +
           "): pdaclient's items come back to the handheld, and what was written on the handheld in the records "
           "it lost could not be read; the handheld's files as they were are kept in " + kept;
  } else {
    const size_t parts = store.damage.size();
    line = "Error: The handheld's message store was damaged: " + CountOf(parts, "part", "parts") +
           (parts == 1 ? " could not be read and was left out" : " could not be read and were left out") +
           "; the handheld's files as they were are kept in " + kept;
  }
  LogStep(line, 1);
  return STORE_DAMAGED;
}

std::string CSyncEngineApp::RemakeUnreadableUserStore(const std::string& workingDirectory,
                                                      std::optional<uint64_t>& generation) {
  generation.reset();
  const std::string working = AddBackslash(workingDirectory);
  const std::string name = fileSetNames()[kUserStoreFile];
  const DatabaseDirectory directory{std::string_view(working)};
  const int read = CUserStore::CheckFile(directory, 1);
  if (read == 0) return std::string();
  // Missing from a mailbox that held records or was docked: the person's
  // settings are gone as when they cannot be read (a new handheld's first
  // docking makes the file as the handheld would).
  if (read == 1) {
    return m_bMailboxInUse ? UserStoreRemadeLine(AddBackslash(m_strDeviceMailboxDirectory) + name, "is missing")
                           : std::string();
  }
  uint64_t length = 0;
  platform::File file;
  const bool measured =
      file.Open(working + name, platform::File::OpenMode::ReadOnlyShared) && file.GetLength(length);
  // The mailbox is the same, its settings file cut: the generation that
  // names it in the journals and the keys of the items made for it stays,
  // when the bytes reach it (what an earlier docking that was cut off made
  // is found by it, never made twice).
  std::vector<uint8_t> start(kSettingsImageAt + 128);
  platform::DWORD got = 0;
  if (measured && file.Read(start.data(), static_cast<platform::DWORD>(start.size()), got) && got > kSettingsImageAt &&
      start[0] == kSettingsFrameKind) {
    generation = CDeviceUserRecord::GenerationIn(std::span<const uint8_t>(start).subspan(kSettingsImageAt, got - kSettingsImageAt));
  }
  file.Close();
  constexpr uint64_t kSettingsBytes = kSettingsImageAt + CDeviceUserRecord::IMAGE_LENGTH;
  std::string why;
  if (measured && length == 0) {
    why = "the file is empty";
  } else if (measured && length < kSettingsBytes) {
    why = "its settings end after " + std::to_string(length) + " of their " + std::to_string(kSettingsBytes) +
          " bytes";
  } else if (read == -7) {
    why = "it does not begin with its settings";
  } else {
    why = "its settings cannot be read (" + std::to_string(read) + ")";
  }
  if (!DeleteDesktopFile(working + name, platform::FALSE)) return std::string();
  return UserStoreRemadeLine(AddBackslash(m_strDeviceMailboxDirectory) + name, "could not be read (" + why + ")");
}

std::string CSyncEngineApp::UserStoreRemadeLine(const std::string& handheldFile, const std::string& what) {
  // What the open makes anew: the default settings under a new mailbox
  // generation, the folders the merge takes from pdaclient, the account
  // the run writes. What only the handheld knew is named for the person:
  // every setting of the handheld's client the file keeps.
  return "Error: The handheld's settings file " + handheldFile + " " + what +
         ": it is made anew, with its folders taken from pdaclient. The handheld's own settings are back to their "
         "defaults: check pdaclient's options on the handheld (its start-up password, which is not set now, the "
         "work day, the length and alarm of new appointments, the priority of new items, the list and calendar "
         "views, and the folder shown at start)";
}

std::string CSyncEngineApp::OutOfRoomLine(const std::string& notCopied, const std::string& file,
                                          const std::string& kept) {
  return "Error: The handheld is out of room: " + notCopied + " (" + file + " did not fit). Nothing is lost: " + kept +
         ", and the next docking carries what this one did not. Free space on the handheld (delete files or programs "
         "it does not need), then dock it again";
}

std::string CSyncEngineApp::noteIfOutOfRoom(const std::string& deviceFile) {
  const platform::DWORD error = DeviceWriteError();
  if (error != platform::ERROR_DISK_FULL && error != platform::ERROR_HANDLE_DISK_FULL) return std::string();
  m_strOutOfRoomAt = deviceFile;
  return ": the handheld is out of room";
}

CSyncEngineApp::CopyBackResult CSyncEngineApp::PutDeviceDatabases(const std::string& deviceDirectory,
                                                                  std::string* cause) {
  LogHeader("Put Device Messages", true);
  CopyBackResult result = PUT_WRITTEN;
  m_strOutOfRoomAt.clear();
  // A file the handheld had no room for says so.
  const auto notWritten = [this](const std::string& target) {
    return "Error: Unable to update device database: " + target + noteIfOutOfRoom(target);
  };
  // Every way the step fails is logged and kept as its cause.
  const auto fail = [&](CopyBackResult code, const std::string& line, int indent) {
    LogStep(line, indent);
    if (cause != nullptr && cause->empty()) *cause = line;
    result = code;
  };
  const std::string device = AddBackslash(deviceDirectory);
  const std::string working = m_strWorkingDirectory.empty() ? std::string() : AddBackslash(m_strWorkingDirectory);
  std::vector<std::string> names = fileSetNames();
  DeviceFileSetStorage storage(device);
  std::vector<std::string> written;
  // Taken here when the copy-in's lock is not held (a copy-back of its
  // own); held until the function ends, however it ends, or, when the set
  // went in place before the run's stamp, kept as the run's lock until the
  // clock reaches the stamp (EndStampWait).
  auto writerLock = std::make_unique<DeviceWriterLock>();
  bool committing = false;
  auto dropWritten = [&] {
    // The old set stays: the new copies written so far go (while the link
    // still answers; else at the next connection).
    for (const std::string& name : written) storage.Delete(platform::Utf8ToUtf16(name) + FILE_SET_NEW_SUFFIX);
  };
  do {
    if (IsCancelRequested()) {
      fail(PUT_FAILED, "User Canceled: 0", 1);
      break;
    }
    if (!EnsureDeviceDirectoryTree(deviceDirectory, platform::FALSE, platform::FALSE)) {
      fail(PUT_FAILED, "Error: Device path does not exist: " + deviceDirectory, 1);
      break;
    }
    if (working.empty()) {
      fail(PUT_FAILED, "Error: Working DB Path doesn't exist: " + m_strWorkingDirectory, 1);
      break;
    }
    // The set that goes back: every database file must be there; without the
    // Today index (the last file) the others go alone. Without another file
    // nothing goes, and trying again cannot help.
    for (size_t i = 0; i < names.size() && result == PUT_WRITTEN; ++i) {
      if (PathExists(working + names[i])) continue;
      if (i + 1 < names.size()) {
        fail(PUT_NOT_WRITTEN, "Error: File does not exist: " + working + names[i], 1);
      } else {
        LogStep("Error: File does not exist: " + working + names[i], 1);
        names.pop_back();
        result = PUT_WITHOUT_TODAY_INDEX;
      }
    }
    if (result == PUT_NOT_WRITTEN) break;
    // No file is replaced under a running client, nor while anything else
    // on the handheld holds the mailbox writer lock (a Today rebuild). Held
    // since the copy-in, the lock has kept every writer out already (a
    // client started meanwhile is waiting for it and has not opened the
    // database).
    if (!m_pRunWriterLock || !m_pRunWriterLock->IsHeld()) {
      if (CloseDeviceClient() != 0) {
        fail(PUT_FAILED, "Error: pdaclient on the handheld could not be closed", 1);
        break;
      }
      if (std::string line; !TakeDeviceWriterLock(*writerLock, line)) {
        fail(PUT_FAILED, line, 1);
        break;
      }
    }
    bool completed = false;
    if (CompletePendingFileSet(storage, toNames(names), true, &completed) != FILE_SET_OK) {
      fail(PUT_FAILED, "Error: Unable to complete the handheld's database files: " + device + "ZVFileSet.lst", 1);
      break;
    }
    // An earlier try of this copy-back was refused between its renames: the
    // set just completed is the one that try wrote, so it is in place. (It
    // differs from the files the copy-in read because it is this run's.)
    if (completed && m_bOwnSetPending) {
      m_bOwnSetPending = false;
      committing = true;
      LogStep("The set an earlier try began to put in place is complete", 2);
      break;
    }
    // What the handheld holds must be what was read: a set written since
    // is not replaced (the next run merges it).
    if (std::string line; const DeviceSetState set = DeviceSetChangedSinceCopyIn(deviceDirectory, line)) {
      const bool unreadable = set == DEVICE_SET_UNREADABLE;
      fail(unreadable ? PUT_FAILED : PUT_NOT_WRITTEN, line, unreadable ? 2 : 1);
      break;
    }
    ReportProgress(WM_SYNC_SHOW_PROGRESS, kSetFiles);
    for (const std::string& name : names) {
      if (IsCancelRequested()) {
        fail(PUT_FAILED, "User Canceled: 1", 1);
        break;
      }
      const std::string target = device + name;
      if (CopyDesktopFileToDevice(working + name, target + platform::Utf16ToUtf8(FILE_SET_NEW_SUFFIX)) != 0) {
        fail(PUT_FAILED, notWritten(target), 2);
        break;
      }
      written.push_back(name);
      ReportProgress(WM_SYNC_PROGRESS_STEP, 0);
    }
    if (result == PUT_FAILED) {
      dropWritten();
      break;
    }
    if (IsCancelRequested()) {
      fail(PUT_FAILED, "User Canceled: 1", 1);
      dropWritten();
      break;
    }
    committing = true;
    const int committed = CommitFileSet(storage, toNames(names), m_pfnCommitObserver, m_pCommitObserverContext);
    if (committed == FILE_SET_ERROR_LIST_WRITE) {
      fail(PUT_FAILED, notWritten(device + "ZVFileSet.lst"), 2);
      dropWritten();
    } else if (committed == FILE_SET_ERROR_MISSING) {
      fail(PUT_FAILED, "Error: Unable to update device database: " + device + "ZVFileSet.lst", 2);
      dropWritten();
    } else if (committed != FILE_SET_OK && committed != FILE_SET_ERROR_LIST_DELETE) {
      // (A list left beside a whole new set only costs the next reader a look.)
      // The renames have begun: the new set is the one that counts, and the
      // next reader (the next try, too) completes it.
      fail(PUT_FAILED, "Error: Unable to update device database: " + device, 2);
      m_bOwnSetPending = committed == FILE_SET_ERROR_REPLACE;
    }
  } while (false);
  // A set that went in place (or began to) before the run's stamp: the
  // handheld changes nothing before the stamp. The lock this copy-back held
  // (the copy-in's, or its own) stays the run's until EndStampWait.
  if (committing && m_dtCommitNotBefore && platform::COleDateTime::GetCurrentTime() < *m_dtCommitNotBefore) {
    if (writerLock->IsHeld()) m_pRunWriterLock = std::move(writerLock);
    m_bLockUntilStamp = m_pRunWriterLock && m_pRunWriterLock->IsHeld();
  }
  ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
  LogStep("Put Device DBs Completed", 1);
  return result;
}

CSyncEngineApp::DeviceSetState CSyncEngineApp::DeviceSetChangedSinceCopyIn(const std::string& deviceDirectory,
                                                                           std::string& line) {
  const std::string device = AddBackslash(deviceDirectory);
  DeviceFileSetStorage storage(device);
  const std::vector<std::string> names = fileSetNames();
  for (size_t i = 0; i < m_copyInStamps.size() && i < kSetFiles; ++i) {
    DeviceFileStamp now;
    if (!storage.Stamp(platform::Utf8ToUtf16(names[i]), now)) {
      line = "Error: Unable to update device database: " + device + names[i];
      return DEVICE_SET_UNREADABLE;
    }
    if (!(now == m_copyInStamps[i])) {
      line = "Error: The handheld's mailbox database changed during the synchronization (" + names[i] +
             "): it stays as it is and the next synchronization merges it";
      return DEVICE_SET_CHANGED;
    }
  }
  return DEVICE_SET_AS_READ;
}

platform::BYTE CSyncEngineApp::GiveDeviceGeneration(uint64_t generation, std::string& cause) {
  const std::string device = AddBackslash(m_strDeviceMailboxDirectory);
  const std::string name = fileSetNames()[kUserStoreFile];
  const std::u16string file = platform::Utf8ToUtf16(name);
  const auto fail = [&](const std::string& why) {
    cause = "the handheld's mailbox could not be given its generation: " + why;
    return platform::BYTE{1};
  };
  // The run holds the handheld's writer lock since the copy-in: the file is
  // the one the copy-in read.
  if (m_copyInStamps.size() <= kUserStoreFile || !m_copyInStamps[kUserStoreFile].exists) {
    return fail(device + name + " was not read");
  }
  DeviceFileSetStorage storage(device);
  std::vector<uint8_t> bytes;
  if (!storage.ReadSmall(file, kMaxDeviceDatabaseBytes, bytes)) return fail(device + name + " cannot be read");
  CDeviceUserRecord settings;
  const std::span<uint8_t> image = bytes.size() < kSettingsImageAt + CDeviceUserRecord::IMAGE_LENGTH
                                       ? std::span<uint8_t>()
                                       : std::span<uint8_t>(bytes).subspan(kSettingsImageAt, CDeviceUserRecord::IMAGE_LENGTH);
  if (image.empty() || bytes[0] != kSettingsFrameKind || settings.Unpack(image) != 0) {
    return fail(device + name + " holds no settings");
  }
  if (settings.m_qwGeneration != 0 && settings.m_qwGeneration != generation) {
    return fail(device + name + " changed since it was read");
  }
  settings.m_qwGeneration = generation;
  if (settings.Pack(image) != 0) return fail("the settings cannot be written");
  DeviceFileStamp stamp;
  if (!storage.WriteWhole(file + FILE_SET_NEW_SUFFIX, bytes) || CommitFileSet(storage, {file}) != FILE_SET_OK ||
      !storage.Stamp(file, stamp) || !stamp.exists) {
    // The next reader completes (or drops) what was begun.
    return fail(device + name + " cannot be written");
  }
  m_copyInStamps[kUserStoreFile] = stamp;
  return 0;
}

void CSyncEngineApp::EndStampWait() {
  // Not cut short by a stop: the set is in place, and the wait is shorter
  // than a second.
  while (m_dtCommitNotBefore && platform::COleDateTime::GetCurrentTime() < *m_dtCommitNotBefore) {
    DispatchMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  m_bLockUntilStamp = false;
  ReleaseDeviceDatabases();
}

bool CSyncEngineApp::HoldsWriterLockForStamp() const {
  return m_bLockUntilStamp && m_pRunWriterLock && m_pRunWriterLock->IsHeld();
}

bool CSyncEngineApp::IsLinkGone() const {
  CRapiBinding* const binding = g_pRapiBinding;
  if (binding == nullptr || binding->CeGetLastError == nullptr) return true;
  // Once the connection broke every call fails with this at once; while it
  // stands, a call's last error is the handheld's own.
  return binding->CeGetLastError() == platform::ERROR_DEVICE_NOT_CONNECTED;
}

bool CSyncEngineApp::TakeDeviceWriterLock(DeviceWriterLock& lock, std::string& line) {
  switch (lock.Acquire(m_dwWriterLockWaitMs, [this] { return IsCancelRequested() != 0; })) {
    case DeviceWriterLock::Held:
      return true;
    case DeviceWriterLock::Cancelled:
      line = "User Canceled: 0";
      return false;
    case DeviceWriterLock::Busy:
      line = "Error: The handheld's mailbox database is in use by another program (ZVMailboxWriter)";
      return false;
    case DeviceWriterLock::LinkFailed:
      break;
  }
  // A handheld that stopped answering refused nothing: the run's end says it
  // was cut off, and why.
  line = HandheldStoppedAnswering() ? std::string()
                                    : "Error: Unable to lock the handheld's mailbox database (ZVMailboxWriter)";
  return false;
}

CSyncEngineApp::DeleteResult CSyncEngineApp::DeleteDeviceDatabases() {
  DeleteResult result = DELETE_DONE;
  do {
    if (IsCancelRequested()) {
      result = DELETE_FAILED;
      break;
    }
    LogHeader("Delete PDA Records", false);
    CloseDeviceClient();
    if (ClearDeviceNotifications(platform::Utf16ToUtf8(ITEM_ALARM_APPLICATION)) != 0 || m_strDeviceMailboxDirectory.empty()) {
      result = DELETE_FAILED;
      break;
    }
    const std::string device = AddBackslash(m_strDeviceMailboxDirectory);
    const std::vector<std::string> names = fileSetNames();
    // A pending copy-back would bring the files back at the next start.
    DeviceFileSetStorage storage(device);
    if (CompletePendingFileSet(storage, toNames(names), true) != FILE_SET_OK) {
      LogStep("Error: Unable to complete the handheld's database files: " + device + "ZVFileSet.lst", 1);
      result = DELETE_FAILED;
      break;
    }
    ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
    ReportProgress(WM_SYNC_SHOW_PROGRESS, kSetFiles);
    // A file that is not there is passed over: the files after it go all the
    // same, so no part of an old set stays behind.
    bool missing = false;
    for (const std::string& name : names) {
      if (IsCancelRequested()) {
        result = DELETE_FAILED;
        break;
      }
      const std::string path = device + name;
      LogStep(path, 1);
      if (!DeviceFileExists(path)) {
        missing = true;
      } else if (DeleteDeviceFile(path) != 0) {
        LogStep("Error: Unable to delete file: " + path, 2);
        result = DELETE_FAILED;
      }
      ReportProgress(WM_SYNC_PROGRESS_STEP, 0);
    }
    if (result == DELETE_DONE && missing) result = DELETE_SOME_MISSING;
  } while (false);
  ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
  // Every file is gone (some may not have been there): the request is done.
  if (result != DELETE_FAILED && m_pSession != nullptr) m_pSession->m_nOneShotsDone |= SYNC_ONE_SHOT_DELETE_DB;
  return result;
}

platform::BYTE CSyncEngineApp::DeleteDeviceFile(const std::string& path) {
  for (int attempt = 1; attempt <= kDeleteTries; ++attempt) {
    if (::DeleteDeviceFile(path, platform::FALSE)) return 0;
    if (attempt < kDeleteTries) std::this_thread::sleep_for(std::chrono::milliseconds(m_dwRetryPauseMs));
  }
  return 1;
}

// ---- Contacts transfer files -----------------------------------------------------------

platform::BYTE CSyncEngineApp::GetDeviceContacts(const std::string& workingDirectory, uint64_t anchor) {
  LogHeader("Get PDA Records", false);
  if (IsCancelRequested() || !CreateDirectoryPath(workingDirectory, platform::FALSE, platform::TRUE)) return 1;
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  DispatchMessages();
  ShowWaitCursor();
  platform::BYTE result = 0;
  LogStep("Get Device Contacts", 0);
  // The handheld's status says why it gave no list, where its contacts
  // store refused.
  std::vector<uint8_t> reply;
  const std::vector<uint8_t> input = anchor != 0 ? WriteContactListInput(anchor) : std::vector<uint8_t>();
  const bool answered = InvokeStream(u"contactbridge", u"PutContactFile", input, STATUS_REPLY_LENGTH, reply) &&
                        reply.size() == STATUS_REPLY_LENGTH;
  m_strDeviceCallFault = contactsStoreFault(answered ? platform::LoadU32(reply.data()) : CONTACTS_CALL_FAILED);
  m_bDeviceStoreRefused = !m_strDeviceCallFault.empty();
  if (DeviceFileExists(kDeviceContactsFile)) {
    LogStep(std::string("Device contacts listed in ") + kDeviceContactsFile, 1);
    if (CopyDeviceFileToDesktop(kDeviceContactsFile, AddBackslash(workingDirectory) + kContactsFileName) != 0) {
      LogStep("Error: Unable to list device contacts", 2);
      result = 1;
    }
    ::DeleteDeviceFile(kDeviceContactsFile, platform::TRUE);
  } else if (m_bDeviceStoreRefused) {
    LogStep("Error: Unable to retrieve device contacts: " + m_strDeviceCallFault, 2);
    result = 1;
  } else {
    LogStep("Error: Unable to retrieve device contacts", 2);
  }
  ShowArrowCursor();
  DispatchMessages();
  return result;
}

std::string CSyncEngineApp::contactsStoreFault(uint32_t status) {
  // Before the advice is given: the store made anew after it is the advice
  // followed, not a store gone missing.
  if (status == CONTACTS_STORE_DAMAGED && m_pAddressBookSync && !m_pAddressBookSync->NoteRemovalAdvised()) {
    LogStep("Error: The advice to remove the damaged contacts store could not be noted: the docking after its "
            "removal names the store as missing",
            2);
  }
  return ContactsStoreFaultText(status);
}

platform::BYTE CSyncEngineApp::sendDeviceTransferFile(const std::string& desktopFile, const std::string& deviceFile,
                                                      const char16_t* function, size_t records, const char* stepLine,
                                                      const char* missingError, const char* failError,
                                                      std::span<const uint8_t> input) {
  m_strDeviceCallFault.clear();
  m_bDeviceStoreRefused = false;
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  ReportProgress(WM_SYNC_SHOW_PROGRESS, 1);
  DispatchMessages();
  ShowWaitCursor();
  if (CopyDesktopFileToDevice(desktopFile, deviceFile) != 0) {
    // A file the handheld had no room for says so.
    LogStep("Error: Unable to copy to the handheld: " + deviceFile + noteIfOutOfRoom(deviceFile), 2);
    return TRANSFER_NOT_COPIED;
  }
  LogStep(stepLine, 1);
  if (!DeviceFileExists(deviceFile)) {
    LogStep(missingError, 2);
    return TRANSFER_NOT_THERE;
  }
  // The status must arrive whole: an unread reply is a failed call.
  std::vector<uint8_t> reply;
  // Thousands of records take their time on the handheld: the call's
  // deadline grows with them, and a handheld that stops answering is still
  // cut off.
  if (!InvokeStream(u"contactbridge", function, input, STATUS_REPLY_LENGTH, reply, RemoteCallWorkFor(records)) ||
      reply.size() != STATUS_REPLY_LENGTH || platform::LoadU32(reply.data()) != 0) {
    // A call the handheld ended is named as such: it worked as long as it
    // was given and did not finish (the handheld holds what it did so far);
    // one the handheld's contacts store refused says why.
    m_strDeviceCallFault = RemoteCallEndedOnHandheld() ? "the handheld ended the call before it was done (" +
                                                             std::string(stepLine) + ", " +
                                                             CountOf(records, "record", "records") + ")"
                                                       : std::string();
    if (m_strDeviceCallFault.empty() && reply.size() == STATUS_REPLY_LENGTH) {
      m_strDeviceCallFault = contactsStoreFault(platform::LoadU32(reply.data()));
      m_bDeviceStoreRefused = !m_strDeviceCallFault.empty();
    }
    LogStep(m_strDeviceCallFault.empty() ? std::string(failError) : failError + (": " + m_strDeviceCallFault), 2);
    return TRANSFER_REFUSED;
  }
  return TRANSFER_APPLIED;
}

platform::BYTE CSyncEngineApp::PutDeviceContacts(const std::string& desktopFile, const std::string& deviceFile) {
  m_strOutOfRoomAt.clear();
  if (IsCancelRequested()) return 1;
  if (!m_pAddressBookSync || !m_pAddressBookSync->HasPendingDeviceRecords()) return 0;
  platform::BYTE result = 1;
  if (PathExists(desktopFile)) {
    const platform::BYTE sent =
        sendDeviceTransferFile(desktopFile, deviceFile, u"GetContactFile",
                               m_pAddressBookSync->PendingDeviceRecordCount(), "Put Device Contacts",
                               "Error: Unable to add device contacts", "Error: Unable to read device contacts");
    result = sent == TRANSFER_APPLIED || sent == TRANSFER_NOT_THERE ? 0 : 1;
  }
  ReportProgress(WM_SYNC_PROGRESS_STEP, 0);
  ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
  ShowArrowCursor();
  DispatchMessages();
  return result;
}

platform::BYTE CSyncEngineApp::fetchDeviceTransferFile(const char* deviceFile, const std::string& directory,
                                                       const char* desktopName, const char* copyError) {
  if (!CreateDirectoryPath(directory, platform::FALSE, platform::TRUE)) {
    LogStep("Error: Path invalid", 2);
    return 1;
  }
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  DispatchMessages();
  ShowWaitCursor();
  platform::BYTE result = 2;
  if (DeviceFileExists(deviceFile)) {
    result = 0;
    if (CopyDeviceFileToDesktop(deviceFile, AddBackslash(directory) + desktopName) != 0) {
      LogStep(copyError, 2);
      result = 1;
    }
    ::DeleteDeviceFile(deviceFile, platform::TRUE);
  }
  ShowArrowCursor();
  DispatchMessages();
  return result;
}

platform::BYTE CSyncEngineApp::GetUpdatedDeviceContacts(const std::string& directory) {
  LogStep("Get Updated Device Contacts", 0);
  if (IsCancelRequested()) {
    LogStep("Canceled", 0);
    return 1;
  }
  const platform::BYTE result = fetchDeviceTransferFile(kDeviceContactAnswerFile, directory, kContactAnswerFileName,
                                                        "Error: Unable to list device contacts");
  if (result != 2) return result;
  LogStep("Error: Unable to retrieve device contacts", 2);
  return 1;
}
