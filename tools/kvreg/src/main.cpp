// kvreg: the command-line registry tool of the two machines.
//
//   kvreg [--desktop [DIR] | --device [DIR]] COMMAND ...
//
// DIR is the machine's directory; without it the machine is the one that
// KESTROVANE_HOME (desktop, the default) or KESTROVANE_DEVICE names. Keys are
// written ROOT\PATH with the root in full (HKEY_CURRENT_USER) or short (HKCU).

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/text.h"
#include "reg_text.h"
#include "tools/command_line.h"

using platform::DWORD;
using platform::HKEY;
using platform::LONG;
using platform::Machine;

namespace {

// The help text handed to tools::RunTool together with the tool's name; the commands and options
// it lists are the ones run and parseValueArgs accept.
constexpr const char* kUsage =
    "usage: kvreg [--desktop [DIR] | --device [DIR]] COMMAND ...\n"
    "       kvreg --help\n"
    "\n"
    "  query  KEY [/v NAME | /ve]                     show a key's values and sub-keys, or one value\n"
    "  add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA]  create a key, or set a value (type REG_SZ\n"
    "                                                  unless given)\n"
    "  delete KEY [/v NAME | /ve]                     delete a value, or the key with all below it\n"
    "  export KEY [FILE]                              write the key's tree as text (to the standard\n"
    "                                                  output without FILE)\n"
    "  import FILE                                    read keys and values from an exported file\n"
    "  deny   KEY                                     refuse write access to the key (for tests)\n"
    "  allow  KEY                                     lift that refusal\n"
    "\n"
    "KEY is ROOT\\PATH, ROOT one of HKEY_CLASSES_ROOT (HKCR), HKEY_CURRENT_USER (HKCU),\n"
    "HKEY_LOCAL_MACHINE (HKLM), HKEY_USERS (HKU), HKEY_CURRENT_CONFIG (HKCC).\n"
    "TYPE is REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ (strings separated by \\0), REG_DWORD,\n"
    "REG_DWORD_BIG_ENDIAN, REG_QWORD (decimal or 0x hexadecimal), REG_BINARY, REG_NONE or\n"
    "REG_LINK (bytes in hexadecimal).\n"
    "DIR is the machine's directory; by default KESTROVANE_HOME for the desktop (the default\n"
    "machine) and KESTROVANE_DEVICE for the handheld.\n";

// The largest file `import` reads.
constexpr std::streamoff kMaxImportBytes = 256ll << 20;

using tools::Failure;

// Throws through tools::ThrowUsage and never returns, so callers such as run can end on a usage
// call without a return statement.
[[noreturn]] void usage(const std::string& text) { tools::ThrowUsage(text); }

// The registry's LONG code is cast to uint32_t for FormatErrorText.
std::string errorText(LONG code) { return platform::FormatErrorText(static_cast<uint32_t>(code)); }

// Any code other than ERROR_SUCCESS becomes a Failure reading "what: error text". Because it
// throws, callers holding an open key close it before calling check, as add and remove do.
void check(LONG code, const std::string& what) {
  if (code != static_cast<LONG>(platform::ERROR_SUCCESS)) throw Failure{what + ": " + errorText(code)};
}

// A parsed KEY argument: the root handle, the name RegRootName gives for that handle, and the rest
// of the path.
struct KeyArg {
  HKEY root = nullptr;
  std::string rootName;
  std::string path;  // below the root; may be empty
  // With an empty path this is just the root name, e.g. "HKEY_CURRENT_USER"; otherwise the root
  // name and path joined by one backslash.
  std::string full() const { return path.empty() ? rootName : rootName + "\\" + path; }
};

// The text before the first backslash names the root and the rest is the path. For example
// "HKCU\Software\A\\" gives root HKCU and path "Software\A", because trailing backslashes are
// stripped. With no backslash, substr takes the whole text and the path stays empty.
KeyArg parseKey(const std::string& text) {
  const size_t slash = text.find('\\');
  KeyArg key;
  key.root = platform::RegRootFromName(text.substr(0, slash));
  // usage throws, so from here on key.root is non-null.
  if (!key.root) usage("\"" + text + "\" does not begin with a root key such as HKEY_CURRENT_USER");
  key.rootName = platform::RegRootName(key.root);
  if (slash != std::string::npos) key.path = text.substr(slash + 1);
  while (!key.path.empty() && key.path.back() == '\\') key.path.pop_back();
  return key;
}

// The value options of query, add and delete.
struct ValueArgs {
  // An empty string here, from /ve, names the key's default value; nullopt means no value was
  // named at all.
  std::optional<std::string> name;  // set by /v NAME or /ve
  std::optional<std::string> type;
  std::optional<std::string> data;
};

// Walks args from index `from`, matching options case-insensitively. /v and /ve may appear once
// between them. /t, /d and /f are accepted only when allowData is set, which only add does. A
// repeated /t or /d keeps the last one.
ValueArgs parseValueArgs(const std::vector<std::string>& args, size_t from, bool allowData) {
  ValueArgs out;
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Advances i past the option's argument so the outer loop skips it; throws when the option is
    // the last word.
    auto next = [&]() -> const std::string& {
      if (i + 1 >= args.size()) usage(a + " needs an argument");
      return args[++i];
    };
    if (platform::EqualsNoCase(a, "/v")) {
      if (out.name) usage("give one of /v and /ve");
      out.name = next();
    } else if (platform::EqualsNoCase(a, "/ve")) {
      if (out.name) usage("give one of /v and /ve");
      out.name = std::string();
    } else if (allowData && platform::EqualsNoCase(a, "/t")) {
      out.type = next();
    } else if (allowData && platform::EqualsNoCase(a, "/d")) {
      out.data = next();
    } else if (allowData && platform::EqualsNoCase(a, "/f")) {
      // accepted for habit: kvreg never asks before overwriting
    } else {
      usage("unexpected argument \"" + a + "\"");
    }
  }
  // Rejects, for example, "add HKCU\X /d 5", which gives data but no value to put it in.
  if ((out.type || out.data) && !out.name) usage("/t and /d need /v NAME or /ve");
  return out;
}

// ---- One machine's flavour -------------------------------------------------------

template <typename Char>
struct Flavour;

// Desktop flavour: the narrow API takes and returns the UTF-8 text unchanged.
template <>
struct Flavour<char> {
  static constexpr Machine kMachine = Machine::Desktop;
  static std::string in(const std::string& utf8) { return utf8; }
  static std::string out(const std::string& text) { return text; }
};

// Handheld flavour: the API uses UTF-16, so typed text is converted on the way in and names read
// back are converted on the way out.
template <>
struct Flavour<char16_t> {
  static constexpr Machine kMachine = Machine::Handheld;
  static std::u16string in(const std::string& utf8) { return platform::Utf8ToUtf16(utf8); }
  static std::string out(const std::u16string& text) { return platform::Utf16ToUtf8(text); }
};

// Does every command for one machine, chosen by the character width. F::in converts names before
// each registry call and F::out converts what is read, so all printed text is UTF-8.
template <typename Char>
class Tool {
 public:
  using F = Flavour<Char>;
  using Text = std::basic_string<Char>;

  // Throws on failure, so any returned handle is open and the caller must close it with
  // RegCloseKey.
  HKEY open(const KeyArg& key, platform::REGSAM access) {
    HKEY hKey = nullptr;
    check(platform::RegOpenKeyEx(key.root, F::in(key.path), 0, access, &hKey), "cannot open " + key.full());
    return hKey;
  }

  // The key's values in enumeration order; read again when they change meanwhile.
  std::vector<tools::RegValue> values(HKEY hKey, const std::string& where) {
    // Attempts 0 to 4 restart on ERROR_MORE_DATA. At attempt 5 that error goes to check, so there
    // are at most six reads. Any other enumeration error ends the loop and is thrown.
    for (int attempt = 0;; ++attempt) {
      DWORD count = 0, maxName = 0, maxData = 0;
      check(platform::RegQueryInfoKey(hKey, nullptr, nullptr, &count, &maxName, &maxData), "cannot read " + where);
      std::vector<tools::RegValue> out;
      // Buffers are sized from the key's reported longest name and data, plus one.
      std::vector<Char> name(maxName + 1);
      std::vector<platform::BYTE> data(maxData + 1);
      LONG e = 0;
      for (DWORD i = 0; i < count; ++i) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        // nameLength and dataSize go in as buffer capacities and come back as the lengths actually
        // written.
        e = platform::RegEnumValue(hKey, i, name.data(), &nameLength, nullptr, &type, data.data(), &dataSize);
        if (e != 0) break;
        // The returned length bounds the name, so no terminator is needed. The data keeps its raw
        // bytes inside a std::string.
        out.push_back(tools::RegValue{F::out(Text(name.data(), nameLength)), type,
                                      std::string(reinterpret_cast<const char*>(data.data()), dataSize)});
      }
      if (e == static_cast<LONG>(platform::ERROR_MORE_DATA) && attempt < 5) continue;
      check(e, "cannot read " + where);
      return out;
    }
  }

  // Enumerates until ERROR_NO_MORE_ITEMS, so a key without sub-keys yields an empty vector. Other
  // errors are thrown.
  std::vector<std::string> subKeys(HKEY hKey, const std::string& where) {
    std::vector<std::string> out;
    // One fixed buffer of REG_MAX_KEY_NAME + 1 characters serves every name.
    std::vector<Char> name(platform::REG_MAX_KEY_NAME + 1);
    for (DWORD i = 0;; ++i) {
      DWORD length = static_cast<DWORD>(name.size());
      const LONG e = platform::RegEnumKeyEx(hKey, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
      if (e == static_cast<LONG>(platform::ERROR_NO_MORE_ITEMS)) return out;
      check(e, "cannot read " + where);
      out.push_back(F::out(Text(name.data(), length)));
    }
  }

  // With a name, keeps every value whose name matches case-insensitively; without one, it takes
  // all values and sub-keys. The handle is closed on both the normal path and the error path
  // before anything is printed.
  int query(const KeyArg& key, const ValueArgs& args) {
    HKEY hKey = open(key, platform::KEY_READ);
    std::vector<tools::RegValue> shown;
    std::vector<std::string> children;
    try {
      if (args.name) {
        for (tools::RegValue& v : values(hKey, key.full())) {
          if (platform::EqualsNoCase(v.name, *args.name)) shown.push_back(std::move(v));
        }
        // The miss is routed through check so its message reads like other registry errors. It is
        // thrown inside the try so the key still gets closed.
        if (shown.empty()) check(static_cast<LONG>(platform::ERROR_FILE_NOT_FOUND), "cannot read the value");
      } else {
        shown = values(hKey, key.full());
        children = subKeys(hKey, key.full());
      }
    } catch (...) {
      platform::RegCloseKey(hKey);
      throw;
    }
    platform::RegCloseKey(hKey);
    std::cout << key.full() << "\n";
    for (const tools::RegValue& v : shown) {
      std::cout << "    " << (v.name.empty() ? "(Default)" : v.name) << "    " << tools::TypeName(v.type) << "    "
                << tools::DisplayData(F::kMachine, v) << "\n";
    }
    // The sub-keys follow the values after one blank line, each printed as its full path.
    if (!children.empty()) std::cout << "\n";
    for (const std::string& child : children) std::cout << key.full() << "\\" << child << "\n";
    return 0;
  }

  // The type and data are parsed before the key is created, so a bad /t or /d leaves the registry
  // untouched. Without /v or /ve, add only creates or opens the key. A missing /d is passed to
  // DataFromArgument as "".
  int add(const KeyArg& key, const ValueArgs& args) {
    HKEY hKey = nullptr;
    std::string data;
    DWORD type = platform::REG_SZ;
    if (args.name) {
      if (args.type) {
        const auto parsed = tools::TypeFromName(*args.type);
        if (!parsed) usage("unknown type \"" + *args.type + "\"");
        type = *parsed;
      }
      std::string why;
      if (!tools::DataFromArgument(F::kMachine, type, args.data.value_or(""), data, why)) usage(why);
    }
    check(platform::RegCreateKeyEx(key.root, F::in(key.path), 0, nullptr, platform::REG_OPTION_NON_VOLATILE,
                                   platform::KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
          "cannot create " + key.full());
    // e stays 0 when no value is set, so check below then passes.
    LONG e = 0;
    if (args.name) {
      e = platform::RegSetValueEx(hKey, F::in(*args.name), 0, type,
                                  reinterpret_cast<const platform::BYTE*>(data.data()),
                                  static_cast<DWORD>(data.size()));
    }
    // The key is closed before check, so a failed set does not leave the handle open.
    platform::RegCloseKey(hKey);
    check(e, "cannot set the value");
    return 0;
  }

  // With a name, deletes one value. Without one, deletes the key with its whole tree, but never a
  // bare root.
  int remove(const KeyArg& key, const ValueArgs& args) {
    if (args.name) {
      HKEY hKey = open(key, platform::KEY_SET_VALUE | platform::KEY_QUERY_VALUE);
      const LONG e = platform::RegDeleteValue(hKey, F::in(*args.name));
      platform::RegCloseKey(hKey);
      check(e, "cannot delete the value");
      return 0;
    }
    if (key.path.empty()) usage("kvreg does not delete a whole root key");
    check(platform::RegDeleteTree(key.root, F::in(key.path)), "cannot delete " + key.full());
    return 0;
  }

  // Depth first: each key becomes a "[full path]" section after a blank line, with its values and
  // then its children's sections. The handle is closed before recursing, so one key is open at a
  // time.
  void exportTree(const KeyArg& key, std::ostream& out) {
    HKEY hKey = open(key, platform::KEY_READ);
    std::vector<tools::RegValue> vals;
    std::vector<std::string> children;
    try {
      vals = values(hKey, key.full());
      children = subKeys(hKey, key.full());
    } catch (...) {
      platform::RegCloseKey(hKey);
      throw;
    }
    platform::RegCloseKey(hKey);
    // A control character such as a newline inside the bracketed header would break the section
    // line. The throw comes after reading, but exportKey has only written to memory by then.
    for (const char c : key.full()) {
      if (static_cast<unsigned char>(c) < 0x20) throw Failure{"cannot export a key name with control characters"};
    }
    out << "\n[" << key.full() << "]\n";
    for (const tools::RegValue& v : vals) out << tools::FormatValueLine(F::kMachine, v) << "\n";
    for (const std::string& child : children) {
      KeyArg sub = key;
      sub.path = key.path.empty() ? child : key.path + "\\" + child;
      exportTree(sub, out);
    }
  }

  // The key's path with each name spelled as it is stored.
  KeyArg storedSpelling(const KeyArg& key) {
    // Each path component is taken in turn. Its parent is opened read-only, and the typed name is
    // replaced by a sub-key name equal to it case-insensitively. For example, typed "software"
    // becomes "Software" when stored so. An unmatched name is kept as typed, and the next open of
    // it fails.
    KeyArg stored = key;
    stored.path.clear();
    size_t start = 0;
    while (start < key.path.size()) {
      // For the last component find returns npos, so min makes end the path size.
      const size_t end = std::min(key.path.find('\\', start), key.path.size());
      const std::string typed = key.path.substr(start, end - start);
      HKEY parent = open(stored, platform::KEY_READ);
      std::string name = typed;
      try {
        for (const std::string& child : subKeys(parent, stored.full())) {
          if (platform::EqualsNoCase(child, typed)) name = child;
        }
      } catch (...) {
        platform::RegCloseKey(parent);
        throw;
      }
      platform::RegCloseKey(parent);
      stored.path += (stored.path.empty() ? "" : "\\") + name;
      // Steps past the backslash; after the last component start exceeds the size and the loop
      // ends.
      start = end + 1;
    }
    return stored;
  }

  // The whole export is built in memory first, so a failure anywhere in the tree writes nothing to
  // the file or the standard output.
  int exportKey(const KeyArg& typed, const std::optional<std::string>& file) {
    const KeyArg key = storedSpelling(typed);
    std::ostringstream text;
    text << tools::kExportHeader << "\n";
    text << "; " << (F::kMachine == Machine::Desktop ? "desktop" : "handheld") << " registry\n";
    exportTree(key, text);
    if (!file) {
      std::cout << text.str();
      return 0;
    }
    std::ofstream out(*file, std::ios::binary | std::ios::trunc);
    out << text.str();
    out.close();
    // The stream state is tested after close, so errors from flushing the buffered text are
    // reported too.
    if (!out) throw Failure{"cannot write " + *file + ": " + std::strerror(errno)};
    return 0;
  }

  // Reads the whole file, at most 256 MiB (256 << 20), into one string. tellg gives -1 when it
  // fails, which the size < 0 test rejects.
  int importFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Failure{"cannot read " + file + ": " + std::strerror(errno)};
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxImportBytes) throw Failure{file + " is not a registry export of a usable size"};
    in.seekg(0);
    std::string text(static_cast<size_t>(size), '\0');
    if (!in.read(text.data(), size)) throw Failure{"cannot read " + file + ": " + std::strerror(errno)};

    // The whole file is checked before anything is written, and it is
    // written in one transaction: all of it, or nothing.
    std::vector<tools::RegSection> sections;
    std::string why;
    if (!tools::ParseExport(F::kMachine, text, sections, why)) throw Failure{file + ": " + why};
    std::vector<platform::RegKeyWrite> batch;
    batch.reserve(sections.size());
    for (const tools::RegSection& section : sections) {
      // Each section's path goes through the same root parsing as a typed KEY.
      const KeyArg key = parseKey(section.path);
      platform::RegKeyWrite write{key.root, key.path, {}};
      write.values.reserve(section.values.size());
      for (const tools::RegValue& v : section.values) write.values.push_back({v.name, v.type, v.data});
      batch.push_back(std::move(write));
    }
    // SIZE_MAX marks "no index". If RegWriteKeys leaves failedKey out of range, the error names no
    // line. A valid failedKey with an out-of-range failedValue means the key itself could not be
    // created. Both in range point at one value's line, e.g. failedKey 2 and failedValue 0 name
    // the first value of the third section.
    size_t failedKey = SIZE_MAX;
    size_t failedValue = SIZE_MAX;
    const LONG e = platform::RegWriteKeys(F::kMachine, batch, &failedKey, &failedValue);
    if (e == static_cast<LONG>(platform::ERROR_SUCCESS)) return 0;
    if (failedKey >= sections.size()) throw Failure{"cannot import " + file + ": " + errorText(e)};
    const tools::RegSection& section = sections[failedKey];
    if (failedValue >= section.values.size()) {
      throw Failure{file + ": line " + std::to_string(section.line) + ": cannot create [" + section.path +
                    "]; nothing was imported: " + errorText(e)};
    }
    const tools::RegValue& value = section.values[failedValue];
    throw Failure{file + ": line " + std::to_string(value.line) + ": cannot set \"" + value.name + "\" in [" +
                  section.path + "]; nothing was imported: " + errorText(e)};
  }

  // Serves both deny and allow; denied chooses which.
  int deny(const KeyArg& key, bool denied) {
    check(platform::SetRegistryAccessDenied(F::kMachine, key.root, F::in(key.path), denied),
          "cannot change the access of " + key.full());
    return 0;
  }

  // args[0] is the command; main ensures there is one. query and delete reject /t, /d and /f. deny
  // and allow check the argument count before parsing the KEY.
  int run(const std::vector<std::string>& args) {
    const std::string& command = args[0];
    auto needKey = [&]() {
      if (args.size() < 2) usage(command + " needs a KEY");
      return parseKey(args[1]);
    };
    if (command == "query") return query(needKey(), parseValueArgs(args, 2, false));
    if (command == "add") return add(needKey(), parseValueArgs(args, 2, true));
    if (command == "delete") return remove(needKey(), parseValueArgs(args, 2, false));
    if (command == "export") {
      const KeyArg key = needKey();
      if (args.size() > 3) usage("export takes KEY and at most one FILE");
      return exportKey(key, args.size() == 3 ? std::optional<std::string>(args[2]) : std::nullopt);
    }
    if (command == "import") {
      if (args.size() != 2) usage("import takes one FILE");
      return importFile(args[1]);
    }
    if (command == "deny" || command == "allow") {
      if (args.size() != 2) usage(command + " takes one KEY");
      return deny(needKey(), command == "deny");
    }
    usage("unknown command \"" + command + "\"");
  }
};

// main uses this to tell a DIR after --desktop or --device from the command. A directory whose
// name is a command word cannot be given this way.
bool isCommand(const std::string& word) {
  for (const char* c : {"query", "add", "delete", "export", "import", "deny", "allow"}) {
    if (word == c) return true;
  }
  return false;
}

}  // namespace

// Leading words that begin with "--" are machine options, at most one of them. Each may be
// followed by a DIR, which overwrites the machine's environment variable. That happens before
// SetProcessMachine and before any registry call.
int main(int argc, char** argv) {
  return tools::RunTool("kvreg", kUsage, argc, argv, [](const std::vector<std::string>& args) {
    Machine machine = Machine::Desktop;
    size_t i = 0;
    bool chosen = false;
    // rfind with position 0 is a prefix test for "--".
    while (i < args.size() && args[i].rfind("--", 0) == 0) {
      const std::string option = args[i++];
      if (option != "--desktop" && option != "--device") usage("unknown option " + option);
      if (chosen) usage("give one of --desktop and --device");
      chosen = true;
      machine = option == "--desktop" ? Machine::Desktop : Machine::Handheld;
      // "--device /tmp/dev query HKCU" takes /tmp/dev as DIR. "--device query HKCU" takes none.
      if (i < args.size() && !isCommand(args[i])) {
        const std::string& dir = args[i++];
        if (dir.empty()) usage(option + " needs a directory");
        ::setenv(machine == Machine::Desktop ? "KESTROVANE_HOME" : "KESTROVANE_DEVICE", dir.c_str(), 1);
      }
    }
    if (i >= args.size()) usage("no command given");
    // The machine is set for the process before the Tool whose flavour matches it runs the
    // command.
    platform::SetProcessMachine(machine);
    const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return machine == Machine::Desktop ? Tool<char>().run(rest) : Tool<char16_t>().run(rest);
  });
}
