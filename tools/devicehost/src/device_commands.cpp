/*
 * Carries out the devicehost commands that act on one machine folder. RunDeviceCommand matches the
 * first argument against a table and hands the folder and the whole argument list to that
 * command's handler. Most handlers first call UseDevice, which sets KESTROVANE_DEVICE and makes
 * this process the handheld, so the paths, registry, contacts and notifications the platform then
 * uses are the handheld's. Install and Uninstall call the setup library's hooks around copying or
 * removing the libraries and their remote-call registry values. A wrong command line throws
 * UsageError; other failures print one line through Fail and return 1.
 */
#include "device_commands.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "device_setup.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/primary_index.h"
#include "platform/datetime.h"
#include "platform/docking.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/machine.h"
#include "platform/machine_clock.h"
#include "platform/module.h"
#include "platform/notify.h"
#include "platform/path.h"
#include "platform/pim_contacts.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tools/command_line.h"

namespace tools {
namespace fs = std::filesystem;
using namespace platform;
using platform::pim::ContactItem;
using platform::pim::ContactItems;
using platform::pim::ContactProperty;

namespace {

// The system's handheld libraries, by stem: built beside devicehost as
// <stem>.so, kept in \Windows under that name (the handheld's code names
// them <stem>.dll).
constexpr const char* kLibraries[] = {"contactbridge", "devicemanager"};
// The setup library's stem: it is copied under its .so name and loaded by its .dll name.
constexpr char16_t kSetupLibrary[] = u"devicemanager";
constexpr char16_t kInstallFolder[] = u"\\Windows";

using InstallInit = int (*)(uintptr_t parent, BOOL firstCall, BOOL previouslyInstalled, const char16_t* folder);
using InstallExit = int (*)(uintptr_t parent, const char16_t* folder, WORD failedDirs, WORD failedFiles,
                            WORD failedKeys, WORD failedValues, WORD failedShortcuts);
using UninstallInit = int (*)(uintptr_t parent, const char16_t* folder);
using UninstallExit = int (*)(uintptr_t parent);

// Prints one prefixed line on standard error and returns 1, so a handler can end with return
// Fail(...). Unlike ThrowFailure it does not unwind, and the text does not pass through OneLine.
int Fail(const std::string& text) {
  std::fprintf(stderr, "devicehost: %s\n", text.c_str());
  return 1;
}

// Points this process at the handheld in `dir`; false (after a message) when
// it is not one that `devicehost create` made.
bool UseDevice(const std::string& dir) {
  std::error_code ec;
  const fs::path root = fs::absolute(dir, ec);
  // A registry.db in the folder is what marks a handheld made by devicehost create.
  if (ec || !fs::exists(root / "registry.db")) {
    Fail(dir + " is not a handheld made by devicehost create");
    return false;
  }
  ::setenv("KESTROVANE_DEVICE", root.c_str(), 1);
  SetProcessMachine(Machine::Handheld);
  return true;
}

std::string HostPath(const std::u16string& handheldPath) {
  std::string host;
  ToHostPath(handheldPath, host);
  return host;
}

// The folder the running executable lies in, read from /proc/self/exe; the built .so files are
// looked for there.
fs::path BuildFolder() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

// Copies under a temporary name and renames, so that a process that has the
// old library mapped keeps a whole file.
bool CopyLibrary(const fs::path& source, const fs::path& target, std::string& error) {
  std::error_code ec;
  // The temporary lies beside the target, such as .contactbridge.so.new next to contactbridge.so,
  // so the rename replaces the target in one step on the same file system.
  const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".new");
  fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(temporary, target, ec);
  if (ec) {
    fs::remove(temporary, ec);
    error = "cannot copy " + source.string() + ": " + ec.message();
    return false;
  }
  return true;
}

template <typename F>
F Hook(HMODULE module, const char* name) {
  // Gives nullptr when the library exports no such name; every caller checks before calling.
  return reinterpret_cast<F>(GetProcAddress(module, name));
}

int Install(const std::string& dir) {
  if (!UseDevice(dir)) return 1;
  const fs::path build = BuildFolder();
  const fs::path windows = HostPath(kInstallFolder);
  // A contactbridge.so already in \Windows is what tells Install_Init that the system was
  // installed before.
  const bool previouslyInstalled = fs::exists(windows / "contactbridge.so");
  // The installer runs the setup library from its own copy before anything
  // is installed.
  const std::u16string setupCopy = u"\\Temp\\" + std::u16string(kSetupLibrary) + u".so";
  std::string error;
  // The setup library is copied to \Temp as devicemanager.so and then loaded by the name
  // devicemanager.dll.
  if (!CopyLibrary(build / "devicemanager.so", HostPath(setupCopy), error)) return Fail(error);
  HMODULE setup = LoadLibrary(u"\\Temp\\" + std::u16string(kSetupLibrary) + u".dll");
  if (setup == nullptr) {
    // The copy is removed when it cannot be loaded.
    DeleteFile(setupCopy);
    return Fail("cannot load the setup library: " + GetModuleErrorDetail());
  }
  auto init = Hook<InstallInit>(setup, "Install_Init");
  auto exit = Hook<InstallExit>(setup, "Install_Exit");
  int rc = 0;
  if (init == nullptr || exit == nullptr) {
    rc = Fail("the setup library has no installer hooks");
  } else if (init(0, TRUE, previouslyInstalled ? TRUE : FALSE, kInstallFolder) != 0) {
    rc = Fail("the setup library stopped the installation");
  } else {
    WORD failedFiles = 0, failedValues = 0;
    // A library that fails to copy or to register is counted and reported, and the loop goes on
    // with the next one.
    for (const char* stem : kLibraries) {
      if (!CopyLibrary(build / (std::string(stem) + ".so"), windows / (std::string(stem) + ".so"), error)) {
        ++failedFiles;
        Fail(error);
      }
      // Each stem becomes a DWORD value 1 under the remote-call key in HKEY_LOCAL_MACHINE.
      if (RegSetDword(HKEY_LOCAL_MACHINE, docking::kRemoteCallKey, Utf8ToUtf16(stem), 1) != 0) ++failedValues;
    }
    // Install_Exit runs after the copying with the failed-file and failed-value counts and zero
    // for directories, keys and shortcuts; its answer is not used.
    exit(0, kInstallFolder, 0, failedFiles, 0, failedValues, 0);
    if (failedFiles != 0 || failedValues != 0) rc = Fail("the installation is not complete");
  }
  // From here on, every path frees the setup library and deletes its copy in \Temp.
  FreeLibrary(setup);
  DeleteFile(setupCopy);
  return rc;
}

int Uninstall(const std::string& dir) {
  if (!UseDevice(dir)) return 1;
  // Loads the installed copy in \Windows by its .dll name; failing to load it is taken to mean the
  // system is not installed.
  HMODULE setup = LoadLibrary(std::u16string(kInstallFolder) + u"\\" + kSetupLibrary + u".dll");
  if (setup == nullptr) return Fail("the system is not installed on " + dir);
  auto init = Hook<UninstallInit>(setup, "Uninstall_Init");
  auto exit = Hook<UninstallExit>(setup, "Uninstall_Exit");
  if (init == nullptr || exit == nullptr) {
    FreeLibrary(setup);
    return Fail("the setup library has no uninstaller hooks");
  }
  // A nonzero answer from Uninstall_Init stops before anything is removed.
  if (init(0, kInstallFolder) != 0) {
    FreeLibrary(setup);
    return Fail("the setup library stopped the removal");
  }
  std::error_code ec;
  const fs::path windows = HostPath(kInstallFolder);
  // Removal errors and a missing key are ignored, so a system that is already partly removed still
  // ends with status 0.
  for (const char* stem : kLibraries) {
    fs::remove(windows / (std::string(stem) + ".so"), ec);
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, std::u16string(docking::kRemoteCallKey), 0, KEY_ALL_ACCESS, &key) == 0) {
      RegDeleteValue(key, Utf8ToUtf16(stem));
      RegCloseKey(key);
    }
  }
  // Uninstall_Exit runs only after every library and registry value has been handled.
  exit(0);
  FreeLibrary(setup);
  return 0;
}

std::string DateText(DATE date) {
  const COleDateTime value(date);
  // 16 bytes hold YYYY-MM-DD and its terminator.
  char text[16];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d", value.GetYear(), value.GetMonth(), value.GetDay());
  return text;
}

bool OpenContacts(pim::PocketOutlookApplication& app, std::unique_ptr<ContactItems>& items) {
  std::unique_ptr<pim::ContactsFolder> folder;
  // The checks short-circuit: folder is used only after GetDefaultFolder succeeded, and items only
  // after GetItems did.
  if (FAILED(app.Logon(0)) || FAILED(app.GetDefaultFolder(pim::olFolderContacts, folder)) ||
      FAILED(folder->GetItems(items))) {
    Fail("cannot open the contacts: " + FormatErrorText(GetLastError()));
    return false;
  }
  return true;
}

int ListContacts(const std::string& dir) {
  if (!UseDevice(dir)) return 1;
  pim::PocketOutlookApplication app;
  std::unique_ptr<ContactItems> items;
  if (!OpenContacts(app, items)) return 1;
  int count = 0;
  if (FAILED(items->GetCount(count))) return Fail("cannot count the contacts: " + FormatErrorText(GetLastError()));
  std::printf("%d contact%s\n", count, count == 1 ? "" : "s");
  // Contacts are numbered from 1 to count.
  for (int i = 1; i <= count; ++i) {
    std::unique_ptr<ContactItem> contact;
    if (FAILED(items->Item(i, contact))) return Fail("cannot read a contact: " + FormatErrorText(GetLastError()));
    std::printf("#%u\n", contact->Oid());
    for (size_t p = 0; p < pim::kContactPropertyCount; ++p) {
      const auto property = static_cast<ContactProperty>(p);
      const std::u16string& value = contact->Get(property);
      // Only properties that have text are printed, each under its property name.
      if (!value.empty()) std::printf("  %s: %s\n", pim::ContactPropertyName(property), Utf16ToUtf8(value).c_str());
    }
    // A birthday of 0 counts as none.
    if (contact->Birthday() != 0) std::printf("  Birthday: %s\n", DateText(contact->Birthday()).c_str());
  }
  return 0;
}

// A date YYYY-MM-DD: three plain decimal numbers (no signs or blanks) that
// make a valid day.
bool ParseDate(const std::string& text, DATE& date) {
  // All text after the second '-' goes to the day, so a third '-' fails there, as does an empty
  // field.
  const size_t first = text.find('-');
  const size_t second = first == std::string::npos ? std::string::npos : text.find('-', first + 1);
  if (second == std::string::npos) return false;
  uint64_t year = 0, month = 0, day = 0;
  COleDateTime value;
  // The limits 9999, 12 and 31 only screen each field; SetDate decides whether the day exists. Day
  // 30 of month 2 passes the limits and is refused by SetDate.
  if (!ParseUnsigned(std::string_view(text).substr(0, first), 9999, year) ||
      !ParseUnsigned(std::string_view(text).substr(first + 1, second - first - 1), 12, month) ||
      !ParseUnsigned(std::string_view(text).substr(second + 1), 31, day) ||
      value.SetDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)) != COleDateTime::valid) {
    return false;
  }
  date = value.m_dt;
  return true;
}

int AddContact(const std::string& dir, const std::vector<std::string>& args) {
  // This is checked before UseDevice, so a missing assignment ends as a usage error without
  // opening the handheld.
  if (args.size() < 3) ThrowUsage("add-contact needs PROPERTY=VALUE");
  if (!UseDevice(dir)) return 1;
  pim::PocketOutlookApplication app;
  std::unique_ptr<ContactItems> items;
  if (!OpenContacts(app, items)) return 1;
  std::unique_ptr<ContactItem> contact;
  items->Add(contact);
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& assignment = args[i];
    // The split is at the first '=', so a value may itself contain '='.
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos) {
      ThrowUsage("not PROPERTY=VALUE: " + assignment);
    }
    const std::string name = assignment.substr(0, equals);
    const std::string value = assignment.substr(equals + 1);
    ContactProperty property;
    // Birthday is matched without regard to case and needs a date; every other name goes to
    // ContactPropertyFromName.
    if (EqualsNoCase(name, "Birthday")) {
      DATE birthday = 0;
      if (!ParseDate(value, birthday)) {
        ThrowUsage("not a date YYYY-MM-DD: " + value);
      }
      contact->SetBirthday(birthday);
    } else if (pim::ContactPropertyFromName(name, property)) {
      contact->Set(property, Utf8ToUtf16(value));
    } else {
      ThrowUsage("no such contact property: " + name);
    }
  }
  // The contact is saved once, after all assignments, and its object id is printed on success.
  if (FAILED(contact->Save())) return Fail("cannot save the contact: " + FormatErrorText(GetLastError()));
  std::printf("%u\n", contact->Oid());
  return 0;
}

std::string TimeText(const SYSTEMTIME& st) {
  char text[32];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute);
  return text;
}

int ListNotifications(const std::string& dir) {
  if (!UseDevice(dir)) return 1;
  std::vector<DWORD> handles;
  if (!CeGetUserNotificationHandles(handles)) {
    return Fail("cannot list the notifications: " + FormatErrorText(GetLastError()));
  }
  std::printf("%zu notification%s\n", handles.size(), handles.size() == 1 ? "" : "s");
  for (const DWORD handle : handles) {
    CE_NOTIFICATION_INFO info;
    // A handle whose notification cannot be read is skipped without a line.
    if (!CeGetUserNotification(handle, info)) continue;  // cleared meanwhile
    std::printf("#%u %s  %s  %s - %s\n", handle, info.dwStatus == CNS_SIGNALLED ? "signalled" : "pending",
                Utf16ToUtf8(info.trigger.lpszApplication).c_str(), TimeText(info.trigger.stStartTime).c_str(),
                TimeText(info.trigger.stEndTime).c_str());
    // The arguments, title and text lines appear only when not empty.
    if (!info.trigger.lpszArguments.empty())
      std::printf("  Arguments: %s\n", Utf16ToUtf8(info.trigger.lpszArguments).c_str());
    if (!info.userNotification.pwszDialogTitle.empty())
      std::printf("  Title: %s\n", Utf16ToUtf8(info.userNotification.pwszDialogTitle).c_str());
    if (!info.userNotification.pwszDialogText.empty())
      std::printf("  Text: %s\n", Utf16ToUtf8(info.userNotification.pwszDialogText).c_str());
  }
  return 0;
}

std::string itemDateText(const COleDateTime& when) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", when.GetYear(), when.GetMonth(), when.GetDay(),
                when.GetHour(), when.GetMinute());
  return text;
}

// The handheld client's mailbox database in its default folder, opened as a
// reader: the count of its items by kind and the first `shown` of them.
int ListMailbox(const std::string& dir, const std::vector<std::string>& args) {
  if (args.size() > 3) ThrowUsage("mailbox takes DIR and at most a count");
  // Ten items are shown when no count is given; a count of 0 prints only the totals.
  const int shown = args.size() == 3 ? static_cast<int>(UnsignedArgument("count", args[2], 0, 10000)) : 10;
  if (!UseDevice(dir)) return 1;
  CMailboxDatabase db;
  // Set to read-only before Open, so listing does not change the database.
  db.SetReadOnly(true);
  // A failed open and an open that leaves no primary index both end here.
  if (db.Open(std::u16string(u"\\Program Files\\Varnholt\\pdaclient\\ofuser")) < 0 || db.GetPrimaryIndex() == nullptr) {
    return Fail("the handheld has no mailbox database in \\Program Files\\Varnholt\\pdaclient\\ofuser");
  }
  CPrimaryIndex& index = *db.GetPrimaryIndex();
  // Indexed by item kind; empty names and kinds from 7 up are all named "other".
  static const char* const kinds[] = {"", "appointment", "", "mail", "note", "", "task"};
  auto kindName = [](DWORD kind) { return kind < 7 && kinds[kind][0] != 0 ? kinds[kind] : "other"; };
  std::map<std::string, int> counts;
  std::vector<std::string> lines;
  for (DWORD entry = 0; entry < index.GetCount(); ++entry) {
    CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 0);
    // An entry that cannot be read is skipped, and is neither counted nor shown.
    if (index.ReadItemAt(entry, &item, 1) != 0) continue;
    ++counts[kindName(item.m_dwKind)];
    // Every readable entry is counted, even after enough lines are collected.
    if (static_cast<int>(lines.size()) >= shown) continue;
    // Mail is dated by its creation and other kinds by their start; an empty date prints "-".
    const ItemDate& when = item.m_dwKind == ITEM_KIND_MAIL ? item.m_dtCreated : item.m_dtStart;
    lines.push_back(std::string(kindName(item.m_dwKind)) + "\t" +
                    (when ? itemDateText(*when) : std::string("-")) + "\t" +
                    Utf16ToUtf8(item.m_strSubject));
  }
  int total = 0;
  for (const auto& [kind, count] : counts) total += count;
  std::printf("%d item%s", total, total == 1 ? "" : "s");
  // "1 task", "2 tasks"; mail is mail however many.
  for (const auto& [kind, count] : counts) {
    // Kinds come out in the map's alphabetical order, such as "3 items, 1 appointment, 2 mail".
    std::printf(", %d %s%s", count, kind.c_str(), count == 1 || kind == "mail" ? "" : "s");
  }
  std::printf("\n");
  for (const std::string& line : lines) std::printf("  %s\n", line.c_str());
  db.Close();
  return 0;
}

// devicehost clock DIR [--zone ZONE] [--offset SECONDS]: a machine's clock
// (machine_clock.h), set when an option is given, and what it reads now.
int Clock(const std::string& dir, const std::vector<std::string>& args) {
  std::optional<std::string> zone;
  std::optional<int64_t> offset;
  // Options come in name-value pairs from args[2]; a name at the end with no value is a usage
  // error.
  for (size_t i = 2; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) ThrowUsage(args[i] + " needs a value");
    if (args[i] == "--zone") {
      // "host" stores an empty zone, which prints below as "the host's".
      zone = args[i + 1] == "host" ? std::string() : args[i + 1];
    } else if (args[i] == "--offset") {
      // The offset may go up to kMaxClockOffsetSeconds either side of zero.
      offset = SignedArgument("--offset", args[i + 1], -kMaxClockOffsetSeconds, kMaxClockOffsetSeconds);
    } else {
      ThrowUsage("unknown option " + args[i]);
    }
  }
  std::error_code ec;
  const fs::path home = fs::absolute(dir, ec);
  // Unlike UseDevice, this takes any machine folder with a registry.db, desktop or handheld.
  if (ec || !fs::exists(home / "registry.db")) return Fail(dir + " is not a machine folder (a desktop or a handheld)");
  MachineClockSettings settings;
  std::string error;
  // A failed read stops the command only when nothing is to be set; when setting, the fields not
  // given keep whatever the read left.
  if (!ReadMachineClock(home.string(), settings, &error) && !zone && !offset) return Fail(error);
  if (zone || offset) {
    if (zone) settings.zone = *zone;
    if (offset) settings.offsetSeconds = *offset;
    if (!WriteMachineClock(home.string(), settings, &error)) return Fail(error);
  }
  // The machine's own reading: this process acts as that machine.
  ::setenv("KESTROVANE_DEVICE", home.c_str(), 1);
  // Machine::Handheld is set even when the folder is a desktop.
  SetProcessMachine(Machine::Handheld);
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  MachineClockNow(seconds, nanoseconds);
  std::string abbreviation;
  const int32_t utcOffset = MachineUtcOffset(seconds, &abbreviation);
  SYSTEMTIME local;
  GetLocalTime(&local);
  // The sign is printed apart from the magnitude: an offset of -16200 seconds is 270 minutes and
  // prints as UTC-04:30.
  const int32_t minutes = (utcOffset < 0 ? -utcOffset : utcOffset) / 60;
  std::printf("zone: %s (%s, UTC%c%02d:%02d)\n", settings.zone.empty() ? "the host's" : settings.zone.c_str(),
              abbreviation.c_str(), utcOffset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  std::printf("offset: %lld seconds\n", static_cast<long long>(settings.offsetSeconds));
  std::printf("now: %04u-%02u-%02u %02u:%02u:%02u\n", local.wYear, local.wMonth, local.wDay, local.wHour,
              local.wMinute, local.wSecond);
  return 0;
}

}  // namespace

// Returns false, leaving exitCode as it was, when args is empty or its first word names no device
// command; otherwise returns true with the handler's status in exitCode.
bool RunDeviceCommand(const std::vector<std::string>& args, int& exitCode) {
  struct Command {
    const char* name;
    // false means the command takes DIR and nothing more.
    bool extraArguments;
    int (*run)(const std::string& dir, const std::vector<std::string>& args);
  };
  static const Command commands[] = {
      {"install", false, [](const std::string& dir, const std::vector<std::string>&) { return Install(dir); }},
      {"uninstall", false, [](const std::string& dir, const std::vector<std::string>&) { return Uninstall(dir); }},
      {"contacts", false, [](const std::string& dir, const std::vector<std::string>&) { return ListContacts(dir); }},
      {"add-contact", true, AddContact},
      {"mailbox", true, ListMailbox},
      {"clock", true, Clock},
      {"notifications", false,
       [](const std::string& dir, const std::vector<std::string>&) { return ListNotifications(dir); }},
  };
  if (args.empty()) return false;
  for (const Command& c : commands) {
    if (args[0] != c.name) continue;
    // An empty folder name counts as missing.
    if (args.size() < 2 || args[1].empty()) ThrowUsage(args[0] + " needs a folder");
    if (!c.extraArguments && args.size() != 2) ThrowUsage(args[0] + " takes only DIR");
    // The handler gets the whole list, so its own arguments start at index 2.
    exitCode = c.run(args[1], args);
    return true;
  }
  return false;
}

}  // namespace tools
