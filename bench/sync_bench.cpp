// A full synchronization of a mailbox of 1 000, 10 000 and 100 000 items
// against the floor of the same run: the same database files copied through
// the docking link both ways and the same items read from the post office,
// with no sync logic between. The items read are the ones the sync reads: a
// probe sync (not measured) logs its search of the post office, and the floor
// runs that search through the post office and reads the items it finds
// (their fields and recipients). Reading a user's items from the post office
// takes a logon, as it does for the sync: the floor checks the same password
// against the post office's stored hash, and its time is printed apart, so
// the figures with and without it both show. Between two sizes the program
// also prints what the extra items cost each side, which shows whether the
// sync grows linearly with the items as the floor does.
//
// For each size the program makes the machines once (a post office filled
// by the `postoffice` tool, a handheld made and docked by `devicehost`, the
// client's database with its owner), then runs the sync and the floor each in
// a child of its own, so each child's peak resident size is its own. The
// sync's date window spans every item the tool makes; the default options
// leave out the kinds they do not synchronize, sent items and drafts, so
// about three items in ten take part.
//
// Each size is measured `--runs` times (3 by default) and the median run of
// each side is printed, as one run alone varies with the machine's load.
// Before each run the machines are put back as they were before the probe,
// so every run is a first synchronization of the same mailbox.
//
//   KV_BIN_DIR=<build>/bin <build>/bin/sync_bench [--items N]... [--runs N]

#include <sys/resource.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "deskfoundation/device_files.h"
#include "deskfoundation/rapi_binding.h"
#include "device_fixture.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/mailbox_database.h"
#include "platform/machine.h"
#include "platform/messagebox.h"
#include "platform/messages.h"
#include "platform/path.h"
#include "platform/postoffice.h"
#include "platform/process.h"
#include "syncengine/message_sync.h"
#include "syncengine/sync_engine_app.h"
#include "syncrunner/shared_sync_block.h"
#include "syncrunner/sync_session.h"

namespace fs = std::filesystem;
namespace gw = platform::gw;

namespace {

constexpr const char16_t* kDeviceFolderW = u"\\Program Files\\Varnholt\\pdaclient\\ofuser\\";
constexpr const char* kDeviceFolder = "\\Program Files\\Varnholt\\pdaclient\\ofuser\\";
// The files of the handheld's mailbox database.
const char* const kFiles[] = {"01{00}.idx", "01{01}.idx", "01{02}.idx", "01{03}.idx",
                              "01{04}.idx", "Msg01.db",   "User01.db",  "Idx01.db"};

// Thrown out to main, so the machines are taken down on the way.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

bool Run(const std::string& program, const std::vector<std::string>& arguments, platform::DWORD timeoutMs) {
  platform::DWORD code = 0;
  return platform::RunProcess(program, arguments, {}, timeoutMs, code) && code == 0;
}

long PeakKilobytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void WriteResult(const std::string& path, double seconds, double logonSeconds = 0) {
  std::ofstream(path) << seconds << " " << PeakKilobytes() << " " << logonSeconds << "\n";
}

// What the probe sync noted of its search of the post office: the search
// text and the number of items found.
struct ProbedSearch {
  bool afterBanner = false;
  std::string text;
  long found = -1;
};
ProbedSearch g_probe;

void NoteSearch(const char* text) {
  if (text == nullptr) return;
  std::string line(text);
  line.erase(0, line.find_first_not_of(' '));
  if (line == "Get pdaclient Messages") {
    g_probe.afterBanner = true;
  } else if (g_probe.afterBanner && g_probe.text.empty() && line.starts_with("(")) {
    g_probe.text = line;
  } else if (!g_probe.text.empty() && g_probe.found < 0 && line.starts_with("Total Records: ")) {
    g_probe.found = std::atol(line.c_str() + std::strlen("Total Records: "));
  }
}

// The engine's lines go to the standard error when KV_BENCH_LOG is set,
// each with the seconds since the first one, so a slow step shows.
void LogLine(int channel, const char* text) {
  static const bool wanted = std::getenv("KV_BENCH_LOG") != nullptr;
  static const auto first = std::chrono::steady_clock::now();
  NoteSearch(text);
  if (!wanted) return;
  const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
  std::fprintf(stderr, "%8.3f %d %s\n", at, channel, text != nullptr ? text : "");
}
platform::LRESULT NoMessage(platform::UINT, platform::WPARAM, platform::LPARAM) { return 0; }

// One sync of the prepared machines on the engine's application object. A
// probe (`probe` names its file) logs, and writes down its search.
void RunSync(const std::string& out, const char* probe) {
  platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IDNO; });
  SharedSyncView shared;
  std::string error;
  if (shared.Create(&error) == 0) Fail("no sync block: " + error);
  platform::Window window;
  SyncSession session;
  session.m_hWnd = window.GetSafeHwnd();
  session.m_pfnLog = &LogLine;
  session.m_pfnMessage = &NoMessage;
  session.m_nInstance = shared.GetInstance();
  session.m_strUserId = "jdoe";
  session.m_strDisplayName = "Jane Doe";
  session.m_strPassword = "pw-jdoe";
  session.m_strProfileKey = "Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\Default User\\";
  session.m_strBasePath = "C:\\Kestrovane\\";
  session.m_nSyncTypeAB = 3;
  session.m_bLogEnabledGW = probe != nullptr || std::getenv("KV_BENCH_LOG") != nullptr ? 1 : 0;
  session.m_bCreateAlarmsGW = 0;
  session.m_bLimitItemsGW = 0;
  session.m_nBeforeUnitGW = 120;
  session.m_nAfterUnitGW = 120;

  const auto start = std::chrono::steady_clock::now();
  CSyncEngineApp app;
  if (!app.InitInstance() || app.InitializeSession(&session, 1) != 0) Fail("the engine did not start");
  const platform::BYTE result = app.SyncMain(&session);
  app.ExitInstance();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (result != 0) Fail("the sync failed: " + session.GetStatusText());
  WriteResult(out, seconds);
  if (probe != nullptr) {
    if (g_probe.text.empty() || g_probe.found < 0) Fail("the probe sync logged no search of the post office");
    std::ofstream(probe) << g_probe.found << "\n" << g_probe.text << "\n";
  }
}

// The floor: the handheld's database files in and back out through the link,
// and the items of the sync's search read from the post office.
void RunFloor(const std::string& out, const std::string& poHost, const std::string& probe) {
  long expected = -1;
  std::string search;
  {
    std::ifstream in(probe);
    in >> expected;
    in >> std::ws;
    std::getline(in, search);
  }
  if (expected < 0 || search.empty()) Fail("no search noted by the probe sync");
  // The engine's log leaves out the condition that keeps its own notes out
  // of the search; it closes the notes' clause.
  if (const size_t notes = search.find("(NOTE AND "); notes != std::string::npos) {
    const size_t end = search.find(')', notes);
    if (end == std::string::npos) Fail("the notes' clause of the search is not closed");
    search.insert(end, CMessageSync::OWN_CLASS_CONDITION);
  }
  platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IDOK; });
  std::string folder;
  if (!platform::ToHostPath("C:\\Temp\\floor", folder)) Fail("no desktop folder");
  fs::create_directories(folder);
  const auto start = std::chrono::steady_clock::now();
  g_pRapiBinding = new CRapiBinding;
  if (g_pRapiBinding->Connect(nullptr) < 0) Fail("no connection to the handheld");
  for (const char* name : kFiles) {
    const std::string device = std::string(kDeviceFolder) + name;
    const std::string desktop = std::string("C:\\Temp\\floor\\") + name;
    if (CopyDeviceFileToDesktop(device, desktop) != 0) Fail(std::string("copy in failed: ") + name);
    if (CopyDesktopFileToDevice(desktop, device) != 0) Fail(std::string("copy back failed: ") + name);
  }
  delete g_pRapiBinding;
  g_pRapiBinding = nullptr;

  std::string error;
  auto po = gw::PostOffice::Open(poHost, error);
  if (!po) Fail("no post office: " + error);
  gw::User jane;
  if (!po->FindUser("jdoe", jane)) Fail("no user jdoe");
  const auto logonStart = std::chrono::steady_clock::now();
  if (!po->CheckPassword(jane.id, "pw-jdoe")) Fail("the password of jdoe was refused");
  const double logon = std::chrono::duration<double>(std::chrono::steady_clock::now() - logonStart).count();
  std::vector<int64_t> found;
  if (!po->Search({gw::SearchPlace{jane.id, 0}}, search, found)) Fail("the search failed: " + po->LastError());
  if (static_cast<long>(found.size()) != expected) {
    Fail("the search found " + std::to_string(found.size()) + " items, the sync " + std::to_string(expected));
  }
  size_t items = 0, bytes = 0;
  for (const int64_t id : found) {
    gw::Item item;
    if (!po->GetItemBasics(id, item)) continue;
    for (const gw::ItemField field : {gw::ItemField::Body, gw::ItemField::StartDate, gw::ItemField::EndDate}) {
      const gw::FieldValue value = po->GetItemField(id, field);
      if (const auto* text = std::get_if<std::string>(&value)) bytes += text->size();
    }
    bytes += po->Recipients(id).size();
    ++items;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (items == 0 || bytes == 0) Fail("the post office held no items");
  WriteResult(out, seconds, logon);
}

struct Figures {
  double seconds = 0;
  long kilobytes = 0;
  double logonSeconds = 0;  // the floor's part of `seconds` spent on the logon
};

Figures RunChild(const std::string& self, const std::vector<std::string>& arguments, const std::string& out) {
  if (!Run(self, arguments, 3600 * 1000)) Fail("the child " + arguments[0] + " failed");
  Figures f;
  std::ifstream(out) >> f.seconds >> f.kilobytes >> f.logonSeconds;
  return f;
}

struct Result {
  int count = 0;
  Figures sync, floor;
};

double Ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

// The figures of the median run by time.
Figures Median(std::vector<Figures> runs) {
  std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.seconds < b.seconds; });
  return runs[runs.size() / 2];
}

// Both machines' trees copied whole, from `from` to `to` (emptied first).
void CopyMachines(const std::string& from, const std::string& to) {
  for (const char* tree : {"home", "device"}) {
    fs::remove_all(to + "/" + tree);
    fs::create_directories(to + "/" + tree);
    fs::copy(from + "/" + tree, to + "/" + tree, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
}

// The machines of one size, and the sync and its floor over them.
Result Measure(const std::string& self, int count, int runs) {
  DockedMachines machines;
  if (!machines.CreateDevice() || !Run(machines.Bin("devicehost"), {"install", machines.device()}, 60000)) {
    Fail("the handheld could not be made");
  }
  const std::string poHost = machines.home() + "/drive_c/PO/office.db";
  fs::create_directories(fs::path(poHost).parent_path());
  const std::string tool = machines.Bin("postoffice");
  ::setenv("KV_BENCH_PW", "pw-jdoe", 1);
  if (!Run(tool, {"create", poHost, "--name", "Office"}, 60000) || !Run(tool, {"install", "--po", poHost}, 60000) ||
      !Run(tool, {"user", "add", poHost, "jdoe", "--name", "Jane Doe", "--email", "jane@example.org", "--password-env",
                  "KV_BENCH_PW"},
           60000) ||
      !Run(tool, {"user", "add", poHost, "bsmith", "--name", "Bob Smith", "--email", "bob@example.org",
                  "--password-env", "KV_BENCH_PW"},
           60000) ||
      !Run(tool, {"populate", poHost, "jdoe", "--count", std::to_string(count)}, 1800 * 1000)) {
    Fail("the post office could not be made");
  }
  {
    CMailboxDatabase db;
    if (db.Open(std::u16string(kDeviceFolderW)) != 0) Fail("no handheld database");
    db.GetSettings()->SetTextAnsi("jane@example.org", USER_TEXT_ADDRESS);
    db.GetSettings()->m_bChanged = true;
    db.Close();
  }
  const std::string snapshot = machines.root() + "/before";
  CopyMachines(machines.root(), snapshot);

  const std::string out = machines.root() + "/result.txt";
  const std::string probe = fs::path(machines.root()).parent_path().string() + "/" +
                            fs::path(machines.root()).filename().string() + "-search.txt";
  if (!machines.Dock()) Fail("devicehost did not dock");
  RunChild(self, {"--sync", out, probe}, out);
  std::vector<Figures> syncs, floors;
  for (int run = 0; run < runs; ++run) {
    machines.Undock();
    CopyMachines(snapshot, machines.root());
    if (!machines.Dock()) Fail("devicehost did not dock");
    syncs.push_back(RunChild(self, {"--sync", out}, out));
    floors.push_back(RunChild(self, {"--floor", out, poHost, probe}, out));
  }
  fs::remove(probe);
  if (std::getenv("KV_BENCH_LOG") != nullptr) {
    for (int run = 0; run < runs; ++run) {
      std::fprintf(stderr, "run %d: sync %.2f s, floor %.2f s\n", run + 1, syncs[run].seconds, floors[run].seconds);
    }
  }
  Result r;
  r.count = count;
  r.sync = Median(syncs);
  r.floor = Median(floors);
  const double bare = r.floor.seconds - r.floor.logonSeconds;
  std::printf("%7d items  sync %6.2f s %6.1f MB peak   floor %6.2f s (logon %.2f s) %6.1f MB peak   time %.2fx"
              " (%.2fx against the floor without its logon)\n",
              count, r.sync.seconds, r.sync.kilobytes / 1024.0, r.floor.seconds, r.floor.logonSeconds,
              r.floor.kilobytes / 1024.0, Ratio(r.sync.seconds, r.floor.seconds), Ratio(r.sync.seconds, bare));
  std::fflush(stdout);
  return r;
}

// What the items added from one size to the next cost each side.
void PrintGrowth(const Result& from, const Result& to) {
  const double sync = to.sync.seconds - from.sync.seconds;
  const double floor = to.floor.seconds - from.floor.seconds;
  std::printf("%7d -> %d items: the extra items cost the sync %.2f s, the floor %.2f s (%.2fx)\n", from.count,
              to.count, sync, floor, Ratio(sync, floor));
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
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication qt(argc, argv);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  if (argc >= 3 && std::strcmp(argv[1], "--sync") == 0) {
    if (!platform::EnsureMachineLayout(platform::Machine::Desktop)) Fail("no desktop machine");
    RunSync(argv[2], argc >= 4 ? argv[3] : nullptr);
    return 0;
  }
  if (argc >= 5 && std::strcmp(argv[1], "--floor") == 0) {
    if (!platform::EnsureMachineLayout(platform::Machine::Desktop)) Fail("no desktop machine");
    RunFloor(argv[2], argv[3], argv[4]);
    return 0;
  }
  std::vector<int> counts;
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--items") == 0) counts.push_back(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  if (runs < 1 || runs > 99) Fail("--runs takes 1 to 99");
  if (counts.empty()) counts = {1000, 10000, 100000};
  for (const int count : counts) {
    if (count < 1 || count > 100000) Fail("--items takes 1 to 100000");
  }
  std::vector<Result> results;
  for (const int count : counts) {
    results.push_back(Measure(self, count, runs));
    if (results.size() > 1 && results[results.size() - 2].count < count) {
      PrintGrowth(results[results.size() - 2], results.back());
    }
  }
  return 0;
}
