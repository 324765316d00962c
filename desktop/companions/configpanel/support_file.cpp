// The support-information file and the REGEDIT4 preferences export.

#include "support_file.h"

#include <cstdlib>

#include "config_app.h"
#include "deskfoundation/date_format.h"
#include "deskfoundation/desktop_files.h"
#include "deskfoundation/file_version.h"
#include "deskfoundation/locale_settings.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/registry_helpers.h"
#include "deskfoundation/system_info.h"
#include "deskfoundation/text_utils.h"
#include "groupware/gw_account.h"
#include "groupware/gw_address.h"
#include "platform/locale_items.h"
#include "platform/path.h"
#include "platform/sysinfo.h"
#include "platform/text.h"

namespace {

class Lines {
 public:
  // Every line gets CR LF, so the text ends with a line break once anything has been added, and an
  // empty line string still yields a bare CR LF.
  void Add(const std::string& line) { m_text += line + "\r\n"; }
  // A title framed above and below by a row of dashes; most sections keep the default width of 32,
  // while the product and registration sections pass 47 and 64.
  void Section(const std::string& title, size_t width = 32) {
    Add(std::string(width, '-'));
    Add(title);
    Add(std::string(width, '-'));
  }
  // Returns a mutable reference so that BuildSupportText can move the finished buffer out instead
  // of copying it.
  std::string& Text() { return m_text; }

 private:
  std::string m_text;
};

// Joins the file's modification date and time with the given separator; the 6 and 4 are passed to
// the formatters unchanged. When the time cannot be read the result is empty, so the caller's
// label line still appears with nothing after the colon.
std::string FileStamp(const std::string& path, const char* separator) {
  platform::COleDateTime modified;
  if (!GetFileModifiedTime(path, &modified)) return {};
  return FormatDate(modified, 6) + separator + FormatTime(modified, 4);
}

// The file behind a library name of this folder ("configpanelUS.DLL" is
// the bundle the platform loads under that name).
std::string LibraryFile(const std::string& path) {
  // Both steps must succeed for the resolved name to be used: the path goes to the host form, the
  // executable name is resolved there, and the result comes back as a desktop path. If either step
  // fails, the input path is returned unchanged.
  std::string host, resolved;
  if (platform::ToHostPath(path, host) && platform::ResolveExecutableName(host, resolved)) {
    return platform::DesktopPathFromHost(resolved);
  }
  return path;
}

// The indent prefixes every line, which nests the check under the line the caller has just added.
// A found file gives two lines (location, version) and a missing one gives a single ERROR line.
void AddFileCheck(Lines& lines, const std::string& indent, const std::string& path) {
  if (PathExists(path)) {
    lines.Add(indent + "File found at: " + path);
    lines.Add(indent + "File Version: " + GetFileVersionText(path));
  } else {
    lines.Add(indent + "ERROR: File not found: " + path);
  }
}

// Empty for a null account or one without an owner address, so the account lines are written even
// when no session exists.
std::string AccountName(CGWAccount* account) {
  if (account == nullptr || account->GetOwnerAddress() == nullptr) return {};
  return account->GetOwnerAddress()->GetDisplayName();
}

}  // namespace

// Sections are appended in a fixed order, and each ends with an empty line. The PDACLIENT section
// tolerates a missing application or session by writing its labels with empty values.
std::string BuildSupportText() {
  Lines lines;
  const std::string folder = GetModuleFolder(platform::TRUE);
  const std::string language = GetInterfaceLanguage();
  // With interface language "US" this is "configpanelUS.DLL", the name resolved below through
  // LibraryFile.
  const std::string languageLibrary = "configpanel" + language + ".DLL";
  platform::COleDateTime now;
  GetNowDate(&now, platform::TRUE);
  lines.Add(std::string(65, '='));
  lines.Add("ZELVO CONFIGURATION INFORMATION");
  lines.Add(FormatDate(now, 0) + " " + FormatTime(now, 0));
  lines.Add(std::string(65, '='));
  lines.Add("");

  lines.Section("PROGRAM");
  lines.Add("Release: " + GetModulePath());
  lines.Add("Release Date: " + GetReleaseDate());
  lines.Add("Version: 6.0.0");
  lines.Add("File Version: " + GetFileVersionText(GetModulePath()));
  lines.Add("Language: " + language);
  lines.Add("");

  lines.Section("PROGRAM FILES");
  lines.Add(std::string("configpanel.CPL") + ": " + FileStamp(GetModulePath(), "  "));
  lines.Add("\tFile Version: " + GetFileVersionText(GetModulePath()));
  // Resolving first makes the stamp and version describe the file actually found under that name,
  // not the literal path.
  const std::string languagePath = LibraryFile(folder + languageLibrary);
  lines.Add(languageLibrary + ": " + FileStamp(languagePath, " "));
  lines.Add("\tFile Version: " + GetFileVersionText(languagePath));
  lines.Add("");

  const GroupwareInfo& info = GetGroupwareInfo();
  CConfigPanelApp* app = GetConfigPanelApp();
  // Null when there is no application object; every later use of session checks for this first.
  CGWSession* session = app != nullptr ? &app->Session() : nullptr;
  lines.Section("PDACLIENT");
  lines.Add("Release: " + info.versionDate);
  lines.Add("Version: " + info.versionName);
  lines.Add("User Name: " + info.userName);
  lines.Add("API Version: " + info.apiVersion);
  std::string apiDate;
  // The client file date is read only from a started session; otherwise the "API DLL:" line ends
  // after the colon.
  if (session != nullptr && session->IsStarted()) {
    apiDate = FormatDate(session->GetClientFileDate(), 0) + " " + FormatTime(session->GetClientFileDate(), 0);
  }
  lines.Add("API DLL: " + apiDate);
  lines.Add("PO Path: " + info.postOfficePath);
  lines.Add("TCPIP: " + info.tcpIpAddress);
  lines.Add("TCPIP Port: " + info.tcpIpPort);
  // Written through std::to_string, so it appears as a decimal number.
  lines.Add("Opened From pdaclient: " + std::to_string(info.openedFromGroupware));
  lines.Add("pdaclient Client Proxy List User ID: " + info.proxyUserId);
  // Fetched once and used for both the proxy name and the proxied flag; with no proxy the flag
  // reads FALSE.
  CGWAccount* proxy = session != nullptr ? session->GetProxyAccount() : nullptr;
  lines.Add("API Main Account Name: " + AccountName(session != nullptr ? session->GetLoggedInAccount() : nullptr));
  lines.Add("API Root Account Name: " + AccountName(session != nullptr ? session->GetCurrentAccount() : nullptr));
  lines.Add("API Proxy Account Name: " + AccountName(proxy));
  lines.Add(std::string("API Proxied: ") + (proxy != nullptr && proxy->IsProxied() ? "TRUE" : "FALSE"));
  lines.Add("");

  lines.Section("ENVIRONMENT");
  // Called before any OS version text is read below.
  ReadOsVersion();
  const std::string systemFolder = GetSystemFolder();
  const char* path = std::getenv("PATH");
  std::string pathText = path != nullptr ? path : "";
  // The PATH text always ends in ';': an unset PATH gives ";", "C:\A" gives "C:\A;", and "C:\A;"
  // stays as it is.
  if (pathText.empty() || pathText.back() != ';') pathText += ";";
  platform::MemoryStatus memory;
  platform::GetMemoryStatus(memory);
  lines.Add("Version: " + GetOsVersionText());
  lines.Add("Windows Folder: " + GetFolderOfPath(systemFolder, platform::FALSE));
  lines.Add("System Folder: " + systemFolder);
  lines.Add("Current Working Folder: " + GetCurrentFolder());
  lines.Add("PATH: " + pathText);
  // An empty unit string is passed, so these figures carry no unit suffix; the test compares them
  // with the About page's figures minus their " KB".
  const MemoryFigures figures = FormatMemoryFigures(memory, std::string());
  lines.Add("Total Memory: " + figures.total);
  lines.Add("Memory Usage: " + figures.load);
  // FormatThousands takes a DWORD, so the available byte count is clamped first; with 6 GiB free,
  // the value printed is the clamp 4294967295.
  lines.Add("Memory Free: " + FormatThousands(static_cast<platform::DWORD>(
                                  std::min<uint64_t>(memory.availPhys, 0xFFFFFFFFull))));
  lines.Add("Processor: " + GetProcessorArchitectureName());
  lines.Add("Processor Type: " + GetProcessorTypeName());
  lines.Add("Screen: " + std::to_string(GetScreenWidth()) + " x " + std::to_string(GetScreenHeight()));
  lines.Add("Display Font Size: " + std::to_string(GetScreenDpi()) + " dpi");
  lines.Add("Boot State: 0");
  lines.Add("DBCS Enabled: " + std::to_string(IsDbcsEnabled()));
  lines.Add("Mouse Available: 1");
  // Only the lowest bit of the result is kept, so the line reads 0 or 1.
  lines.Add("Network Available: " + std::to_string(IsNetworkPresent() & 1));
  lines.Add("");

  lines.Section("SHARED DLLS");
  // One line per library, whether or not the file exists in the system folder; each path is the
  // system folder, a backslash, and the name.
  for (const char* library : {"COMCTL32.DLL", "COMDLG32.DLL", "CSTA32.DLL", "IMAGEHLP.DLL", "MFC42.DLL",
                              "MFCANS32.DLL", "MSVCIRT.DLL", "MSVCP50.DLL", "MSVCRT.DLL", "OLEAUT32.DLL",
                              "OLEPRO32.DLL"}) {
    lines.Add(std::string(library) + " File Version: " + GetFileVersionText(systemFolder + "\\" + library));
  }
  lines.Add("");

  lines.Section("LOCALE");
  // The label and locale item pairs are printed in this order; the "Locale Date Format" label
  // occurs twice, and the test expects it twice.
  const std::pair<const char*, platform::LCTYPE> locale[] = {
      {"Locale Language: ", 0x0002},
      {"Locale English Language: ", 0x1001},
      {"Locale English Country: ", 0x1002},
      {"Locale Native Digits: ", 0x0013},
      {"Locale Calendar Type: ", platform::LOCALE_ICALENDARTYPE},
      {"Locale Time Format: ", platform::LOCALE_STIMEFORMAT},
      {"Locale Time Specifier: ", platform::LOCALE_ITIME},
      {"Locale Time 1159: ", platform::LOCALE_S1159},
      {"Locale Time 2359: ", platform::LOCALE_S2359},
      {"Locale Time Separator: ", platform::LOCALE_STIME},
      {"Locale Date Short Format: ", platform::LOCALE_SSHORTDATE},
      {"Locale Date Long Format: ", platform::LOCALE_SLONGDATE},
      {"Locale Date Short Order: ", platform::LOCALE_IDATE},
      {"Locale Date Long Order: ", platform::LOCALE_ILDATE},
      {"Locale Date Separator: ", platform::LOCALE_SDATE},
      {"Locale Date Format: ", platform::LOCALE_SLONGDATE},
      {"Locale Date Format: ", platform::LOCALE_SLONGDATE},
      {"Locale Century Specifier: ", platform::LOCALE_ICENTURY},
      {"Locale Zero Time Specifier: ", platform::LOCALE_ITLZERO},
      {"Locale Zero Day Specifier: ", platform::LOCALE_IDAYLZERO},
      {"Locale Zero Month Specifier: ", platform::LOCALE_IMONLZERO},
      {"Locale First Week Of Year: ", platform::LOCALE_IFIRSTWEEKOFYEAR},
      {"Locale First Day Of Week: ", platform::LOCALE_IFIRSTDAYOFWEEK},
  };
  for (const auto& [label, item] : locale) lines.Add(label + GetLocaleText(item));
  lines.Add("");

  // This section is only a header followed by an empty line.
  lines.Section("Configuration");
  lines.Add("");

  lines.Section("ZELVO APPLICATIONS", 47);
  // For each name, the unnamed values of the "Exe Location" and "Version" subkeys under the shared
  // HKEY_LOCAL_MACHINE key are read; the location is then checked on disk, two tabs deep.
  for (const char* name : {"Brevmark", "Gantrel", "Folivand", "Kestrovane", "Lumisket Personal", "Lumisket To Go",
                           "Lumisket Group", "Lumisket Client", "Lumisket Enterprise", "Lumisket Internet",
                           "Lumisket Real Time"}) {
    const std::string key = std::string("SOFTWARE\\Zelvo\\Shared\\") + name;
    lines.Add("");
    const std::string location =
        RegReadString(key + "\\Exe Location", "", platform::TRUE, platform::HKEY_LOCAL_MACHINE);
    lines.Add("\tHKEY_LOCAL_MACHINE\\" + key + "\\Exe Location: " + location);
    AddFileCheck(lines, "\t\t", location);
    lines.Add("\tHKEY_LOCAL_MACHINE\\" + key + "\\Version: " +
              RegReadString(key + "\\Version", "", platform::TRUE, platform::HKEY_LOCAL_MACHINE));
  }
  lines.Add("");

  lines.Section("REGISTERED PDACLIENT C3POs", 64);
  // Registrations come grouped by data type: the type name, then each registration with its CLSID
  // line and, if it has one, its server path and file check.
  for (const C3poDataType& type : ReadC3poRegistrations()) {
    lines.Add("");
    lines.Add(type.name);
    for (const C3poRegistration& c3po : type.registrations) {
      lines.Add("");
      lines.Add("\t" + c3po.name);
      lines.Add("\t\tHKEY_CLASSES_ROOT\\" + c3po.name + "\\CLSID: " + c3po.classId);
      // Without a server only the CLSID line is written; the test expects the placeholder text for
      // a registration that has no class id.
      if (c3po.hasServer) {
        lines.Add("\t\t" + c3po.classId + "\\InprocServer32: " + c3po.serverPath);
        AddFileCheck(lines, "\t\t\t", c3po.serverPath);
      }
      // Each subkey is one level deeper than the CLSID line, and its value names one level deeper
      // still.
      for (const auto& [subkey, valueNames] : c3po.subkeys) {
        lines.Add("\t\t" + subkey);
        for (const std::string& valueName : valueNames) lines.Add("\t\t\t" + valueName);
      }
    }
  }

  // An empty line goes here because the registration loop ends without one.
  lines.Add("");
  lines.Section("PDACLIENT TPH");
  for (const auto& [name, data] : ReadThirdPartyHandlers()) {
    lines.Add("");
    // The handler name is upper-cased, so "zvtodo" is written as "ZVTODO", and its data is then
    // checked as a file path.
    lines.Add("\t" + platform::ToUpperText(name) + ": " + data);
    AddFileCheck(lines, "\t\t", data);
  }
  // Moves the buffer out through the reference returned by Text.
  return std::move(lines.Text());
}

bool WriteOwnerOnlyFile(const std::string& path, const std::string& text) {
  DesktopFileWriter writer;
  // A failed Begin returns false before any data is handed over; once Begin has succeeded,
  // Commit's result decides the return value.
  if (!writer.Begin(path, text.size(), platform::FALSE, true)) return false;
  writer.Append(reinterpret_cast<const platform::BYTE*>(text.data()), text.size());
  return writer.Commit();
}

// --- REGEDIT4 export ---------------------------------------------------------

namespace {

// A name or text the format can hold in double quotes: no line break and no
// other control character (a quote and a backslash are escaped).
bool QuotableText(const std::string& text) {
  // Any byte below 0x20 (tab, CR, LF included) or 0x7F rejects the text; bytes from 0x80 up pass,
  // so non-ASCII text is quoted as it stands, and an empty string is quotable.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::string QuoteText(const std::string& text) {
  std::string quoted = "\"";
  // Only backslash and double quote get escaped: Say "hi" becomes "Say \"hi\"" and C:\Temp becomes
  // "C:\\Temp".
  for (char c : text) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// "hex:" or "hex(<type>):" with the bytes as two lower-case digits each.
std::string HexData(platform::DWORD type, const platform::BYTE* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  // Only REG_BINARY uses the bare "hex:" prefix; every other type carries its number, so
  // REG_EXPAND_SZ gives "hex(2):" and byte 0x0a is written "0a". With no data only the prefix
  // remains.
  std::string text = type == platform::REG_BINARY ? "hex:" : "hex(" + std::to_string(type) + "):";
  for (size_t i = 0; i < size; ++i) {
    if (i > 0) text += ',';
    text += digits[data[i] >> 4];
    text += digits[data[i] & 0x0F];
  }
  return text;
}

// Values that hold a secret: stored in the protected form, or named as a
// password (also the older scrambled texts).
bool IsSecretValue(const RegistryValueEntry& entry) {
  // The name matches case-insensitively anywhere, as in "Login Password". The data test reads the
  // first four bytes only after checking that data exists and holds at least 5 bytes.
  if (platform::ToLowerText(entry.name).find("password") != std::string::npos) return true;
  return entry.data && entry.size >= 5 && std::string(reinterpret_cast<const char*>(entry.data.get()), 4) == "KVDP";
}

// The data part of a value line, in the value's own form.
std::string DataPart(const RegistryValueEntry& entry) {
  const platform::BYTE* data = entry.data.get();
  // Null data is treated as zero bytes, so the branches below never read through the pointer.
  const size_t size = data != nullptr ? entry.size : 0;
  if (entry.type == platform::REG_SZ) {
    // Text is quoted only when there is no NUL or the first NUL is the last byte, and the part
    // before it is quotable. "C:\Temp\a\0" (10 bytes, NUL at 9) is quoted, while "a\0b\0" (NUL at
    // 1 of 4) or text holding CR LF goes to hex(1). Empty data is quoted as "".
    std::string text(reinterpret_cast<const char*>(data), size);
    const size_t end = text.find('\0');
    const bool terminated = end == std::string::npos || end + 1 == text.size();
    if (end != std::string::npos) text.resize(end);
    if (terminated && QuotableText(text)) return QuoteText(text);
    return HexData(entry.type, data, size);
  }
  // Little-endian assembly: bytes 0a 00 00 00 give "dword:0000000a". The top byte is widened
  // before its shift, and a DWORD of any other size falls through to hex(4).
  if (entry.type == platform::REG_DWORD && size == 4) {
    char number[16];
    std::snprintf(number, sizeof number, "dword:%08x",
                  static_cast<unsigned>(data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<unsigned>(data[3]) << 24)));
    return number;
  }
  return HexData(entry.type, data, size);
}

// Appends the key with its values and sub-keys; false when a key could not
// be listed or a name cannot be written (the text then ends there or leaves
// that name out).
bool WriteRegistryKeyText(const std::string& keyPath, platform::HKEY root, std::string& text) {
  // A key path that cannot be quoted stops the walk before its header is written.
  if (!QuotableText(keyPath)) return false;
  text += "[" + GetRootKeyName(root, false) + "\\" + keyPath + "]\r\n";
  RegistryValueList values;
  // A key that cannot be listed leaves its header in the text and returns false, so the export
  // ends with that header.
  if (!RegListValues(&values, keyPath, root, platform::TRUE)) return false;
  bool whole = true;
  for (const auto& entry : values) {
    // All four conditions must hold, so a set default value, even one reading that text with
    // another type, is still written.
    const bool isDefault = IsDefaultValueEntry(*entry);
    // The list's stand-in for a default value that is not set.
    if (isDefault && entry->isDefault && entry->type == platform::REG_NONE &&
        platform::ToLowerText(entry->DataText()) == "(value not set)") {
      continue;
    }
    // Secret values are left out without clearing whole, so redaction alone keeps the export
    // whole.
    if (IsSecretValue(*entry)) continue;
    std::string line;
    if (isDefault) {
      line = "@=";
    } else if (QuotableText(entry->name)) {
      line = QuoteText(entry->name) + "=";
    } else {
      // Only this value is dropped and the remaining values are still written, but the key and
      // therefore the export report incomplete.
      whole = false;
      continue;
    }
    text += line + DataPart(*entry) + "\r\n";
  }
  // Every key block ends with an empty line, including a key without values.
  text += "\r\n";
  StringList subkeys;
  RegListSubkeys(&subkeys, keyPath, root, platform::TRUE);
  // Sub-keys are written depth-first, right after their parent; the first child that returns
  // false, for either reason, ends the walk there and its later siblings are not written.
  for (const std::string& subkey : subkeys) {
    if (!WriteRegistryKeyText(keyPath + "\\" + subkey, root, text)) return false;
  }
  return whole;
}

}  // namespace

// Each root is compared separately; an unknown handle gives an empty name, and no backslash is
// added to an empty name.
std::string GetRootKeyName(platform::HKEY root, bool trailingBackslash) {
  std::string name;
  if (root == platform::HKEY_CLASSES_ROOT) name = "HKEY_CLASSES_ROOT";
  if (root == platform::HKEY_CURRENT_USER) name = "HKEY_CURRENT_USER";
  if (root == platform::HKEY_LOCAL_MACHINE) name = "HKEY_LOCAL_MACHINE";
  if (root == platform::HKEY_USERS) name = "HKEY_USERS";
  if (root == platform::HKEY_CURRENT_CONFIG) name = "HKEY_CURRENT_CONFIG";
  // The old dynamic-data root (0x80000006).
  if (root == reinterpret_cast<platform::HKEY>(uintptr_t{0x80000006u})) name = "HKEY_DYN_DATA";
  if (trailingBackslash && !name.empty()) name += "\\";
  return name;
}

bool BuildRegistryExport(const std::string& keyPath, platform::HKEY root, std::string& text) {
  // The text is replaced rather than appended to, so the same string can be reused for another
  // export.
  text = "REGEDIT4\r\n\r\n";
  return WriteRegistryKeyText(keyPath, root, text);
}

platform::BOOL ExportRegistryKey(const std::string& keyPath, const std::string& filePath, platform::HKEY root) {
  PumpMessages(0);
  ShowWaitCursor();
  std::string text;
  // The file is written even when the walk was incomplete, so a partial export still reaches disk;
  // TRUE needs both a whole walk and a successful write.
  const bool whole = BuildRegistryExport(keyPath, root, text);
  const bool written = WriteOwnerOnlyFile(filePath, text);
  ShowArrowCursor();
  PumpMessages(0);
  return whole && written ? platform::TRUE : platform::FALSE;
}
