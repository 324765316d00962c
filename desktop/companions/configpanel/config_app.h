#pragma once
// configpanel's application: start-up when the applet library is loaded,
// the one applet, the product configuration and the groupware information
// that the pages share.

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cpl_framework.h"
#include "deskfoundation/registry_helpers.h"
#include "groupware/gw_session.h"
#include "platform/module.h"

// The product table: display name, product key under HKLM, and whether the
// location is read from its own "Exe Location" (rows 8 to 10 have none; row
// 7 reads the one directly under the shared key).
struct ProductTableRow {
  const char* name;
  const char* key;
};
constexpr int kProductRows = 11;
extern const std::array<ProductTableRow, kProductRows> kProductTable;
constexpr const char* kSharedKey = "Software\\Zelvo\\Shared";
constexpr const char* kConfigPanelLanguageKey = "Software\\Zelvo\\pdaclient\\Tessaline\\Environment";
constexpr const char* kExportKey = "Software\\Zelvo\\pdaclient";
constexpr const char* kDataTypesKey = "SOFTWARE\\Varnholt\\pdaclient\\5.0\\C3PO\\DataTypes";
constexpr const char* kThirdPartyKey = "Software\\Varnholt\\pdaclient\\Client\\Third Party";
// The pdaclient client's registered extensions, as the support file and the
// extensions page show them.
struct C3poRegistration {
  std::string dataType;
  std::string name;
  std::string classId;   // as read, with placeholders
  bool hasServer = false;  // the class id is registered
  std::string serverPath;  // its InprocServer32 default value (placeholders)
  // The sub-keys of the C3PO's key with their value names (default left out).
  std::vector<std::pair<std::string, std::vector<std::string>>> subkeys;
};
struct C3poDataType {
  std::string name;
  std::vector<C3poRegistration> registrations;
};
std::vector<C3poDataType> ReadC3poRegistrations();
// The "Third Party" handlers: name as stored and the handler's path.
std::vector<std::pair<std::string, std::string>> ReadThirdPartyHandlers();
// Whether an entry of RegListValues is the key's default value.
bool IsDefaultValueEntry(const RegistryValueEntry& entry);

// Whether a text read with placeholders stands for a missing value or key
// (both mean that a class id is not registered).
bool IsRegistryPlaceholder(const std::string& text);

// The location of each row of the table (empty: not registered).
extern std::array<std::string, kProductRows> ProductLocations;
// The folder for the written files, with a trailing "\" (empty: the user's
// temporary folder).
extern std::string SupportFolder;

struct GroupwareInfo {
  std::string userName, postOfficePath, tcpIpAddress, tcpIpPort;
  std::string versionDate, versionName, apiVersion, proxyUserId;
  int openedFromGroupware = 0;
};
GroupwareInfo& GetGroupwareInfo();

std::string GetReleaseDate();
void SetInterfaceLanguage(const std::string& language);
std::string GetInterfaceLanguage();

void LoadProductConfiguration();
void ReadGroupwareClientInfo();
// The folder the support file and the export go to, with a trailing "\".
std::string GetOutputFolder();

class CConfigPanelApp : public CZVControlPanelApp {
 public:
  // Start-up; FALSE keeps the library from loading.
  platform::BOOL InitInstance();
  int ExitInstance();
  platform::LONG OnInit() override;

  int OpenGroupwareSession();
  CGWSession& Session() { return m_session; }
  int IsSessionOpened() const { return m_bSessionOpened; }

 private:
  platform::HMODULE m_hLanguage = nullptr;
  CGWSession m_session;
  std::string m_strUserId, m_strCommandLine, m_strPassword;
  int m_bSessionOpened = 0;
};

// The one application object of the library (null before the start), made
// and started when the library loads and ended when it unloads.
CConfigPanelApp* GetConfigPanelApp();
bool StartConfigPanelApp();
void EndConfigPanelApp();
