// What a user runs, against the floor of the same run: the sync agent
// (`syncclient /auto`, its window offscreen) synchronizing a mailbox of
// 1 000, 10 000 and 100 000 items with the console's default settings (mail,
// calendar, tasks and notes with their alarms, and the contacts), three
// dockings in a row on the same machines:
//
//   first docking     the handheld's database as the client's first start
//                     leaves it; every item of the sync's search travels
//   nothing to move   the next docking, nothing changed on either side
//   1% changed        one item in a hundred of the search changed in the post
//                     office (its subject) and one record in a hundred read or
//                     marked unread on the handheld (others), then the next
//                     docking
//
// The floor of each docking is what no synchronization can do without, done
// in a child of its own with no sync logic between: the handheld's database
// files as they were before the docking copied in through the docking link
// and the files as the docking left them copied back; the logon (the same
// password check against the post office's stored hash, printed apart); the
// items of the sync's search read from the post office whole with their
// recipients in one statement (and one for the recipients) - every item at
// the first docking, those modified since the last synchronization at the
// others - and the mapped address book's entries with their fields in two.
// The post office is the `postoffice populate` tool's, with its address book
// of one entry per ten items, none linked to a handheld yet.
// The floor writes nothing to the post office: the items the handheld
// changed are left out of it, so it is lower than any sync can be.
//
// A fourth row measures the contacts part alone (the mail part off): a book
// of 5 000 people with a dozen fields each, none linked to a handheld yet;
// the first docking puts every one on the handheld and links it (each link
// is checked), the second has nothing to move. Its goals are times.
//
// The sync's search is the agent's own: a probe docking (not measured, with
// the mail log on) logs it, and the floor runs it on the post office and
// must find as many items as the probe did. The agent's peak resident size
// is its own (the agent runs as the only child of a small child process);
// the goal for it is the agent's own size at 0 items (a docking of an empty
// mailbox and book, measured first) plus twice the handheld database's size.
//
// Every row is printed with its goal and whether it was met.
//
// Each size runs `--runs` times (3 by default) on machines put back as they
// were before the first docking; the medians are printed, with the
// ratio of each docking to its own floor. `--logs` turns both of the agent's
// logs on (they are off by default, as for a user). `--keep` leaves each
// size's machines in their folder (printed) as the last docking left them,
// with `before/` holding both as they were before the first docking and
// `changed/` as the last run's third docking found them (1% changed): a
// docking can be run there again by hand under a profiler, with the engine's
// and the client's libraries still where the agent loads them from.
//
//   KV_BIN_DIR=<build>/bin <build>/bin/sync_bench [--items N]... [--entries N] [--runs N] [--logs] [--keep]
//
// (`--entries 0` leaves the contacts row out.)

#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "file_system.h"
#include "deskfoundation/credentials.h"
#include "deskfoundation/device_files.h"
#include "deskfoundation/rapi_binding.h"
#include "deskfoundation/registry_helpers.h"
#include "device_fixture.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/primary_index.h"
#include "platform/datetime.h"
#include "platform/gui_application.h"
#include "platform/machine.h"
#include "platform/messagebox.h"
#include "platform/path.h"
#include "platform/postoffice.h"
#include "platform/process.h"
#include "syncengine/message_sync.h"
#include "syncrunner/sync_type.h"

namespace fs = std::filesystem;
namespace gw = platform::gw;

namespace {

constexpr const char16_t* kDeviceFolderW = u"\\Program Files\\Varnholt\\pdaclient\\ofuser\\";
constexpr const char* kDeviceFolderHost = "Program Files/Varnholt/pdaclient/ofuser";
// The files of the handheld's mailbox database.
const char* const kFiles[] = {"01{00}.idx", "01{01}.idx", "01{02}.idx", "01{03}.idx",
                              "01{04}.idx", "Msg01.db",   "User01.db",  "Idx01.db"};
// The handheld's own device id, which names the desktop's profile of it.
constexpr const char* kDeviceId = "5E1F0B2A-7C3D-4E8F-9A1B-2C3D4E5F6071";
// The console's keys (console/console_globals.h).
constexpr const char* kDeviceKey = "Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC";
constexpr const char* kBook = "Contacts of jdoe";
constexpr const char* kPassword = "pw-jdoe";
// The floor's folders: the files before a docking on the handheld, the files
// after it on the desktop.
constexpr const char* kFloorIn = "\\Temp\\floor\\in\\";
constexpr const char* kFloorOut = "C:\\Temp\\floor\\out\\";
// The goals: the ratio to the floor of each docking by size (0: none), and
// the contacts row's times.
struct RatioGoals {
  int items;
  double ratio[3];
};
constexpr RatioGoals kRatioGoals[] = {{10000, {4, 4, 4}}, {100000, {4, 3, 4}}};
constexpr double kContactsFirstGoalSeconds = 10;
constexpr double kContactsSecondGoalSeconds = 2;

// Thrown out to main, so the machines are taken down on the way.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

bool Run(const std::string& program, const std::vector<std::string>& arguments, platform::DWORD timeoutMs) {
  platform::DWORD code = 0;
  return platform::RunProcess(program, arguments, {}, timeoutMs, code) && code == 0;
}

std::string Host(const std::string& windowsPath) {
  std::string host;
  if (!platform::ToHostPath(windowsPath, host)) Fail("no host path for " + windowsPath);
  return host;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Figures {
  double seconds = 0;
  long kilobytes = 0;
  double logonSeconds = 0;  // the floor's part of `seconds` spent on the logon
  long items = 0;           // the floor's items read from the post office
};

void WriteFigures(const std::string& path, const Figures& f) {
  std::ofstream(path) << f.seconds << " " << f.kilobytes << " " << f.logonSeconds << " " << f.items << "\n";
}

Figures ReadFigures(const std::string& path) {
  Figures f;
  std::ifstream(path) >> f.seconds >> f.kilobytes >> f.logonSeconds >> f.items;
  return f;
}

// ---- The children ------------------------------------------------------------

// The agent as the tray monitor starts it, timed from its start to its end;
// its peak resident size is the largest of this process's children, and it
// is the only one.
void RunAgentChild(const std::string& out) {
  const char* bin = std::getenv("KV_BIN_DIR");
  const std::string agent = std::string(bin != nullptr ? bin : ".") + "/syncclient";
  const auto start = std::chrono::steady_clock::now();
  platform::ProcessId pid = 0;
  if (!platform::StartProcess(agent, {"/auto"}, {}, pid)) Fail("syncclient could not be started");
  platform::DWORD code = 0;
  if (platform::WaitForProcess(pid, 3600 * 1000, &code) != platform::WAIT_OBJECT_0) {
    platform::TerminateProcess(pid);
    Fail("syncclient did not end within an hour");
  }
  Figures f;
  f.seconds = Seconds(start);
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  f.kilobytes = usage.ru_maxrss;
  if (code != 0) Fail("syncclient ended with " + std::to_string(code));
  WriteFigures(out, f);
}

// What the probe docking noted of the sync's search: the number of items
// found and the search text.
struct ProbedSearch {
  long found = -1;
  std::string text;
};

ProbedSearch ReadProbe(const std::string& path) {
  ProbedSearch probe;
  std::ifstream in(path);
  in >> probe.found >> std::ws;
  std::getline(in, probe.text);
  if (probe.found < 0 || probe.text.empty()) Fail("no search noted by the probe docking");
  return probe;
}

// The floor of one docking (see the top of the file). `since` is the last
// synchronization before it (0 at the first docking).
void RunFloorChild(const std::string& out, const std::string& poHost, const std::string& probeFile, double since) {
  const ProbedSearch probe = ReadProbe(probeFile);
  platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IDOK; });
  const auto start = std::chrono::steady_clock::now();
  g_pRapiBinding = new CRapiBinding;
  if (g_pRapiBinding->Connect(nullptr) < 0) Fail("no connection to the handheld");
  // The files the handheld held before the docking, and those it left.
  const std::string staged = std::string(std::getenv("KESTROVANE_DEVICE")) + "/root/Temp/floor/in/";
  for (const char* name : kFiles) {
    if (fs::exists(staged + name) &&
        CopyDeviceFileToDesktop(std::string(kFloorIn) + name, std::string("C:\\Temp\\floor\\in\\") + name) != 0) {
      Fail(std::string("copy in failed: ") + name);
    }
    if (fs::exists(Host(std::string(kFloorOut) + name)) &&
        CopyDesktopFileToDevice(std::string(kFloorOut) + name, std::string("\\Temp\\floor\\out\\") + name) != 0) {
      Fail(std::string("copy back failed: ") + name);
    }
  }
  delete g_pRapiBinding;
  g_pRapiBinding = nullptr;

  std::string error;
  auto po = gw::PostOffice::Open(poHost, error);
  if (!po) Fail("no post office: " + error);
  gw::User jane;
  if (!po->FindUser("jdoe", jane)) Fail("no user jdoe");
  const auto logonStart = std::chrono::steady_clock::now();
  if (!po->CheckPassword(jane.id, kPassword)) Fail("the password of jdoe was refused");
  Figures f;
  f.logonSeconds = Seconds(logonStart);
  std::vector<gw::ItemRow> rows;
  std::vector<std::vector<gw::Recipient>> recipients;
  if (!po->SearchRows(jane.id, probe.text, since, rows, recipients)) Fail("the search failed: " + po->LastError());
  if (since == 0 && static_cast<long>(rows.size()) != probe.found) {
    Fail("the floor's search found " + std::to_string(rows.size()) + " items, the sync's " +
         std::to_string(probe.found));
  }
  gw::AddressBook book;
  std::vector<gw::Entry> entries;
  std::vector<std::vector<gw::EntryField>> fields;
  if (!po->FindBook(jane.id, kBook, book) || !po->BookRows(book.id, entries, fields)) Fail("no address book");
  f.seconds = Seconds(start);
  f.items = static_cast<long>(rows.size());
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  f.kilobytes = usage.ru_maxrss;
  WriteFigures(out, f);
}

// ---- The machines --------------------------------------------------------------

std::string DeviceFile(const DockedMachines& machines, const std::string& name) {
  return machines.DeviceHostPath(std::string(kDeviceFolderHost) + "/" + name);
}

// Both machines' trees copied whole, from `from` to `to` (emptied first).
void CopyMachines(const std::string& from, const std::string& to) {
  for (const char* tree : {"home", "device"}) {
    fs::remove_all(to + "/" + tree);
    fs::create_directories(to + "/" + tree);
    fs::copy(from + "/" + tree, to + "/" + tree, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
}

void WriteSettings(bool logs) {
  using platform::HKEY_CURRENT_USER;
  const std::string environment = std::string(kDeviceKey) + "\\" + kDeviceId + "\\Environment";
  const std::string profile = std::string(kDeviceKey) + "\\" + kDeviceId + "\\";
  bool ok = RegWriteString(kDeviceKey, "Base Path", "C:\\Kestrovane", HKEY_CURRENT_USER) == 0 &&
            RegWriteString(kDeviceKey, "Last Device ID", kDeviceId, HKEY_CURRENT_USER) == 0 &&
            RegWriteString(environment, "Login User ID", "jdoe", HKEY_CURRENT_USER) == 0 &&
            RegWritePassword(environment, "Login Password", kPassword, HKEY_CURRENT_USER) == 0;
  // Both parts both ways, the console's defaults otherwise; no limit on the
  // items (an unattended run declines the question the limit would ask); a
  // date window around every item the tool makes.
  const std::pair<const char*, platform::DWORD> values[] = {
      {"Sync Type GW", kSyncBoth}, {"Sync Type AB", kSyncBoth}, {"Log Enabled GW", logs ? 1u : 0u},
      {"Log Enabled AB", logs ? 1u : 0u}, {"Limit Items GW", 0}, {"Limit Items AB", 0}, {"Before Unit GW", 120},
      {"After Unit GW", 120}};
  for (const auto& [name, value] : values) ok = ok && RegWriteDword(environment, name, value, HKEY_CURRENT_USER) == 0;
  ok = ok && RegWriteDword(profile + "Address Books", "< No Category >", 1, HKEY_CURRENT_USER) == 0 &&
       RegWriteString(profile + "Address Book Map", "< No Category >", kBook, HKEY_CURRENT_USER) == 0;
  if (!ok) Fail("the settings could not be stored");
}

void SetMailLog(bool on) {
  const std::string environment = std::string(kDeviceKey) + "\\" + kDeviceId + "\\Environment";
  if (RegWriteDword(environment, "Log Enabled GW", on ? 1 : 0, platform::HKEY_CURRENT_USER) != 0) {
    Fail("the log setting could not be stored");
  }
}

// The handheld's last synchronization as the docking left it.
double LastSync() {
  CMailboxDatabase db;
  db.SetReadOnly(true);
  if (db.Open(std::u16string(kDeviceFolderW)) != 0) Fail("no handheld database");
  const double when = db.GetSettings()->m_dtLastSync.m_dt;
  db.Close();
  return when;
}

uint64_t DatabaseBytes(const DockedMachines& machines) {
  uint64_t bytes = 0;
  for (const char* name : kFiles) {
    std::error_code ec;
    const auto size = fs::file_size(DeviceFile(machines, name), ec);
    if (!ec) bytes += size;
  }
  return bytes;
}

class Bench {
 public:
  Bench(std::string self, bool logs, bool keep) : m_self(std::move(self)), m_logs(logs), m_keep(keep) {}

  struct Result {
    int count = 0;
    uint64_t databaseBytes = 0;
    Figures agent[3], floor[3];
  };
  Result Measure(int count, int runs);
  // The agent's docking of an empty mailbox and book: its own size.
  Figures Base(int runs);
  struct ContactsResult {
    int entries = 0;
    Figures first, second;
  };
  ContactsResult MeasureContacts(int entries, int runs);

 private:
  void MakeMachines(int count);
  // A book of `entries` people with their fields, none linked.
  void AddPeople(int entries);
  // The agent's docking, timed (the contacts row checks its own result).
  Figures RunAgent();
  // How many entries of the book are linked to a handheld contact.
  int LinkedEntries();
  void Probe();
  // One docking timed, and the floor of it.
  Figures Dock();
  Figures Floor(double since);
  // The files as they are now, for the floor to copy in through the link.
  void StageFilesIn();
  // The files as the docking left them, for the floor to copy back.
  void StageFilesOut();
  void ChangeBothSides();
  void KeepLogs();
  void CheckChangesTravelled();

  std::string m_self;
  bool m_logs;
  bool m_keep;
  std::unique_ptr<DockedMachines> m_machines;
  std::string m_poHost, m_probe, m_out;
  std::set<std::string> m_keptLogs;
  std::vector<std::string> m_changedInPostOffice;
  std::vector<std::pair<std::string, bool>> m_changedOnHandheld;  // item id, read
};

void Bench::MakeMachines(int count) {
  m_machines = std::make_unique<DockedMachines>();
  DockedMachines& machines = *m_machines;
  if (m_keep) {
    machines.KeepFolder();
    std::fprintf(stderr, "sync_bench: the machines of %d items are kept in %s\n", count, machines.root().c_str());
  }
  const std::string devicehost = machines.Bin("devicehost");
  if (!machines.CreateDevice({"--name", "Bench Pocket PC", "--owner", "Jane Doe"}) ||
      !Run(devicehost, {"install", machines.device()}, 60000) ||
      !Run(devicehost, {"install-client", machines.device()}, 60000) ||
      !Run(machines.Bin("kvreg"), {"--device", machines.device(), "add",
                                   "HKEY_CURRENT_USER\\Software\\Zelvo\\pdaclient\\Kestrovane\\Environment", "/v",
                                   "Device ID", "/d", kDeviceId},
           60000)) {
    Fail("the handheld could not be made");
  }
  m_poHost = machines.home() + "/drive_c/PO/office.db";
  fs::create_directories(fs::path(m_poHost).parent_path());
  const std::string tool = machines.Bin("postoffice");
  ::setenv("KV_BENCH_PW", kPassword, 1);
  if (!Run(tool, {"create", m_poHost, "--name", "Office"}, 60000) || !Run(tool, {"install", "--po", m_poHost}, 60000) ||
      !Run(tool, {"user", "add", m_poHost, "jdoe", "--name", "Jane Doe", "--email", "jane@example.org",
                  "--password-env", "KV_BENCH_PW"},
           60000) ||
      !Run(tool, {"user", "add", m_poHost, "bsmith", "--name", "Bob Smith", "--email", "bob@example.org",
                  "--password-env", "KV_BENCH_PW"},
           60000) ||
      (count > 0 && !Run(tool, {"populate", m_poHost, "jdoe", "--count", std::to_string(count)}, 3600 * 1000)) ||
      (count == 0 && !Run(tool, {"book", "add", m_poHost, "jdoe", kBook}, 60000))) {
    Fail("the post office could not be made");
  }
  // The tool links every other entry of the book to a handheld record id of
  // its own; on this handheld those ids belong to other contacts (the
  // contacts part then finds every such pair in conflict at every docking).
  // The book is taken as one that no handheld has linked yet.
  {
    std::string error;
    auto po = gw::PostOffice::Open(m_poHost, error);
    gw::User jane;
    gw::AddressBook book;
    if (!po || !po->FindUser("jdoe", jane) || !po->FindBook(jane.id, kBook, book)) Fail("no address book");
    for (const int64_t entry : po->BookEntries(book.id)) {
      gw::EntryField field;
      if (po->GetField(entry, "PocketPC Record ID", field) && field.value && !po->ClearField(entry, field.name)) {
        Fail("a link field could not be cleared: " + po->LastError());
      }
    }
  }
  // The client's database as its first start leaves it, for its owner.
  fs::create_directories(machines.DeviceHostPath(kDeviceFolderHost));
  {
    CMailboxDatabase db;
    if (db.Open(std::u16string(kDeviceFolderW)) != 0) Fail("no handheld database");
    db.GetSettings()->SetTextAnsi("jane@example.org", USER_TEXT_ADDRESS);
    db.GetSettings()->m_bChanged = true;
    db.Close();
  }
  fs::create_directories(machines.DeviceHostPath("Temp/floor/in"));
  fs::create_directories(machines.DeviceHostPath("Temp/floor/out"));
  fs::create_directories(Host(kFloorOut));
  fs::create_directories(Host("C:\\Temp\\floor\\in"));
  WriteSettings(m_logs);
  m_out = machines.root() + "/result.txt";
  m_probe = fs::path(machines.root()).parent_path().string() + "/" + fs::path(machines.root()).filename().string() +
            "-search.txt";
}

// A docking with the mail log on, which notes the sync's search.
void Bench::Probe() {
  SetMailLog(true);
  if (!m_machines->Dock()) Fail("devicehost did not dock");
  Dock();
  m_machines->Undock();
  const std::string folder = Host(std::string("C:\\Kestrovane\\") + kDeviceId + "\\Logs Client");
  std::string newest;
  for (const auto& entry : fs::directory_iterator(folder)) newest = std::max(newest, entry.path().string());
  std::ifstream in(newest);
  std::string line, search;
  long found = -1;
  bool afterBanner = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "hh:mm:ss <indent>text"
    const size_t text = line.find_first_not_of(' ', line.find(' ') == std::string::npos ? 0 : line.find(' '));
    const std::string body = text == std::string::npos ? std::string() : line.substr(text);
    if (body == "Get pdaclient Messages") {
      afterBanner = true;
    } else if (afterBanner && search.empty() && body.starts_with("(")) {
      search = body;
    } else if (!search.empty() && found < 0 && body.starts_with("Total Records: ")) {
      found = std::atol(body.c_str() + std::strlen("Total Records: "));
    }
  }
  if (search.empty() || found < 0) Fail("the probe docking logged no search of the post office: " + newest);
  // The engine's log leaves out the condition that keeps its own notes out
  // of the search; it closes the notes' clause.
  if (const size_t notes = search.find("(NOTE AND "); notes != std::string::npos) {
    const size_t end = search.find(')', notes);
    if (end == std::string::npos) Fail("the notes' clause of the search is not closed");
    search.insert(end, CMessageSync::OWN_CLASS_CONDITION);
  }
  std::ofstream(m_probe) << found << "\n" << search << "\n";
  SetMailLog(m_logs);
}

Figures Bench::RunAgent() {
  if (!Run(m_self, {"--agent", m_out}, 3600 * 1000)) Fail("the agent's docking failed");
  return ReadFigures(m_out);
}

Figures Bench::Dock() {
  StageFilesIn();
  const double before = LastSync();
  Figures f = RunAgent();
  if (LastSync() <= before) Fail("the docking did not finish the mail part");
  StageFilesOut();
  KeepLogs();
  return f;
}

// With KV_BENCH_LOG_DIR set, the logs of every docking are kept there.
void Bench::KeepLogs() {
  const char* keep = std::getenv("KV_BENCH_LOG_DIR");
  if (keep == nullptr) return;
  fs::create_directories(keep);
  for (const char* folder : {"Logs Client", "Logs Contacts"}) {
    const std::string host = Host(std::string("C:\\Kestrovane\\") + kDeviceId + "\\" + folder);
    if (!fs::exists(host)) continue;
    for (const auto& entry : fs::directory_iterator(host)) {
      if (!m_keptLogs.insert(entry.path().string()).second) continue;
      const fs::path target =
          fs::path(keep) / (std::to_string(m_keptLogs.size()) + "-" + entry.path().filename().string());
      fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
    }
  }
}

Figures Bench::Floor(double since) {
  char sinceText[64];
  std::snprintf(sinceText, sizeof sinceText, "%.10f", since);
  if (!Run(m_self, {"--floor", m_out, m_poHost, m_probe, sinceText}, 3600 * 1000)) Fail("the floor failed");
  return ReadFigures(m_out);
}

void Bench::StageFilesIn() {
  for (const char* name : kFiles) {
    const std::string target = m_machines->DeviceHostPath(std::string("Temp/floor/in/") + name);
    fs::remove(target);
    if (fs::exists(DeviceFile(*m_machines, name))) fs::copy_file(DeviceFile(*m_machines, name), target);
  }
}

void Bench::StageFilesOut() {
  for (const char* name : kFiles) {
    const std::string target = Host(std::string(kFloorOut) + name);
    fs::remove(target);
    if (fs::exists(DeviceFile(*m_machines, name))) fs::copy_file(DeviceFile(*m_machines, name), target);
  }
}

// One item in a hundred of the search changed in the post office (its
// subject), and one record in a hundred (others) read or marked unread on
// the handheld, a second after the last docking, so both are later than it.
void Bench::ChangeBothSides() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  m_changedInPostOffice.clear();
  m_changedOnHandheld.clear();
  const ProbedSearch probe = ReadProbe(m_probe);
  std::string error;
  auto po = gw::PostOffice::Open(m_poHost, error);
  gw::User jane;
  std::vector<gw::ItemRow> rows;
  std::vector<std::vector<gw::Recipient>> recipients;
  if (!po || !po->FindUser("jdoe", jane) || !po->SearchRows(jane.id, probe.text, 0, rows, recipients)) {
    Fail("the post office could not be read");
  }
  std::sort(rows.begin(), rows.end(), [](const gw::ItemRow& a, const gw::ItemRow& b) { return a.id < b.id; });
  for (size_t n = 0; n < rows.size(); n += 100) {
    const auto* subject = std::get_if<std::string>(&rows[n][gw::ItemField::Subject]);
    if (!po->SetItemField(rows[n].id, gw::ItemField::Subject,
                          (subject != nullptr ? *subject : std::string()) + " (changed on the desktop)")) {
      Fail("an item could not be changed: " + po->LastError());
    }
    m_changedInPostOffice.push_back(rows[n].itemId);
  }
  po.reset();

  CMailboxDatabase db;
  if (db.Open(std::u16string(kDeviceFolderW)) != 0) Fail("no handheld database");
  CPrimaryIndex& index = *db.GetPrimaryIndex();
  std::vector<platform::DWORD> entries;
  for (platform::DWORD entry = 0; entry < index.GetCount(); ++entry) {
    if (index.IsTombstone(entry) == 0) entries.push_back(entry);
  }
  for (size_t n = 50; n < entries.size(); n += 100) {
    CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, platform::TRUE);
    if (index.ReadItemAt(entries[n], &item, ITEM_IO_WHOLE) != 0) Fail("a handheld record could not be read");
    const std::string id(item.m_strItemId.begin(), item.m_strItemId.end());
    if (std::find(m_changedInPostOffice.begin(), m_changedInPostOffice.end(), id) != m_changedInPostOffice.end() ||
        IsLocalItemId(id)) {
      continue;
    }
    // Read, or marked unread again, as a person does in the client.
    item.m_dwStatus ^= ITEM_STATUS_READ;
    if (index.ReplaceItem(&item, entries[n], ITEM_IO_WHOLE, 1, 0) != 0) Fail("a handheld record could not be changed");
    m_changedOnHandheld.emplace_back(id, (item.m_dwStatus & ITEM_STATUS_READ) != 0);
  }
  db.Close();
}

void Bench::CheckChangesTravelled() {
  std::string error;
  auto po = gw::PostOffice::Open(m_poHost, error);
  gw::User jane;
  if (!po || !po->FindUser("jdoe", jane)) Fail("the post office could not be read");
  for (const auto& [id, read] : m_changedOnHandheld) {
    gw::Item item;
    if (!po->FindItem(jane.id, id, item)) Fail("an item changed on the handheld is gone: " + id);
    const gw::FieldValue value = po->GetItemField(item.id, gw::ItemField::Opened);
    const auto* opened = std::get_if<int64_t>(&value);
    if (opened == nullptr || (*opened != 0) != read) Fail("a change on the handheld did not reach the post office: " + id);
  }
  CMailboxDatabase db;
  db.SetReadOnly(true);
  if (db.Open(std::u16string(kDeviceFolderW)) != 0) Fail("no handheld database");
  CPrimaryIndex& index = *db.GetPrimaryIndex();
  size_t arrived = 0;
  for (platform::DWORD entry = 0; entry < index.GetCount(); ++entry) {
    CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, platform::TRUE);
    if (index.ReadItemAt(entry, &item, ITEM_IO_WHOLE) != 0) continue;
    if (item.m_strSubject.find(u"(changed on the desktop)") != std::u16string::npos) ++arrived;
  }
  db.Close();
  if (arrived != m_changedInPostOffice.size()) {
    Fail(std::to_string(arrived) + " of " + std::to_string(m_changedInPostOffice.size()) +
         " changes in the post office reached the handheld");
  }
}

void Bench::AddPeople(int entries) {
  std::string error;
  auto po = gw::PostOffice::Open(m_poHost, error);
  gw::User jane;
  gw::AddressBook book;
  if (!po || !po->FindUser("jdoe", jane) || !po->FindBook(jane.id, kBook, book)) Fail("no address book");
  const char* const first[] = {"Anna", "Ben", "Carla", "David", "Eva", "Felix", "Greta", "Hugo", "Ida", "Jonas"};
  const char* const last[] = {"Berg", "Cole", "Dahl", "Engel", "Fink", "Graf", "Horn", "Imhof", "Jung", "Kern"};
  if (!po->BeginWriteBatch()) Fail("the book could not be filled");
  for (int i = 0; i < entries; ++i) {
    const std::string n = std::to_string(i + 1);
    gw::Entry e;
    e.bookId = book.id;
    e.displayName = std::string(first[i % 10]) + " " + last[(i / 10) % 10] + " " + n;
    e.email = "person" + n + "@example.org";
    if (po->AddEntry(e) == 0) Fail("an entry could not be added: " + po->LastError());
    const std::pair<const char*, std::string> fields[] = {
        {"First Name", first[i % 10]},
        {"Last Name", std::string(last[(i / 10) % 10]) + " " + n},
        {"Organization", "Firm " + std::to_string(i % 97)},
        {"Title", "Engineer"},
        {"Office Phone Number", "+49 30 " + std::to_string(1000000 + i)},
        {"Mobile Phone Number", "+49 170 " + std::to_string(2000000 + i)},
        {"Fax Number", "+49 30 " + std::to_string(3000000 + i)},
        {"Address", std::to_string(i % 200 + 1) + " Main Street"},
        {"City", "Berlin"},
        {"ZIP Code", std::to_string(10000 + i % 900)},
        {"Country", "Germany"}};
    for (const auto& [name, value] : fields) {
      if (!po->AddField(e.id, gw::EntryField{name, 1, value, false})) Fail("a field could not be added");
    }
  }
  if (!po->CommitWriteBatch()) Fail("the book could not be filled: " + po->LastError());
}

int Bench::LinkedEntries() {
  std::string error;
  auto po = gw::PostOffice::Open(m_poHost, error);
  gw::User jane;
  gw::AddressBook book;
  std::vector<gw::Entry> entries;
  std::vector<std::vector<gw::EntryField>> fields;
  if (!po || !po->FindUser("jdoe", jane) || !po->FindBook(jane.id, kBook, book) ||
      !po->BookRows(book.id, entries, fields)) {
    Fail("no address book");
  }
  int linked = 0;
  for (const auto& list : fields) {
    linked += std::any_of(list.begin(), list.end(), [](const gw::EntryField& f) {
      return f.name == "PocketPC Record ID" && f.value && !f.value->empty() && *f.value != "0";
    });
  }
  return linked;
}

// The run whose time is the median.
Figures MedianRun(std::vector<Figures> runs) {
  std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.seconds < b.seconds; });
  return runs[runs.size() / 2];
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

const char* const kDockings[] = {"first docking", "nothing to move", "1% changed each side"};

Bench::Result Bench::Measure(int count, int runs) {
  MakeMachines(count);
  const std::string snapshot = m_machines->root() + "/before";
  CopyMachines(m_machines->root(), snapshot);
  Probe();
  std::vector<Figures> agents[3], floors[3];
  uint64_t databaseBytes = 0;
  for (int run = 0; run < runs; ++run) {
    CopyMachines(snapshot, m_machines->root());
    if (!m_machines->Dock()) Fail("devicehost did not dock");
    agents[0].push_back(Dock());
    floors[0].push_back(Floor(0));
    databaseBytes = DatabaseBytes(*m_machines);
    double since = LastSync();
    agents[1].push_back(Dock());
    floors[1].push_back(Floor(since));
    since = LastSync();
    m_machines->Undock();
    ChangeBothSides();
    if (m_keep && run + 1 == runs) CopyMachines(m_machines->root(), m_machines->root() + "/changed");
    if (!m_machines->Dock()) Fail("devicehost did not dock");
    agents[2].push_back(Dock());
    floors[2].push_back(Floor(since));
    m_machines->Undock();
    CheckChangesTravelled();
    if (std::getenv("KV_BENCH_LOG") != nullptr) {
      for (int d = 0; d < 3; ++d) {
        std::fprintf(stderr, "%d items, run %d, %s: agent %.2f s, floor %.2f s\n", count, run + 1, kDockings[d],
                     agents[d].back().seconds, floors[d].back().seconds);
      }
    }
  }
  fs::remove(m_probe);
  Result r;
  r.count = count;
  r.databaseBytes = databaseBytes;
  for (int d = 0; d < 3; ++d) {
    r.agent[d] = MedianRun(agents[d]);
    r.floor[d] = MedianRun(floors[d]);
  }
  m_machines.reset();
  return r;
}

Figures Bench::Base(int runs) {
  MakeMachines(0);
  const std::string snapshot = m_machines->root() + "/before";
  CopyMachines(m_machines->root(), snapshot);
  std::vector<Figures> figures;
  for (int run = 0; run < runs; ++run) {
    CopyMachines(snapshot, m_machines->root());
    if (!m_machines->Dock()) Fail("devicehost did not dock");
    figures.push_back(Dock());
    m_machines->Undock();
  }
  m_machines.reset();
  // The largest run: the size the agent needs, not a lucky one.
  return *std::max_element(figures.begin(), figures.end(),
                           [](const Figures& a, const Figures& b) { return a.kilobytes < b.kilobytes; });
}

Bench::ContactsResult Bench::MeasureContacts(int entries, int runs) {
  MakeMachines(0);
  AddPeople(entries);
  // The contacts part alone.
  const std::string environment = std::string(kDeviceKey) + "\\" + kDeviceId + "\\Environment";
  if (RegWriteDword(environment, "Sync Type GW", kSyncNone, platform::HKEY_CURRENT_USER) != 0) Fail("no settings");
  const std::string snapshot = m_machines->root() + "/before";
  CopyMachines(m_machines->root(), snapshot);
  std::vector<Figures> first, second;
  for (int run = 0; run < runs; ++run) {
    CopyMachines(snapshot, m_machines->root());
    if (!m_machines->Dock()) Fail("devicehost did not dock");
    first.push_back(RunAgent());
    KeepLogs();
    const int linked = LinkedEntries();
    if (linked != entries) Fail(std::to_string(linked) + " of " + std::to_string(entries) + " entries linked");
    second.push_back(RunAgent());
    KeepLogs();
    m_machines->Undock();
    if (std::getenv("KV_BENCH_LOG") != nullptr) {
      std::fprintf(stderr, "%d entries, run %d: first %.2f s, second %.2f s\n", entries, run + 1,
                   first.back().seconds, second.back().seconds);
    }
  }
  m_machines.reset();
  ContactsResult r;
  r.entries = entries;
  r.first = MedianRun(first);
  r.second = MedianRun(second);
  return r;
}

const char* Met(bool met) { return met ? "met" : "NOT MET"; }

void Print(const Bench::Result& r, const Figures& base) {
  const double database = static_cast<double>(r.databaseBytes) / (1024.0 * 1024.0);
  const double baseMegabytes = base.kilobytes / 1024.0;
  const double memoryGoal = baseMegabytes + 2 * database;
  std::printf("%7d items (handheld database %.1f MB; peak memory goal: the agent at 0 items %.1f MB + 2 x %.1f MB "
              "= %.1f MB)\n",
              r.count, database, baseMegabytes, database, memoryGoal);
  const RatioGoals* goals = nullptr;
  for (const RatioGoals& g : kRatioGoals) {
    if (g.items == r.count) goals = &g;
  }
  for (int d = 0; d < 3; ++d) {
    const Figures& a = r.agent[d];
    const Figures& f = r.floor[d];
    const double ratio = Ratio(a.seconds, f.seconds);
    const double peak = a.kilobytes / 1024.0;
    std::printf("  %-22s agent %6.2f s %6.1f MB peak (%s)   floor %6.2f s (logon %.2f s, %ld items)   %5.2fx",
                kDockings[d], a.seconds, peak, Met(peak <= memoryGoal), f.seconds, f.logonSeconds, f.items, ratio);
    if (goals != nullptr) {
      std::printf("   goal <= %.0fx: %s\n", goals->ratio[d], Met(ratio <= goals->ratio[d]));
    } else {
      std::printf("   (no goal at this size)\n");
    }
  }
  std::printf("  nothing to move against the first docking: %.2fx\n",
              Ratio(r.agent[1].seconds, r.agent[0].seconds));
  std::fflush(stdout);
}

void PrintContacts(const Bench::ContactsResult& r) {
  std::printf("%7d address-book entries, none linked, the contacts part alone\n", r.entries);
  std::printf("  %-22s agent %6.2f s %6.1f MB peak   goal <= %.0f s: %s\n", "first docking", r.first.seconds,
              r.first.kilobytes / 1024.0, kContactsFirstGoalSeconds, Met(r.first.seconds <= kContactsFirstGoalSeconds));
  std::printf("  %-22s agent %6.2f s %6.1f MB peak   goal <= %.0f s: %s\n", "nothing to move", r.second.seconds,
              r.second.kilobytes / 1024.0, kContactsSecondGoalSeconds,
              Met(r.second.seconds <= kContactsSecondGoalSeconds));
  std::fflush(stdout);
}

}  // namespace

int Main(int argc, char** argv);

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sync_bench: %s\n", e.what());
    return 2;
  }
}

int Main(int argc, char** argv) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  if (argc >= 3 && std::strcmp(argv[1], "--agent") == 0) {
    RunAgentChild(argv[2]);
    return 0;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (std::getenv("KV_BIN_DIR") == nullptr) ::setenv("KV_BIN_DIR", fs::path(self).parent_path().c_str(), 1);
  platform::GuiApplication qt(argc, argv);
  if (argc >= 6 && std::strcmp(argv[1], "--floor") == 0) {
    if (!platform::EnsureMachineLayout(platform::Machine::Desktop)) Fail("no desktop machine");
    RunFloorChild(argv[2], argv[3], argv[4], std::atof(argv[5]));
    return 0;
  }
  std::vector<int> counts;
  int runs = 3;
  int entries = 5000;
  bool logs = false;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--logs") == 0) {
      logs = true;
    } else if (std::strcmp(argv[i], "--keep") == 0) {
      keep = true;
    } else if (i + 1 < argc && std::strcmp(argv[i], "--items") == 0) {
      counts.push_back(std::atoi(argv[++i]));
    } else if (i + 1 < argc && std::strcmp(argv[i], "--entries") == 0) {
      entries = std::atoi(argv[++i]);
    } else if (i + 1 < argc && std::strcmp(argv[i], "--runs") == 0) {
      runs = std::atoi(argv[++i]);
    } else {
      Fail(std::string("unknown argument ") + argv[i]);
    }
  }
  if (runs < 1 || runs > 99) Fail("--runs takes 1 to 99");
  if (counts.empty()) counts = {1000, 10000, 100000};
  for (const int count : counts) {
    if (count < 1 || count > 100000) Fail("--items takes 1 to 100000");
  }
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  std::printf("sync_bench: %d run%s per size, medians; logs %s; machines on %s; load %.1f %.1f %.1f\n", runs,
              runs == 1 ? "" : "s", logs ? "on" : "off", FileSystemOf("/tmp").c_str(), load[0], load[1], load[2]);
  if (entries < 0 || entries > 100000) Fail("--entries takes 0 to 100000");
  Bench bench(self, logs, keep);
  const Figures base = bench.Base(runs);
  std::printf("the agent at 0 items: %.2f s, %.1f MB peak\n", base.seconds, base.kilobytes / 1024.0);
  for (const int count : counts) Print(bench.Measure(count, runs), base);
  if (entries > 0) PrintContacts(bench.MeasureContacts(entries, runs));
  ::getloadavg(load, 3);
  std::printf("load at the end %.1f %.1f %.1f\n", load[0], load[1], load[2]);
  return 0;
}
