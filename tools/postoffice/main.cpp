// postoffice: the command of the emulated groupware client (see
// docs/postoffice.md). Passwords and keys are never taken from the command
// line: --password-env NAME reads an environment variable, --password-file
// PATH the first line of a file.

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/datetime.h"
#include "platform/error.h"
#include "platform/gwapi.h"
#include "platform/gwinstall.h"
#include "platform/machine.h"
#include "platform/messages.h"
#include "platform/path.h"
#include "platform/postoffice.h"
#include "platform/shared_memory.h"
#include "platform/window_directory.h"

namespace {

using namespace platform::gw;

const char* const kUsage =
    "usage: postoffice COMMAND ...\n"
    "  create PO --name NAME\n"
    "  tcpip PO ADDRESS PORT\n"
    "  install --po PO [--api MAJOR.MINOR] [--build N] [--no-build-number] [--grpware-date YYYY-MM-DD]\n"
    "          [--gwcma1-date YYYY-MM-DD] [--folder WINDOWS-FOLDER] [--library WINDOWS-PATH]\n"
    "          [--version-name TEXT] [--version-date TEXT]\n"
    "  user add PO USERID [--name NAME] [--email ADDRESS] (--password-env VAR | --password-file PATH)\n"
    "          [--key-env VAR | --key-file PATH]\n"
    "  user list PO\n"
    "  proxy grant PO OWNER GRANTEE\n"
    "  folder add PO USER NAME [--parent FOLDER] [--type N] [--number N]\n"
    "  item add PO USER KIND [--folder FOLDER] [--subject S] [--body B] [--from S] [--class C]\n"
    "          [--box incoming|outgoing|personal|draft] [--start DATE] [--end DATE] [--place P]\n"
    "          [--private] [--read] [--accepted] [--completed] [--priority N] [--to ADDRESS]...\n"
    "  book add PO OWNER NAME            (OWNER \"system\" is not allowed: there is one system book)\n"
    "  entry add PO OWNER BOOK --name NAME [--email ADDRESS] [--type N] [--field NAME=VALUE]...\n"
    "          [--required-field NAME=VALUE]...\n"
    "  fielddef add PO OWNER BOOK NAME [--type N]\n"
    "  populate PO USER [--count N] [--seed N]\n"
    "  list PO\n"
    "  dump PO\n"
    "  run (--user USERID (--password-env VAR | --password-file PATH))\n"
    "KIND is mail, appointment, task, note, phone or docref. FOLDER is mailbox, calendar, cabinet,\n"
    "work, sent, checklist, contacts, root or a folder id. DATE is YYYY-MM-DD[Thh:mm:ss].\n";

int Fail(const std::string& text) {
  std::fprintf(stderr, "postoffice: %s\n", text.c_str());
  return 1;
}

// Arguments: positionals and options (--name value, --flag, repeated ones kept in order).
struct Args {
  std::vector<std::string> positional;
  std::multimap<std::string, std::string> options;
  bool has(const std::string& name) const { return options.count(name) != 0; }
  std::string get(const std::string& name, const std::string& fallback = {}) const {
    auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
  }
  std::vector<std::string> all(const std::string& name) const {
    std::vector<std::string> values;
    auto [from, to] = options.equal_range(name);
    for (auto it = from; it != to; ++it) values.push_back(it->second);
    return values;
  }
};

const char* const kFlags[] = {"--no-build-number", "--private", "--read", "--accepted", "--completed"};

bool ParseArgs(int argc, char** argv, int from, Args& args, std::string& error) {
  for (int i = from; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--", 0) != 0) {
      args.positional.push_back(a);
      continue;
    }
    bool flag = false;
    for (const char* f : kFlags) flag = flag || a == f;
    if (flag) {
      args.options.emplace(a, "1");
    } else if (i + 1 < argc) {
      args.options.emplace(a, argv[++i]);
    } else {
      error = "the option " + a + " needs a value";
      return false;
    }
  }
  return true;
}

bool ReadSecret(const Args& args, const std::string& kind, std::string& secret, bool required, std::string& error) {
  const std::string env = args.get("--" + kind + "-env");
  const std::string file = args.get("--" + kind + "-file");
  if (!env.empty()) {
    const char* value = std::getenv(env.c_str());
    if (value == nullptr) {
      error = "the environment variable " + env + " is not set";
      return false;
    }
    secret = value;
    return true;
  }
  if (!file.empty()) {
    std::ifstream in(file);
    if (!in || !std::getline(in, secret)) {
      error = "cannot read " + file;
      return false;
    }
    if (secret.size() > 1024) {
      error = "the " + kind + " in " + file + " is too long";
      return false;
    }
    if (!secret.empty() && secret.back() == '\r') secret.pop_back();
    return true;
  }
  if (required) error = "give the " + kind + " with --" + kind + "-env VAR or --" + kind + "-file PATH";
  return !required;
}

bool ParseDate(const std::string& text, double& date) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  const int n = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
  if (n != 3 && n != 6) return false;
  platform::COleDateTime value;
  if (value.SetDateTime(y, mo, d, h, mi, s) != 0) return false;
  date = value.m_dt;
  return true;
}

std::unique_ptr<PostOffice> OpenPo(const std::string& path, std::string& error) {
  return PostOffice::Open(path, error);
}

bool ResolveUser(PostOffice& po, const std::string& name, User& user, std::string& error) {
  if (!po.FindUser(name, user)) {
    error = "no user " + name;
    return false;
  }
  return true;
}

bool ResolveFolder(PostOffice& po, int64_t owner, const std::string& name, Folder& folder) {
  static const std::pair<const char*, int32_t> names[] = {
      {"mailbox", FOLDER_MAILBOX}, {"calendar", FOLDER_CALENDAR}, {"cabinet", FOLDER_CABINET},
      {"work", FOLDER_WORK_IN_PROGRESS}, {"sent", FOLDER_SENT_ITEMS}, {"checklist", FOLDER_TYPE_8},
      {"contacts", FOLDER_TYPE_13}, {"root", FOLDER_ROOT}, {"trash", FOLDER_TRASH}};
  for (const auto& [word, type] : names) {
    if (name == word) return po.FindSpecialFolder(owner, type, folder);
  }
  return po.FindFolderById(owner, name, folder);
}

struct KindInfo {
  const char* word;
  const char* className;
  const char* folder;
};
constexpr KindInfo kKinds[] = {
    {"mail", "GW.MESSAGE.MAIL", "mailbox"},          {"appointment", "GW.MESSAGE.APPOINTMENT", "calendar"},
    {"task", "GW.MESSAGE.TASK", "calendar"},         {"note", "GW.MESSAGE.NOTE", "calendar"},
    {"phone", "GW.MESSAGE.PHONE", "mailbox"},        {"docref", "GW.MESSAGE.DOCUMENTREFERENCE", "cabinet"},
};

int AddItemCommand(PostOffice& po, const Args& args) {
  if (args.positional.size() != 3) return Fail("item add PO USER KIND");
  std::string error;
  User user;
  if (!ResolveUser(po, args.positional[1], user, error)) return Fail(error);
  const KindInfo* kind = nullptr;
  for (const KindInfo& k : kKinds) {
    if (args.positional[2] == k.word) kind = &k;
  }
  if (kind == nullptr) return Fail("unknown kind " + args.positional[2]);
  Folder folder;
  if (!ResolveFolder(po, user.id, args.get("--folder", kind->folder), folder)) return Fail("no such folder");
  Item item;
  item.folderId = folder.id;
  item.className = args.get("--class", kind->className);
  item.subject = args.get("--subject");
  item.body = args.get("--body");
  item.fromText = args.get("--from", user.displayName);
  item.senderName = user.displayName;
  item.senderEmail = user.email;
  static const std::pair<const char*, int32_t> boxes[] = {
      {"incoming", BOX_INCOMING}, {"outgoing", BOX_OUTGOING}, {"personal", BOX_PERSONAL}, {"draft", BOX_DRAFT}};
  item.boxType = BOX_PERSONAL;
  if (args.has("--box")) {
    item.boxType = 0;
    for (const auto& [word, value] : boxes) {
      if (args.get("--box") == word) item.boxType = value;
    }
    if (item.boxType == 0) return Fail("unknown box type " + args.get("--box"));
  }
  if (args.has("--start") && !ParseDate(args.get("--start"), item.startDate)) return Fail("bad --start");
  if (args.has("--end") && !ParseDate(args.get("--end"), item.endDate)) return Fail("bad --end");
  item.place = args.get("--place");
  item.isPrivate = args.has("--private");
  item.opened = args.has("--read");
  item.accepted = args.has("--accepted");
  item.completed = args.has("--completed");
  item.priority = std::atoi(args.get("--priority", "2").c_str());
  if (item.priority < 1 || item.priority > 3) return Fail("a priority is 1, 2 or 3");
  for (const std::string& to : args.all("--to")) {
    Recipient r;
    r.address = to;
    User target;
    r.displayName = po.FindUser(to, target) ? target.displayName : to;
    item.recipients.push_back(r);
  }
  if (po.AddItem(item) == 0) return Fail(po.LastError());
  std::printf("%s\n", item.itemId.c_str());
  return 0;
}

// A mailbox of `count` items of every kind, spread over folders, with an
// address book of entries with custom fields.
int Populate(PostOffice& po, const Args& args) {
  if (args.positional.size() != 2) return Fail("populate PO USER");
  std::string error;
  User user;
  if (!ResolveUser(po, args.positional[1], user, error)) return Fail(error);
  const int count = std::atoi(args.get("--count", "1800").c_str());
  if (count < 1 || count > 100000) return Fail("--count is 1 to 100000");
  std::mt19937 random(static_cast<unsigned>(std::atoi(args.get("--seed", "1").c_str())));
  Folder mailbox, calendar, cabinet, work;
  if (!ResolveFolder(po, user.id, "mailbox", mailbox) || !ResolveFolder(po, user.id, "calendar", calendar) ||
      !ResolveFolder(po, user.id, "cabinet", cabinet) || !ResolveFolder(po, user.id, "work", work)) {
    return Fail("the user's folders are missing");
  }
  const int64_t projects = po.AddFolder(user.id, cabinet.id, "Projects", FOLDER_USER);
  const int64_t archive = po.AddFolder(user.id, projects, "Archive", FOLDER_USER);
  if (projects == 0 || archive == 0) return Fail(po.LastError());
  const double today = platform::COleDateTime::GetCurrentTime().m_dt;
  static const char* const words[] = {"budget", "review", "lunch", "release", "meeting", "plan", "visit",
                                      "Grüße", "offsite", "report", "call", "design"};
  auto word = [&]() { return std::string(words[random() % (sizeof(words) / sizeof(words[0]))]); };
  std::vector<User> others = po.ListUsers();
  int made = 0;
  for (int i = 0; i < count; ++i) {
    const KindInfo& kind = kKinds[i % 6];
    Item item;
    item.className = kind.className;
    // Dates of items lie around today; created and modified never in the future.
    const double day = std::floor(today) + static_cast<int>(random() % 120) - 60;
    item.created = std::floor(today) - static_cast<int>(random() % 90) - 1 + (random() % 86400) / 86400.0;
    item.modified = std::min(today, item.created + (random() % 3600) / 86400.0);
    item.subject = word() + " " + word() + " " + std::to_string(i + 1);
    item.body = "Text of item " + std::to_string(i + 1) + ": " + word() + " " + word() + ".";
    item.senderName = user.displayName;
    item.senderEmail = user.email;
    item.fromText = user.displayName;
    item.isPrivate = random() % 5 == 0;
    item.opened = random() % 2 == 0;
    item.priority = 1 + static_cast<int32_t>(random() % 3);
    item.boxType = static_cast<int32_t>(1 + random() % 4);
    const Folder* folders[] = {&mailbox, &calendar, &cabinet, &work};
    item.folderId = folders[i % 4]->id;
    if (i % 11 == 0) item.folderId = projects;
    if (i % 23 == 0) item.folderId = archive;
    if (std::string(kind.word) == "appointment") {
      item.startDate = day + (8 + random() % 9) / 24.0;
      item.endDate = item.startDate + 1.0 / 24.0;
      item.place = "Room " + std::to_string(1 + random() % 20);
      item.accepted = random() % 2 == 0;
      item.alarm = (random() % 2 == 0) ? 15.0 / 1440.0 : 0.0;
    } else if (std::string(kind.word) == "task") {
      item.startDate = day;
      item.endDate = day + 1 + random() % 14;
      item.taskDate = item.endDate;
      item.priorityText = std::string(1, static_cast<char>('A' + random() % 3)) + std::to_string(1 + random() % 9);
      item.priorityNumber = 1 + static_cast<int32_t>(random() % 9);
      item.completed = random() % 3 == 0;
      item.accepted = random() % 2 == 0;
    } else if (std::string(kind.word) == "note") {
      item.startDate = day;
      if (i % 7 == 0) item.className = "GW.MESSAGE.NOTE.ZELVO.CONTACT";
    }
    if (!others.empty() && random() % 2 == 0) {
      const User& to = others[random() % others.size()];
      item.recipients.push_back(Recipient{0, to.displayName, to.email, "NGW", 0, 0});
    }
    if (po.AddItem(item) == 0) return Fail(po.LastError());
    ++made;
    if (i % 13 == 5 && !po.DeleteItem(item.id)) return Fail(po.LastError());
  }
  // A personal book with entries carrying custom fields.
  AddressBook existing;
  int64_t book = po.FindBook(user.id, "Contacts of " + user.userId, existing)
                     ? existing.id
                     : po.AddBook(user.id, "Contacts of " + user.userId, BOOK_PERSONAL);
  if (book == 0) return Fail(po.LastError());
  po.AddFieldDefinition(book, "PocketPC Record ID", 1);
  po.AddFieldDefinition(book, "PDA Revision Number", 1);
  const int entries = std::max(5, count / 10);
  for (int i = 0; i < entries; ++i) {
    Entry e;
    e.bookId = book;
    e.displayName = word() + " Person " + std::to_string(i + 1);
    e.email = "person" + std::to_string(i + 1) + "@example.org";
    e.objectType = 1 + i % 3;
    if (po.AddEntry(e) == 0) return Fail(po.LastError());
    po.AddField(e.id, EntryField{"Last Name", 1, "Person " + std::to_string(i + 1), false});
    if (i % 2 == 0) po.AddField(e.id, EntryField{"PocketPC Record ID", 1, std::to_string(1000 + i), false});
  }
  std::printf("%d items, %d entries for %s\n", made, entries, user.userId.c_str());
  return 0;
}

// ---- the running client

volatile std::sig_atomic_t g_stop = 0;
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  g_stop = 1;
  const char c = 1;
  if (write(g_signalPipe[1], &c, 1) < 0) {
    // Nothing to do: the loop also checks g_stop.
  }
}

int Run(int argc, char** argv, const Args& args) {
  ClientProfile profile;
  if (!ReadClientProfile(profile)) return Fail("the client is not installed on this desktop");
  std::string host;
  if (!platform::ToHostPath(profile.postOffice, host)) return Fail("the installed post office path is invalid");
  std::string error;
  auto po = PostOffice::Open(host, error);
  if (!po) return Fail(error);
  std::string password;
  User user;
  if (!args.has("--user")) return Fail("run --user USERID");
  if (!ReadSecret(args, "password", password, true, error)) return Fail(error);
  if (!po->FindUser(args.get("--user"), user) || !po->CheckPassword(user.id, password)) {
    return Fail("the user id or the password is wrong");
  }
  platform::HSHAREDMEM block = platform::CreateSharedMemory(std::string(kRunningMapName), kRunningMapSize);
  if (block == nullptr) return Fail("cannot make the shared block");
  if (platform::GetLastError() == platform::ERROR_ALREADY_EXISTS) {
    platform::CloseHandle(block);
    return Fail("a client runs already on this desktop");
  }
  auto* view = static_cast<unsigned char*>(platform::MapSharedMemory(block));
  if (view == nullptr) return Fail("cannot map the shared block");
  const uint32_t magic = kRunningMagic;
  const uint32_t pid = static_cast<uint32_t>(getpid());
  std::memcpy(view + 4, &pid, sizeof(pid));
  std::strncpy(reinterpret_cast<char*>(view + kRunningUserOffset), user.userId.c_str(), kRunningUserSize - 1);
  std::memcpy(view, &magic, sizeof(magic));  // last, so readers see a whole block

  QCoreApplication app(argc, argv);
  if (pipe(g_signalPipe) != 0) return Fail("cannot make the signal pipe");
  QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  platform::Window window;
  if (!platform::RegisterTopLevelWindow(window.GetSafeHwnd(), "pdaclient - " + user.displayName,
                                        kRunningWindowClass)) {
    return Fail("cannot enter the client's window");
  }
  std::printf("running as %s\n", user.userId.c_str());
  std::fflush(stdout);
  if (!g_stop) app.exec();
  platform::UnregisterTopLevelWindow(window.GetSafeHwnd());
  std::memset(view, 0, kRunningMapSize);
  platform::UnmapSharedMemory(view);
  platform::CloseHandle(block);
  return 0;
}

std::string DefaultLibraryPath(const char* argv0) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0, ec);
  std::string path = platform::DesktopPathFromHost((self.parent_path() / "gwclient.so").string());
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0) path.replace(path.size() - 3, 3, ".dll");
  return path;
}

int Main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  platform::SetProcessMachine(platform::Machine::Desktop);
  const std::string command = argv[1];
  const bool twoWords = command == "user" || command == "proxy" || command == "folder" || command == "item" ||
                        command == "book" || command == "entry" || command == "fielddef";
  const std::string sub = twoWords && argc > 2 ? argv[2] : "";
  Args args;
  std::string error;
  if (!ParseArgs(argc, argv, twoWords ? 3 : 2, args, error)) return Fail(error);

  if (command == "run") return Run(argc, argv, args);
  if (command == "install") {
    InstallOptions options;
    std::string poPath = args.get("--po");
    if (poPath.empty()) return Fail("install --po PO");
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(poPath, ec).string();
    if (!std::filesystem::is_regular_file(absolute, ec)) return Fail("no post office at " + poPath);
    options.postOffice = platform::DesktopPathFromHost(absolute);
    options.libraryPath = args.get("--library", DefaultLibraryPath(argv[0]));
    options.clientFolder = args.get("--folder", options.clientFolder);
    int major = 4, minor = 0;
    if (args.has("--api") && std::sscanf(args.get("--api").c_str(), "%d.%d", &major, &minor) != 2) {
      return Fail("--api MAJOR.MINOR");
    }
    options.apiMajor = major;
    options.apiMinor = minor;
    options.build = static_cast<uint32_t>(std::strtoul(args.get("--build", "2520").c_str(), nullptr, 10));
    options.writeBuildNumber = !args.has("--no-build-number");
    if (args.has("--grpware-date") && !ParseDate(args.get("--grpware-date"), options.grpwareDate)) {
      return Fail("bad --grpware-date");
    }
    if (args.has("--gwcma1-date") && !ParseDate(args.get("--gwcma1-date"), options.gwcma1Date)) {
      return Fail("bad --gwcma1-date");
    }
    options.versionName = args.get("--version-name");
    options.versionDate = args.get("--version-date");
    if (!InstallClient(options, error)) return Fail(error);
    return 0;
  }
  if (command == "create") {
    if (args.positional.size() != 1 || !args.has("--name")) return Fail("create PO --name NAME");
    auto po = PostOffice::Create(args.positional[0], args.get("--name"), error);
    return po ? 0 : Fail(error);
  }
  if (args.positional.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  auto po = OpenPo(args.positional[0], error);
  if (!po) return Fail(error);

  if (command == "tcpip" && args.positional.size() == 3) {
    return po->SetTcpIp(args.positional[1], static_cast<uint32_t>(std::strtoul(args.positional[2].c_str(), nullptr, 10)))
               ? 0
               : Fail(po->LastError());
  }
  if (command == "list" || command == "dump") {
    if (command == "dump") {
      std::fputs(po->Dump().c_str(), stdout);
      return 0;
    }
    for (const User& u : po->ListUsers()) {
      std::printf("%s\t%s\t%s\n", u.userId.c_str(), u.displayName.c_str(), u.email.c_str());
    }
    return 0;
  }
  if (command == "populate") return Populate(*po, args);
  if (command == "user" && sub == "add" && args.positional.size() == 2) {
    std::string password, key;
    if (!ReadSecret(args, "password", password, true, error) || !ReadSecret(args, "key", key, false, error)) {
      return Fail(error);
    }
    const std::string userId = args.positional[1];
    if (po->AddUser(userId, args.get("--name", userId), args.get("--email"), password, key) == 0) {
      return Fail(po->LastError());
    }
    return 0;
  }
  if (command == "user" && sub == "list") {
    for (const User& u : po->ListUsers()) std::printf("%s\t%s\t%s\n", u.userId.c_str(), u.displayName.c_str(), u.email.c_str());
    return 0;
  }
  if (command == "proxy" && sub == "grant" && args.positional.size() == 3) {
    User owner, grantee;
    if (!ResolveUser(*po, args.positional[1], owner, error) || !ResolveUser(*po, args.positional[2], grantee, error)) {
      return Fail(error);
    }
    return po->GrantProxy(owner.id, grantee.id) ? 0 : Fail(po->LastError());
  }
  if (command == "folder" && sub == "add" && args.positional.size() == 3) {
    User user;
    if (!ResolveUser(*po, args.positional[1], user, error)) return Fail(error);
    Folder parent;
    if (!ResolveFolder(*po, user.id, args.get("--parent", "root"), parent)) return Fail("no such parent folder");
    const int64_t id = po->AddFolder(user.id, parent.id, args.positional[2],
                                     std::atoi(args.get("--type", "4").c_str()),
                                     std::atoi(args.get("--number", "0").c_str()));
    Folder made;
    if (id == 0 || !po->GetFolder(id, made)) return Fail(po->LastError());
    std::printf("%s\n", made.folderId.c_str());
    return 0;
  }
  if (command == "item" && sub == "add") return AddItemCommand(*po, args);
  if (command == "book" && sub == "add" && args.positional.size() == 3) {
    User user;
    if (!ResolveUser(*po, args.positional[1], user, error)) return Fail(error);
    return po->AddBook(user.id, args.positional[2], BOOK_PERSONAL) != 0 ? 0 : Fail(po->LastError());
  }
  if ((command == "entry" || command == "fielddef") && sub == "add" && args.positional.size() >= 3) {
    User user;
    AddressBook book;
    if (!ResolveUser(*po, args.positional[1], user, error)) return Fail(error);
    if (!po->FindBook(user.id, args.positional[2], book)) return Fail("no address book " + args.positional[2]);
    if (command == "fielddef") {
      if (args.positional.size() != 4) return Fail("fielddef add PO OWNER BOOK NAME");
      return po->AddFieldDefinition(book.id, args.positional[3], std::atoi(args.get("--type", "1").c_str())) != 0
                 ? 0
                 : Fail(po->LastError());
    }
    Entry e;
    e.bookId = book.id;
    e.displayName = args.get("--name");
    e.email = args.get("--email");
    e.objectType = std::atoi(args.get("--type", "1").c_str());
    if (e.displayName.empty() || e.objectType < 1 || e.objectType > 3) return Fail("entry add needs --name and a type 1-3");
    if (po->AddEntry(e) == 0) return Fail(po->LastError());
    for (const char* option : {"--field", "--required-field"}) {
      for (const std::string& pair : args.all(option)) {
        const size_t eq = pair.find('=');
        if (eq == std::string::npos || eq == 0) return Fail("a field is NAME=VALUE");
        if (!po->AddField(e.id, EntryField{pair.substr(0, eq), 1, pair.substr(eq + 1),
                                            std::strcmp(option, "--required-field") == 0})) {
          return Fail(po->LastError());
        }
      }
    }
    return 0;
  }
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
