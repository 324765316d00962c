// configpanel's application object, its exported entry and the shared
// product and groupware information.

#include "config_app.h"

#include <clocale>

#include "config_sheet.h"
#include "deskfoundation/desktop_files.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/registry_helpers.h"
#include "deskfoundation/system_info.h"
#include "groupware/gw_account.h"
#include "groupware/gw_address.h"
#include "groupware/gw_token.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/window_directory.h"

using platform::BOOL;
using platform::LONG;

// Pairs each product's name with its shared registry key; LoadProductConfiguration reads these
// rows by index.
const std::array<ProductTableRow, kProductRows> kProductTable = {{
    {"Brevmark", "Software\\Zelvo\\Shared\\Brevmark"},
    {"Personal Folivand", "Software\\Zelvo\\Shared\\Folivand"},
    {"Tessaline", "Software\\Zelvo\\Shared\\Tessaline"},
    {"Gantrel", "Software\\Zelvo\\Shared\\Gantrel"},
    {"Kestrovane Palm", "Software\\Zelvo\\Shared\\Kestrovane\\Palm"},
    {"Kestrovane PocketPC", "Software\\Zelvo\\Shared\\Kestrovane\\Pocket PC"},
    {"Lumisket Personal", "Software\\Zelvo\\Shared\\Lumisket Personal"},
    {"Lumisket To Go", "Software\\Zelvo\\Shared\\Lumisket To Go"},
    {"Lumisket Group", "Software\\Zelvo\\Shared\\Lumisket Group"},
    {"Lumisket Client", "Software\\Zelvo\\Shared\\Lumisket Client"},
    {"Lumisket Enterprise", "Software\\Zelvo\\Shared\\Lumisket Enterprise"},
}};

// Indexed like kProductTable; after LoadProductConfiguration the rows 7, 8 and 9, which its order
// does not list, stay empty.
std::array<std::string, kProductRows> ProductLocations;
// Taken from the Panterel Path value, or otherwise from the first product location read;
// GetOutputFolder falls back to the temporary folder when it is empty.
std::string SupportFolder;

namespace {

// Empty until a language is set; GetInterfaceLanguage then stores and returns "US".
std::string g_language;
GroupwareInfo g_groupwareInfo;
// Owned between StartConfigPanelApp and EndConfigPanelApp; GetConfigPanelApp returns null outside
// that span.
std::unique_ptr<CConfigPanelApp> g_app;

// Reads the default value of the product key's "Exe Location" subkey under HKEY_LOCAL_MACHINE.
std::string ReadLocation(const std::string& productKey) {
  return RegReadString(productKey + "\\Exe Location", "", platform::FALSE, platform::HKEY_LOCAL_MACHINE);
}

// Empty input stays empty; "C:\Temp" becomes "C:\Temp\", and "C:\Temp\" is returned unchanged.
std::string WithBackslash(const std::string& folder) {
  if (folder.empty() || folder.back() == '\\') return folder;
  return folder + "\\";
}

}  // namespace

GroupwareInfo& GetGroupwareInfo() { return g_groupwareInfo; }

// Compares in lower case, so "(Default)" and "(DEFAULT)" both match.
bool IsDefaultValueEntry(const RegistryValueEntry& entry) { return platform::ToLowerText(entry.name) == "(default)"; }

// Each subkey of the data types key is a type and each of its subkeys a registration; each
// registration gets its class id from HKEY_CLASSES_ROOT and lists its own subkeys with their
// non-default value names.
std::vector<C3poDataType> ReadC3poRegistrations() {
  std::vector<C3poDataType> types;
  StringList typeNames;
  RegListSubkeys(&typeNames, kDataTypesKey, platform::HKEY_LOCAL_MACHINE);
  for (const std::string& typeName : typeNames) {
    C3poDataType type;
    type.name = typeName;
    const std::string typeKey = std::string(kDataTypesKey) + "\\" + typeName;
    StringList names;
    RegListSubkeys(&names, typeKey, platform::HKEY_LOCAL_MACHINE);
    for (const std::string& name : names) {
      C3poRegistration c3po;
      c3po.dataType = typeName;
      c3po.name = name;
      c3po.classId = RegReadString(name + "\\CLSID", "", platform::TRUE, platform::HKEY_CLASSES_ROOT);
      // A class id read back as one of the placeholder texts means there is no server, so no
      // server path is looked up.
      c3po.hasServer = !IsRegistryPlaceholder(c3po.classId);
      if (c3po.hasServer) {
        c3po.serverPath = RegReadString("CLSID\\" + c3po.classId + "\\InprocServer32", "", platform::TRUE,
                                        platform::HKEY_CLASSES_ROOT);
      }
      StringList subkeys;
      RegListSubkeys(&subkeys, typeKey + "\\" + name, platform::HKEY_LOCAL_MACHINE);
      for (const std::string& subkey : subkeys) {
        std::vector<std::string> valueNames;
        RegistryValueList values;
        RegListValues(&values, typeKey + "\\" + name + "\\" + subkey, platform::HKEY_LOCAL_MACHINE);
        for (const auto& value : values) {
          if (!IsDefaultValueEntry(*value)) valueNames.push_back(value->name);
        }
        c3po.subkeys.emplace_back(subkey, std::move(valueNames));
      }
      type.registrations.push_back(std::move(c3po));
    }
    types.push_back(std::move(type));
  }
  return types;
}

// Gives each non-default value under the third-party key as a name and data-text pair, in the
// order they are listed.
std::vector<std::pair<std::string, std::string>> ReadThirdPartyHandlers() {
  std::vector<std::pair<std::string, std::string>> handlers;
  RegistryValueList values;
  RegListValues(&values, kThirdPartyKey, platform::HKEY_CURRENT_USER);
  for (const auto& value : values) {
    if (!IsDefaultValueEntry(*value)) handlers.emplace_back(value->name, value->DataText());
  }
  return handlers;
}

// Lower-casing first makes the match independent of case.
bool IsRegistryPlaceholder(const std::string& text) {
  const std::string lower = platform::ToLowerText(text);
  return lower == "<subkey not found in registration database>" || lower == "<key not found in registration database>";
}
std::string GetReleaseDate() { return "4-Aug-2005"; }
void SetInterfaceLanguage(const std::string& language) { g_language = language; }
std::string GetInterfaceLanguage() {
  if (g_language.empty()) g_language = "US";
  return g_language;
}

CConfigPanelApp* GetConfigPanelApp() { return g_app.get(); }

// If InitInstance fails, the object is dropped, so GetConfigPanelApp returns null afterwards.
bool StartConfigPanelApp() {
  g_app = std::make_unique<CConfigPanelApp>();
  if (g_app->InitInstance()) return true;
  g_app.reset();
  return false;
}

// Without a started app this only resets the empty pointer, so a second call does nothing.
void EndConfigPanelApp() {
  if (g_app) g_app->ExitInstance();
  g_app.reset();
}

void LoadProductConfiguration() {
  SetCLocale(LC_ALL, ".ACP");
  SupportFolder = RegReadString("Software\\Zelvo\\Shared\\Panterel\\Path", "", platform::FALSE,
                                platform::HKEY_LOCAL_MACHINE);
  // Clears values from an earlier call; rows left out of the order stay empty.
  ProductLocations.fill(std::string());
  // Row 7 reads the location directly under the shared key; the first four
  // reads may choose the folder of the written files.
  const int order[] = {6, 10, 4, 5, 2, 0, 1, 3};
  // Example: with no Panterel Path, a first read (row 6, from kSharedKey) that is empty and a
  // second (row 10) of "C:\X\app.exe" give SupportFolder the folder of that path, while reads for
  // rows 2, 0, 1 and 3 can never set it.
  for (int i = 0; i < 8; ++i) {
    const int row = order[i];
    const std::string location = ReadLocation(row == 6 ? std::string(kSharedKey) : kProductTable[row].key);
    ProductLocations[row] = location;
    if (i < 4 && SupportFolder.empty() && !location.empty()) SupportFolder = GetFolderOfPath(location, platform::TRUE);
  }
}

std::string GetOutputFolder() {
  if (!SupportFolder.empty()) return WithBackslash(SupportFolder);
  std::string temporary;
  platform::GetTempPath(temporary);
  return WithBackslash(temporary);
}

// Leaves the info unchanged when no "OFCalView" window exists; otherwise fills the path, version
// date and version name through groupware tokens.
void ReadGroupwareClientInfo() {
  PumpMessages(0);
  if (platform::FindWindow("OFCalView", "") == 0) return;
  GroupwareInfo& info = g_groupwareInfo;
  info.postOfficePath = ExecuteGWToken("EnvPrefPostOfficePath()", platform::FALSE);
  info.versionDate = ExecuteGWToken("EnvVersionDate()", platform::FALSE);
  info.versionName = ExecuteGWToken("EnvVersionName()", platform::FALSE);
}

// Returns 1 once a session with an account is open, else 0; the flag is cleared first so any
// failure leaves it 0, and only the failed start shows a box.
int CConfigPanelApp::OpenGroupwareSession() {
  m_bSessionOpened = 0;
  ShowWaitCursor();
  PumpMessages(0);
  if (!m_session.IsStarted() && !m_session.Start(platform::FALSE, platform::FALSE, 0)) {
    ShowArrowCursor();
    PumpMessages(0);
    ShowMessageBox("Error: Unable to create pdaclient session object", MB_ICONINFORMATION_STYLE);
    return 0;
  }
  PumpMessages(0);
  if (m_session.GetCurrentAccount() == nullptr &&
      m_session.Login(m_strUserId, m_strCommandLine, m_strPassword, 1, platform::TRUE) == nullptr) {
    ShowArrowCursor();
    PumpMessages(0);
    return 0;
  }
  m_bSessionOpened = 1;
  CGWAccount* account = m_session.GetCurrentAccount();
  GroupwareInfo& info = g_groupwareInfo;
  if (account != nullptr) {
    CGWAddress* owner = account->GetOwnerAddress();
    info.userName = owner != nullptr ? owner->GetDisplayName() : std::string();
    info.postOfficePath = account->GetPostOfficePath();
    info.tcpIpAddress = account->GetTcpIpAddress();
    // No port (a post office reached by its path, or the client's own
    // port): nothing to show, rather than a port 0.
    const auto port = static_cast<unsigned long>(account->GetTcpIpPort());
    // A port of 1677 shows "1677", while 0 shows an empty string.
    info.tcpIpPort = port != 0 ? std::to_string(port) : std::string();
  }
  // Major 2, minor 0 and build 5 give "2.0  (5)", with two spaces before the parenthesis.
  info.apiVersion = std::to_string(m_session.GetApiMajor()) + "." + std::to_string(m_session.GetApiMinor()) +
                    "  (" + std::to_string(m_session.GetBuildNumber()) + ")";
  PumpMessages(0);
  ShowArrowCursor();
  return 1;
}

BOOL CConfigPanelApp::InitInstance() {
  SetCLocale(LC_ALL, ".ACP");
  ChangeFolder(GetModuleFolder(platform::FALSE), platform::FALSE);
  SetAppTitle(LoadAppString(57344), platform::TRUE);
  // Messages are turned off before the language is loaded, so the box below appears only if
  // something has enabled them again by then.
  SetMessagesEnabled(0);
  // The library's language rule: a missing library of another language
  // falls back to "US" silently while messages are off.
  m_hLanguage = LoadInterfaceLanguage("configpanel", kConfigPanelLanguageKey);
  const std::string language = RegReadString(kConfigPanelLanguageKey, "Interface Language", platform::FALSE, platform::HKEY_CURRENT_USER);
  // The language read from the registry is stored even when loading fails.
  SetInterfaceLanguage(language);
  if (m_hLanguage == nullptr) {
    if (AreMessagesEnabled()) ShowMessageBox("Error: Unable to load language resource DLL", MB_ICONINFORMATION_STYLE);
    return platform::FALSE;
  }
  LoadProductConfiguration();
  // Sets the lowest session version that later OpenGroupwareSession calls will require.
  m_session.SetRequiredVersion(2, 0, 0);
  return platform::TRUE;
}

int CConfigPanelApp::ExitInstance() {
  // The language library is freed only when InitInstance loaded it.
  if (m_hLanguage != nullptr) FreeLanguageDll();
  m_hLanguage = nullptr;
  return 0;
}

LONG CConfigPanelApp::OnInit() {
  // Registers one applet whose sheet is built on demand by the lambda; the count returned includes
  // it.
  AddApplet(std::make_unique<CZVControlPanelApplet>([] { return std::make_unique<CControlPanelSheet>(); }, 132, 133));
  return GetAppletCount();
}

