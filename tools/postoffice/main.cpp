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
#include "tools/command_line.h"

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
    "  dump PO [--tab-separated]\n"
    "  run --user USERID (--password-env VAR | --password-file PATH)\n"
    "  --help\n"
    "KIND is mail, appointment, task, note, phone or docref. FOLDER is mailbox, calendar, cabinet,\n"
    "work, sent, checklist, contacts, root or a folder id. DATE is YYYY-MM-DD[Thh:mm:ss].\n";

// A failure of the command: one line on standard error, exit status 1.
[[noreturn]] void Fail(const std::string& text) { tools::ThrowFailure(text); }
// A wrong command line: what is wrong and the usage on standard error, exit
// status 2.
[[noreturn]] void Usage(const std::string& text) { tools::ThrowUsage(text); }

// Arguments: positionals and options (--name value, --flag, repeated ones kept in order).
struct Args {
  // Every argument after the command words that does not begin with "--", in command-line order,
  // including ones like "-x" or a negative number.
  std::vector<std::string> positional;
  // A multimap keeps every value of a repeated option; new values go after equal keys, so all()
  // returns them in command-line order.
  std::multimap<std::string, std::string> options;
  bool has(const std::string& name) const { return options.count(name) != 0; }
  // For an option given more than once this returns one of its values, so such options are read
  // with all(). An option given with an empty value returns "", not the fallback.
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

// Options that take no value: ParseArgs stores "1" for them. A flag is still rejected unless the
// command's own list in kCommandOptions names it.
const char* const kFlags[] = {"--no-build-number", "--private", "--read", "--accepted", "--completed",
                               "--tab-separated"};

// The options each command takes.
struct CommandOptions {
  const char* command;
  std::vector<std::string> options;
};
// Main looks this table up by the full command name, such as "user add". The list is the only set
// of options ParseArgs accepts for that command, so a new option must be added here as well as to
// the usage text.
const CommandOptions kCommandOptions[] = {
    {"create", {"--name"}},
    {"tcpip", {}},
    {"install",
     {"--po", "--api", "--build", "--no-build-number", "--grpware-date", "--gwcma1-date", "--folder", "--library",
      "--version-name", "--version-date"}},
    {"user add", {"--name", "--email", "--password-env", "--password-file", "--key-env", "--key-file"}},
    {"user list", {}},
    {"proxy grant", {}},
    {"folder add", {"--parent", "--type", "--number"}},
    {"item add",
     {"--folder", "--subject", "--body", "--from", "--class", "--box", "--start", "--end", "--place", "--private",
      "--read", "--accepted", "--completed", "--priority", "--to"}},
    {"book add", {}},
    {"entry add", {"--name", "--email", "--type", "--field", "--required-field"}},
    {"fielddef add", {"--type"}},
    {"populate", {"--count", "--seed"}},
    {"list", {}},
    {"dump", {"--tab-separated"}},
    {"run", {"--user", "--password-env", "--password-file"}},
};

// The command's arguments from `from` on; a usage error for an option the
// command does not take or an option without its value.
Args ParseArgs(const std::vector<std::string>& argv, size_t from, const std::vector<std::string>& allowed) {
  Args args;
  // The command words are skipped by starting at `from`, so argv here is the tool's arguments
  // without the program name.
  for (size_t i = from; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // Only the "--" prefix marks an option; rfind with position 0 tests the start of the string
    // alone.
    if (a.rfind("--", 0) != 0) {
      args.positional.push_back(a);
      continue;
    }
    // The allowed check comes before the flag check, so an unknown option is reported as unknown
    // even when it appears in kFlags.
    if (std::find(allowed.begin(), allowed.end(), a) == allowed.end()) Usage("unknown option " + a);
    bool flag = false;
    for (const char* f : kFlags) flag = flag || a == f;
    if (flag) {
      args.options.emplace(a, "1");
    } else if (i + 1 < argv.size()) {
      // The next argument is taken as the value even if it starts with "--": `--subject --read`
      // gives the subject "--read" and no --read flag.
      args.options.emplace(a, argv[++i]);
    } else {
      Usage("the option " + a + " needs a value");
    }
  }
  return args;
}

// Checked numbers of options and arguments (usage errors when not).
int32_t NumberOption(const Args& args, const std::string& option, int32_t fallback, int32_t min, int32_t max) {
  // An absent option returns the fallback unchecked, so the fallback need not lie within min..max.
  if (!args.has(option)) return fallback;
  return static_cast<int32_t>(tools::SignedArgument(option, args.get(option), min, max));
}

uint32_t UnsignedOption(const Args& args, const std::string& option, uint32_t fallback, uint32_t max) {
  if (!args.has(option)) return fallback;
  return static_cast<uint32_t>(tools::UnsignedArgument(option, args.get(option), 0, max));
}

// The password or key named by --KIND-env or --KIND-file. A missing one
// that is required is a usage error; one that cannot be read, a failure.
bool ReadSecret(const Args& args, const std::string& kind, std::string& secret, bool required, std::string& error) {
  // When both are given, the environment variable wins and the file is never opened. An empty
  // variable name counts as not given.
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
    // Only the first line is read. An empty file fails here, but a file whose first line is empty
    // yields an empty secret.
    if (!in || !std::getline(in, secret)) {
      error = "cannot read " + file;
      return false;
    }
    // The length is checked before the carriage return is removed, so a trailing '\r' counts
    // toward the 1024 limit.
    if (secret.size() > 1024) {
      error = "the " + kind + " in " + file + " is too long";
      return false;
    }
    // Removes the '\r' left by a line ending in CR LF, which getline keeps.
    if (!secret.empty() && secret.back() == '\r') secret.pop_back();
    return true;
  }
  // When the secret is not required and neither option is given, this returns true and leaves
  // `secret` as the caller passed it.
  if (required) Usage("give the " + kind + " with --" + kind + "-env VAR or --" + kind + "-file PATH");
  return true;
}

// YYYY-MM-DD or YYYY-MM-DDThh:mm:ss, every digit where it belongs; a usage
// error naming the option otherwise.
double DateOption(const Args& args, const std::string& option) {
  const std::string text = args.get(option);
  // The position and width of each field, and the separator before it.
  static const struct {
    // For example, the fourth field starts at 11, is two digits wide and must follow a 'T' at 10.
    size_t at, width;
    char before;
  } kFields[] = {{0, 4, 0}, {5, 2, '-'}, {8, 2, '-'}, {11, 2, 'T'}, {14, 2, ':'}, {17, 2, ':'}};
  // Zero-initialised, so the 10-character form gives midnight: hours, minutes and seconds stay 0.
  int values[6] = {};
  // The length alone picks the form: 10 characters means three fields, 19 means six, and any other
  // length fails before any digit is read.
  const size_t fields = text.size() == 10 ? 3 : text.size() == 19 ? 6 : 0;
  bool ok = fields != 0;
  for (size_t f = 0; ok && f < fields; ++f) {
    uint64_t value = 0;
    // The first field has no separator before it. Each field is parsed with a ceiling of 9999;
    // whether a month or an hour is in range is left to SetDateTime.
    ok = (f == 0 || text[kFields[f].at - 1] == kFields[f].before) &&
         tools::ParseUnsigned(std::string_view(text).substr(kFields[f].at, kFields[f].width), 9999, value);
    values[f] = static_cast<int>(value);
  }
  platform::COleDateTime date;
  // Both a nonzero result and a status other than valid end in a usage error, so an impossible day
  // such as the 31st of a 30-day month is rejected here.
  if (!ok || date.SetDateTime(values[0], values[1], values[2], values[3], values[4], values[5]) != 0 ||
      date.m_status != platform::COleDateTime::valid) {
    Usage(option + " takes a date YYYY-MM-DD or YYYY-MM-DDThh:mm:ss, not \"" + text + "\"");
  }
  return date.m_dt;
}

// A user that cannot be found ends the command with a failure, so callers get a found user only.
User ResolveUser(PostOffice& po, const std::string& name) {
  User user;
  if (!po.FindUser(name, user)) Fail("no user " + name + " in the post office");
  return user;
}

bool ResolveFolder(PostOffice& po, int64_t owner, const std::string& name, Folder& folder) {
  // The words for the special folders are matched exactly. The table also accepts "trash", which
  // the usage text does not list.
  static const std::pair<const char*, int32_t> names[] = {
      {"mailbox", FOLDER_MAILBOX}, {"calendar", FOLDER_CALENDAR}, {"cabinet", FOLDER_CABINET},
      {"work", FOLDER_WORK_IN_PROGRESS}, {"sent", FOLDER_SENT_ITEMS}, {"checklist", FOLDER_TYPE_8},
      {"contacts", FOLDER_TYPE_13}, {"root", FOLDER_ROOT}, {"trash", FOLDER_TRASH}};
  for (const auto& [word, type] : names) {
    if (name == word) return po.FindSpecialFolder(owner, type, folder);
  }
  // Any other name is taken as a folder id of that owner.
  return po.FindFolderById(owner, name, folder);
}

struct KindInfo {
  // The word on the command line, the class given to the item unless --class overrides it, and the
  // folder word passed to ResolveFolder unless --folder does.
  const char* word;
  const char* className;
  const char* folder;
};
constexpr KindInfo kKinds[] = {
    {"mail", "GW.MESSAGE.MAIL", "mailbox"},          {"appointment", "GW.MESSAGE.APPOINTMENT", "calendar"},
    {"task", "GW.MESSAGE.TASK", "calendar"},         {"note", "GW.MESSAGE.NOTE", "calendar"},
    {"phone", "GW.MESSAGE.PHONE", "mailbox"},        {"docref", "GW.MESSAGE.DOCUMENTREFERENCE", "cabinet"},
};

// The item that `item add` describes, checked before the post office is
// opened; the owner's parts are filled in by AddItemCommand.
Item ItemFromArgs(const Args& args, const KindInfo*& kind) {
  // positional[2] exists because Main checks the positional count against kForms before calling
  // this.
  kind = nullptr;
  for (const KindInfo& k : kKinds) {
    if (args.positional[2] == k.word) kind = &k;
  }
  if (kind == nullptr) Usage("unknown kind " + args.positional[2]);
  Item item;
  // --class replaces the kind's class name, but the kind still picks the default folder.
  item.className = args.get("--class", kind->className);
  item.subject = args.get("--subject");
  item.body = args.get("--body");
  static const std::pair<const char*, int32_t> boxes[] = {
      {"incoming", BOX_INCOMING}, {"outgoing", BOX_OUTGOING}, {"personal", BOX_PERSONAL}, {"draft", BOX_DRAFT}};
  item.boxType = BOX_PERSONAL;
  if (args.has("--box")) {
    // 0 marks no match; a word that is not in the table leaves it 0 and gives a usage error.
    item.boxType = 0;
    for (const auto& [word, value] : boxes) {
      if (args.get("--box") == word) item.boxType = value;
    }
    if (item.boxType == 0) Usage("unknown box type " + args.get("--box"));
  }
  // Dates are set only when given; otherwise they keep the Item's own defaults.
  if (args.has("--start")) item.startDate = DateOption(args, "--start");
  if (args.has("--end")) item.endDate = DateOption(args, "--end");
  item.place = args.get("--place");
  item.isPrivate = args.has("--private");
  item.opened = args.has("--read");
  item.accepted = args.has("--accepted");
  item.completed = args.has("--completed");
  // Absent means priority 2; a given value must lie in 1..3.
  item.priority = NumberOption(args, "--priority", 2, 1, 3);
  return item;
}

int AddItemCommand(PostOffice& po, const Args& args, Item item, const KindInfo& kind) {
  const User user = ResolveUser(po, args.positional[1]);
  Folder folder;
  // With no --folder, the kind's folder is used: a phone item goes to the owner's mailbox, a
  // docref to the cabinet.
  if (!ResolveFolder(po, user.id, args.get("--folder", kind.folder), folder)) {
    Fail("no folder " + args.get("--folder", kind.folder) + " of " + user.userId);
  }
  item.folderId = folder.id;
  // The From text can be overridden, but the sender name and address always come from the owning
  // user.
  item.fromText = args.get("--from", user.displayName);
  item.senderName = user.displayName;
  item.senderEmail = user.email;
  for (const std::string& to : args.all("--to")) {
    Recipient r;
    r.address = to;
    User target;
    // A --to that names a user of this post office gets that user's display name. Any other
    // address is kept as typed and also used as its own display name.
    r.displayName = po.FindUser(to, target) ? target.displayName : to;
    item.recipients.push_back(r);
  }
  // AddItem returning 0 means failure, and LastError gives the text.
  if (po.AddItem(item) == 0) Fail(po.LastError());
  std::printf("%s\n", item.itemId.c_str());
  return 0;
}

// A mailbox of `count` items of every kind, spread over folders, with an
// address book of entries with custom fields.
int Populate(PostOffice& po, const Args& args, int count, uint32_t seed) {
  // A fixed seed gives the same sequence of draws. The existing users and today's date also shape
  // what is made.
  std::mt19937 random(seed);
  const User user = ResolveUser(po, args.positional[1]);
  Folder mailbox, calendar, cabinet, work;
  // All four special folders of the user must exist before anything is added.
  if (!ResolveFolder(po, user.id, "mailbox", mailbox) || !ResolveFolder(po, user.id, "calendar", calendar) ||
      !ResolveFolder(po, user.id, "cabinet", cabinet) || !ResolveFolder(po, user.id, "work", work)) {
    Fail("the user's folders are missing");
  }
  // Projects is made under the cabinet and Archive under Projects on every call of populate. An id
  // of 0 means failure.
  const int64_t projects = po.AddFolder(user.id, cabinet.id, "Projects", FOLDER_USER);
  const int64_t archive = po.AddFolder(user.id, projects, "Archive", FOLDER_USER);
  if (projects == 0 || archive == 0) Fail(po.LastError());
  const double today = platform::COleDateTime::GetCurrentTime().m_dt;
  static const char* const words[] = {"budget", "review", "lunch", "release", "meeting", "plan", "visit",
                                      "Grüße", "offsite", "report", "call", "design"};
  // Picks one of the twelve words by the draw modulo the table size.
  auto word = [&]() { return std::string(words[random() % (sizeof(words) / sizeof(words[0]))]); };
  std::vector<User> others = po.ListUsers();
  int made = 0;
  for (int i = 0; i < count; ++i) {
    // The kinds cycle in table order: mail, appointment, task, note, phone, docref, then mail
    // again.
    const KindInfo& kind = kKinds[i % 6];
    Item item;
    item.className = kind.className;
    // Dates of items lie around today; created and modified never in the future.
    const double day = std::floor(today) + static_cast<int>(random() % 120) - 60;
    // Between 1 and 90 whole days before today's midnight, plus a fraction of a day. For example,
    // a first draw of 0 and a second of 43200 give noon yesterday, so created is always before
    // today began.
    item.created = std::floor(today) - static_cast<int>(random() % 90) - 1 + (random() % 86400) / 86400.0;
    // Up to an hour after created, clamped at now.
    item.modified = std::min(today, item.created + (random() % 3600) / 86400.0);
    item.subject = word() + " " + word() + " " + std::to_string(i + 1);
    item.body = "Text of item " + std::to_string(i + 1) + ": " + word() + " " + word() + ".";
    item.senderName = user.displayName;
    item.senderEmail = user.email;
    item.fromText = user.displayName;
    item.isPrivate = random() % 5 == 0;
    item.opened = random() % 2 == 0;
    item.priority = 1 + static_cast<int32_t>(random() % 3);
    // A raw box number of 1..4, not one of the named BOX_ constants.
    item.boxType = static_cast<int32_t>(1 + random() % 4);
    const Folder* folders[] = {&mailbox, &calendar, &cabinet, &work};
    // Folders cycle over the four special ones. Every 11th item goes to Projects and every 23rd to
    // Archive, the later rule winning: item 0 and item 253 (11 × 23) both land in Archive.
    item.folderId = folders[i % 4]->id;
    if (i % 11 == 0) item.folderId = projects;
    if (i % 23 == 0) item.folderId = archive;
    if (std::string(kind.word) == "appointment") {
      // The start is on the whole hour 8 through 16 of `day` and lasts one hour. The alarm, when
      // set, is 15 minutes expressed as a fraction of a day.
      item.startDate = day + (8 + random() % 9) / 24.0;
      item.endDate = item.startDate + 1.0 / 24.0;
      item.place = "Room " + std::to_string(1 + random() % 20);
      item.accepted = random() % 2 == 0;
      item.alarm = (random() % 2 == 0) ? 15.0 / 1440.0 : 0.0;
    } else if (std::string(kind.word) == "task") {
      item.startDate = day;
      // The end is 1..14 whole days after the start, and the task date follows the end.
      item.endDate = day + 1 + random() % 14;
      item.taskDate = item.endDate;
      // A letter A..C followed by a digit 1..9, such as "B7".
      item.priorityText = std::string(1, static_cast<char>('A' + random() % 3)) + std::to_string(1 + random() % 9);
      item.priorityNumber = 1 + static_cast<int32_t>(random() % 9);
      item.completed = random() % 3 == 0;
      item.accepted = random() % 2 == 0;
    } else if (std::string(kind.word) == "note") {
      item.startDate = day;
      // Notes fall on i % 6 == 3, so the other class goes to items 21, 63, 105 and so on.
      if (i % 7 == 0) item.className = "GW.MESSAGE.NOTE.ZELVO.CONTACT";
    }
    // About half the items get one recipient drawn from all users listed at the start.
    if (!others.empty() && random() % 2 == 0) {
      const User& to = others[random() % others.size()];
      item.recipients.push_back(Recipient{0, to.displayName, to.email, "NGW", 0, 0});
    }
    if (po.AddItem(item) == 0) Fail(po.LastError());
    ++made;
    // Items 5, 18, 31, … are deleted right after being added. They were already counted in `made`,
    // so the printed total includes them.
    if (i % 13 == 5 && !po.DeleteItem(item.id)) Fail(po.LastError());
  }
  // A personal book with entries carrying custom fields.
  AddressBook existing;
  // An existing book of that name is reused, so repeated runs add more entries to the same book.
  int64_t book = po.FindBook(user.id, "Contacts of " + user.userId, existing)
                     ? existing.id
                     : po.AddBook(user.id, "Contacts of " + user.userId, BOOK_PERSONAL);
  if (book == 0) Fail(po.LastError());
  // The results of these two calls are not checked, so a second run goes on even if the
  // definitions already exist.
  po.AddFieldDefinition(book, "PocketPC Record ID", 1);
  po.AddFieldDefinition(book, "PDA Revision Number", 1);
  // At least 5 entries, otherwise a tenth of the item count: the default of 1800 gives 180.
  const int entries = std::max(5, count / 10);
  for (int i = 0; i < entries; ++i) {
    Entry e;
    e.bookId = book;
    e.displayName = word() + " Person " + std::to_string(i + 1);
    e.email = "person" + std::to_string(i + 1) + "@example.org";
    // Object types cycle 1, 2, 3.
    e.objectType = 1 + i % 3;
    if (po.AddEntry(e) == 0) Fail(po.LastError());
    // The AddField results are not checked. Even-numbered entries also get a record id of 1000 +
    // i.
    po.AddField(e.id, EntryField{"Last Name", 1, "Person " + std::to_string(i + 1), false});
    if (i % 2 == 0) po.AddField(e.id, EntryField{"PocketPC Record ID", 1, std::to_string(1000 + i), false});
  }
  std::printf("%d items, %d entries for %s\n", made, entries, user.userId.c_str());
  return 0;
}

// ---- the running client

volatile std::sig_atomic_t g_stop = 0;
// A pipe the signal handler writes to, so that the Qt loop, which watches its read end, wakes up
// when a signal arrives.
int g_signalPipe[2] = {-1, -1};

// Only a flag store and write(), which is async-signal-safe, happen in the handler. The loop is
// left from the notifier, not from inside the signal.
void OnSignal(int) {
  g_stop = 1;
  const char c = 1;
  if (write(g_signalPipe[1], &c, 1) < 0) {
    // Nothing to do: the loop also checks g_stop.
  }
}

// The password is read first, then the post office path recorded at install time is opened and the
// credentials are checked. The shared block that marks a running client is made only after all of
// these succeed.
int Run(int argc, char** argv, const Args& args) {
  if (!args.has("--user")) Usage("run needs --user USERID");
  std::string error;
  std::string password;
  if (!ReadSecret(args, "password", password, true, error)) Fail(error);
  ClientProfile profile;
  if (!ReadClientProfile(profile)) Fail("the client is not installed on this desktop");
  std::string host;
  // The profile holds a desktop path, which is turned back into a host path before opening.
  if (!platform::ToHostPath(profile.postOffice, host)) Fail("the installed post office path is invalid");
  auto po = PostOffice::Open(host, error);
  if (!po) Fail(error);
  User user;
  if (!po->FindUser(args.get("--user"), user) || !po->CheckPassword(user.id, password)) {
    Fail("the user id or the password is wrong");
  }
  platform::HSHAREDMEM block = platform::CreateSharedMemory(std::string(kRunningMapName), kRunningMapSize);
  if (block == nullptr) Fail("cannot make the shared block");
  // The name is shared with any other running client. An existing block means one already runs;
  // the handle to it is closed without writing anything.
  if (platform::GetLastError() == platform::ERROR_ALREADY_EXISTS) {
    platform::CloseHandle(block);
    Fail("a client runs already on this desktop");
  }
  auto* view = static_cast<unsigned char*>(platform::MapSharedMemory(block));
  if (view == nullptr) Fail("cannot map the shared block");
  const uint32_t magic = kRunningMagic;
  const uint32_t pid = static_cast<uint32_t>(getpid());
  // The process id sits at offset 4, after the 4-byte magic. The user id is copied with at most
  // kRunningUserSize - 1 bytes.
  std::memcpy(view + 4, &pid, sizeof(pid));
  std::strncpy(reinterpret_cast<char*>(view + kRunningUserOffset), user.userId.c_str(), kRunningUserSize - 1);
  std::memcpy(view, &magic, sizeof(magic));  // last, so readers see a whole block

  QCoreApplication app(argc, argv);
  // The pipe is made before the handlers are installed, so OnSignal never writes to the -1
  // descriptor.
  if (pipe(g_signalPipe) != 0) Fail("cannot make the signal pipe");
  QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
  // A byte in the pipe, written by OnSignal, makes the notifier fire and the event loop quit.
  QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  platform::Window window;
  if (!platform::RegisterTopLevelWindow(window.GetSafeHwnd(), "pdaclient - " + user.displayName,
                                        kRunningWindowClass)) {
    Fail("cannot enter the client's window");
  }
  std::printf("running as %s\n", user.userId.c_str());
  std::fflush(stdout);
  // A signal that came before this point has already set g_stop, so the loop is skipped instead of
  // waiting for a second byte.
  if (!g_stop) app.exec();
  platform::UnregisterTopLevelWindow(window.GetSafeHwnd());
  // Zeroing the whole block clears the magic too, so readers stop seeing a running client before
  // the block is unmapped and closed.
  std::memset(view, 0, kRunningMapSize);
  platform::UnmapSharedMemory(view);
  platform::CloseHandle(block);
  return 0;
}

// The path is gwclient.so beside this executable, found through /proc/self/exe, or by making argv0
// absolute if that fails. It is turned into a desktop path, and a final ".so" becomes ".dll".
std::string DefaultLibraryPath(const char* argv0) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0, ec);
  std::string path = platform::DesktopPathFromHost((self.parent_path() / "gwclient.so").string());
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0) path.replace(path.size() - 3, 3, ".dll");
  return path;
}

// The positional arguments a command takes after its name, at least and at most.
void NeedPositionals(const Args& args, size_t least, size_t most, const std::string& form) {
  if (args.positional.size() < least || args.positional.size() > most) Usage("the command is: " + form);
}

// argvText holds the tool's arguments without the program name. argc and argv are passed on for Qt
// and for finding the library path.
int Main(int argc, char** argv, const std::vector<std::string>& argvText) {
  if (argvText.empty()) Usage("no command given");
  platform::SetProcessMachine(platform::Machine::Desktop);
  const std::string command = argvText[0];
  // These commands take a subcommand, and the two words are joined with one space for the table
  // lookups, as in "proxy grant".
  const bool twoWords = command == "user" || command == "proxy" || command == "folder" || command == "item" ||
                        command == "book" || command == "entry" || command == "fielddef";
  if (twoWords && argvText.size() < 2) Usage(command + " needs a subcommand");
  const std::string full = twoWords ? command + " " + argvText[1] : command;
  const CommandOptions* known = nullptr;
  for (const CommandOptions& c : kCommandOptions) {
    if (full == c.command) known = &c;
  }
  if (known == nullptr) Usage("unknown command \"" + full + "\"");
  const Args args = ParseArgs(argvText, twoWords ? 2 : 1, known->options);
  std::string error;

  // run, install and create are handled before the shared checks below, because they do not open
  // an existing post office named by the first positional.
  if (full == "run") {
    NeedPositionals(args, 0, 0, "run --user USERID (--password-env VAR | --password-file PATH)");
    return Run(argc, argv, args);
  }
  if (full == "install") {
    NeedPositionals(args, 0, 0, "install --po PO ...");
    const std::string poPath = args.get("--po");
    if (poPath.empty()) Usage("install needs --po PO");
    InstallOptions options;
    if (args.has("--api")) {
      const std::string api = args.get("--api");
      // The text is split at the first dot and each part may be at most 0x7FFF: "5.2" gives 5 and
      // 2. Without --api the version is 4.0.
      const size_t dot = api.find('.');
      uint64_t major = 0, minor = 0;
      if (dot == std::string::npos || !tools::ParseUnsigned(std::string_view(api).substr(0, dot), 0x7FFF, major) ||
          !tools::ParseUnsigned(std::string_view(api).substr(dot + 1), 0x7FFF, minor)) {
        Usage("--api takes MAJOR.MINOR, not \"" + api + "\"");
      }
      options.apiMajor = static_cast<int32_t>(major);
      options.apiMinor = static_cast<int32_t>(minor);
    } else {
      options.apiMajor = 4;
      options.apiMinor = 0;
    }
    // Absent means build 2520; any 32-bit value is accepted.
    options.build = UnsignedOption(args, "--build", 2520, 0xFFFFFFFFu);
    options.writeBuildNumber = !args.has("--no-build-number");
    if (args.has("--grpware-date")) options.grpwareDate = DateOption(args, "--grpware-date");
    if (args.has("--gwcma1-date")) options.gwcma1Date = DateOption(args, "--gwcma1-date");
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(poPath, ec).string();
    // --po must name an existing regular file. It is stored as a desktop path of its absolute host
    // path.
    if (ec || !std::filesystem::is_regular_file(absolute, ec)) Fail("no post office at " + poPath);
    options.postOffice = platform::DesktopPathFromHost(absolute);
    options.libraryPath = args.get("--library", DefaultLibraryPath(argv[0]));
    // Without --folder, the folder keeps the default that InstallOptions already holds.
    options.clientFolder = args.get("--folder", options.clientFolder);
    options.versionName = args.get("--version-name");
    options.versionDate = args.get("--version-date");
    if (!InstallClient(options, error)) Fail(error);
    return 0;
  }
  if (full == "create") {
    NeedPositionals(args, 1, 1, "create PO --name NAME");
    if (!args.has("--name")) Usage("create needs --name NAME");
    if (!PostOffice::Create(args.positional[0], args.get("--name"), error)) Fail(error);
    return 0;
  }

  // Every other command works on an existing post office, named first. The
  // whole command line is checked before the post office is opened.
  static const struct {
    const char* command;
    size_t least, most;
    const char* form;
  } kForms[] = {
      {"tcpip", 3, 3, "tcpip PO ADDRESS PORT"},
      {"list", 1, 1, "list PO"},
      {"dump", 1, 1, "dump PO [--tab-separated]"},
      {"populate", 2, 2, "populate PO USER [--count N] [--seed N]"},
      {"user add", 2, 2, "user add PO USERID ..."},
      {"user list", 1, 1, "user list PO"},
      {"proxy grant", 3, 3, "proxy grant PO OWNER GRANTEE"},
      {"folder add", 3, 3, "folder add PO USER NAME ..."},
      {"item add", 3, 3, "item add PO USER KIND ..."},
      {"book add", 3, 3, "book add PO OWNER NAME"},
      {"entry add", 3, 3, "entry add PO OWNER BOOK --name NAME ..."},
      {"fielddef add", 4, 4, "fielddef add PO OWNER BOOK NAME [--type N]"},
  };
  for (const auto& form : kForms) {
    if (full == form.command) NeedPositionals(args, form.least, form.most, form.form);
  }
  uint32_t port = 0;
  // positional[2] exists because the kForms check demands three positionals for tcpip. The port
  // must be in 0..65535.
  if (full == "tcpip") port = static_cast<uint32_t>(tools::UnsignedArgument("PORT", args.positional[2], 0, 65535));
  // --type: a folder's type (4, a user folder, by default), a field's type,
  // or an entry's object type (1 person, 2 resource, 3 organisation).
  const bool entry = full == "entry add";
  // This is parsed for every command but used only by folder add, fielddef add and entry add. Only
  // entries are limited to 1..3.
  const int32_t type = NumberOption(args, "--type", full == "folder add" ? 4 : 1, entry ? 1 : INT32_MIN,
                                    entry ? 3 : INT32_MAX);
  const int32_t folderNumber = NumberOption(args, "--number", 0, INT32_MIN, INT32_MAX);
  if (entry) {
    if (args.get("--name").empty()) Usage("entry add needs --name NAME");
    // The pairs are checked before the post office is opened. A pair needs an '=' that is not its
    // first character, so "Phone=" with an empty value is accepted.
    for (const char* option : {"--field", "--required-field"}) {
      for (const std::string& pair : args.all(option)) {
        const size_t eq = pair.find('=');
        if (eq == std::string::npos || eq == 0) Usage(std::string(option) + " takes NAME=VALUE, not \"" + pair + "\"");
      }
    }
  }
  // Absent means 1800 items and seed 1. The count must lie in 1..100000.
  const int populateCount = NumberOption(args, "--count", 1800, 1, 100000);
  const uint32_t populateSeed = UnsignedOption(args, "--seed", 1, 0xFFFFFFFFu);
  const KindInfo* kind = nullptr;
  // Built and checked before opening, so a bad kind or date ends the command before the post
  // office is touched. `kind` is non-null from here on for item add.
  const Item item = full == "item add" ? ItemFromArgs(args, kind) : Item{};
  std::string password, key;
  // The password is required and the key is optional; both are read before the post office is
  // opened.
  if (full == "user add" &&
      (!ReadSecret(args, "password", password, true, error) || !ReadSecret(args, "key", key, false, error))) {
    Fail(error);
  }

  // The first positional is the post office path, present for every command in kForms.
  auto po = PostOffice::Open(args.positional[0], error);
  if (!po) Fail(error);

  if (full == "tcpip") {
    if (!po->SetTcpIp(args.positional[1], port)) Fail(po->LastError());
    return 0;
  }
  if (full == "dump") {
    const std::string dump = po->Dump(args.has("--tab-separated") ? DumpForm::TabSeparated
                                                    : DumpForm::Text);
    std::fputs(dump.c_str(), stdout);
    return 0;
  }
  // Both commands print one line per user: user id, display name and email, separated by tabs.
  if (full == "list" || full == "user list") {
    for (const User& u : po->ListUsers()) {
      std::printf("%s\t%s\t%s\n", u.userId.c_str(), u.displayName.c_str(), u.email.c_str());
    }
    return 0;
  }
  if (full == "populate") return Populate(*po, args, populateCount, populateSeed);
  if (full == "user add") {
    const std::string userId = args.positional[1];
    // The display name defaults to the user id, and the email may be empty. A result of 0 means
    // failure.
    if (po->AddUser(userId, args.get("--name", userId), args.get("--email"), password, key) == 0) {
      Fail(po->LastError());
    }
    return 0;
  }
  if (full == "proxy grant") {
    // Both users must exist; either one missing ends the command before anything is granted.
    const User owner = ResolveUser(*po, args.positional[1]);
    const User grantee = ResolveUser(*po, args.positional[2]);
    if (!po->GrantProxy(owner.id, grantee.id)) Fail(po->LastError());
    return 0;
  }
  if (full == "folder add") {
    const User user = ResolveUser(*po, args.positional[1]);
    Folder parent;
    // Without --parent the folder goes under the user's root folder.
    if (!ResolveFolder(*po, user.id, args.get("--parent", "root"), parent)) {
      Fail("no folder " + args.get("--parent", "root") + " of " + user.userId);
    }
    const int64_t id = po->AddFolder(user.id, parent.id, args.positional[2], type, folderNumber);
    Folder made;
    // The new folder is read back so that its folder id text can be printed.
    if (id == 0 || !po->GetFolder(id, made)) Fail(po->LastError());
    std::printf("%s\n", made.folderId.c_str());
    return 0;
  }
  if (full == "item add") return AddItemCommand(*po, args, item, *kind);
  if (full == "book add") {
    const User user = ResolveUser(*po, args.positional[1]);
    // The book is always made personal for the named owner.
    if (po->AddBook(user.id, args.positional[2], BOOK_PERSONAL) == 0) Fail(po->LastError());
    return 0;
  }
  // entry add, fielddef add
  const User user = ResolveUser(*po, args.positional[1]);
  AddressBook book;
  // The book is found by its owner and name; it is not created here.
  if (!po->FindBook(user.id, args.positional[2], book)) Fail("no address book " + args.positional[2]);
  if (full == "fielddef add") {
    // The field type comes from --type, 1 by default.
    if (po->AddFieldDefinition(book.id, args.positional[3], type) == 0) Fail(po->LastError());
    return 0;
  }
  Entry e;
  e.bookId = book.id;
  e.displayName = args.get("--name");
  e.email = args.get("--email");
  e.objectType = type;
  if (po->AddEntry(e) == 0) Fail(po->LastError());
  // All --field pairs are added before all --required-field pairs, whatever their order on the
  // command line. Only the latter are marked required.
  for (const char* option : {"--field", "--required-field"}) {
    for (const std::string& pair : args.all(option)) {
      const size_t eq = pair.find('=');
      // The split is at the first '=', so "a=b=c" gives the name "a" and the value "b=c". Each
      // field gets type 1.
      if (!po->AddField(e.id, EntryField{pair.substr(0, eq), 1, pair.substr(eq + 1),
                                          std::strcmp(option, "--required-field") == 0})) {
        Fail(po->LastError());
      }
    }
  }
  return 0;
}

}  // namespace

// RunTool receives the usage text and a callback. Main also gets the raw argc and argv for Qt and
// the default library path.
int main(int argc, char** argv) {
  return tools::RunTool("postoffice", kUsage, argc, argv,
                        [&](const std::vector<std::string>& args) { return Main(argc, argv, args); });
}
