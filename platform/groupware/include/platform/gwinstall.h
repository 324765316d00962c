#pragma once
// The client's installation on a desktop machine and the running client.
//
// Installing writes into the desktop registry:
//   HKCR\VarnholtGroupwareSession\CLSID                = the session's class id
//   HKCR\CLSID\{session class}\InprocServer32          = the library's Windows path
//   HKCR\CLSID\{token class}\InprocServer32            = the same library
//   HKLM\SOFTWARE\Varnholt\pdaclient  "BuildNumber"    = decimal text (unless no build is written)
//   HKLM\SOFTWARE\Varnholt\pdaclient\Client  "ApiMajor", "ApiMinor", "Build" (DWORD),
//                                            "PostOffice", "VersionName", "VersionDate" (text)
//   HKLM\...\App Paths\grpware.exe  default = the client folder's grpware.exe, "Path" = the folder
// and puts grpware.exe and gwcma1.dll into the client folder with the chosen
// last-write dates (the files stand for the client's program and Object API
// library; the objects are served by the registered library).
//
// The running client ("postoffice run") holds the shared block
// "Groupware32Map" and a window of class "OFCalView" in the window directory.
// Block layout (little-endian):
//   0   u32  magic 0x32335747 ("GW32")
//   4   u32  process id of the running client
//   8   u8[256] user id of the logged-in user, UTF-8, NUL-terminated

#include <cstdint>
#include <string>

namespace platform::gw {

constexpr char kClientKey[] = "SOFTWARE\\Varnholt\\pdaclient";
constexpr char kClientProfileKey[] = "SOFTWARE\\Varnholt\\pdaclient\\Client";
constexpr char kAppPathKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\grpware.exe";
constexpr char kRunningMapName[] = "Groupware32Map";
constexpr char kRunningWindowClass[] = "OFCalView";
constexpr uint32_t kRunningMagic = 0x32335747u;
constexpr size_t kRunningMapSize = 512;
constexpr size_t kRunningUserOffset = 8;
constexpr size_t kRunningUserSize = 256;

// What the installed client is: decides the interface ids its objects answer.
struct ClientProfile {
  int32_t apiMajor = 4;
  int32_t apiMinor = 0;
  uint32_t build = 2520;
  double gwcma1Date = 0;        // last-write date of gwcma1.dll (DATE), 0 when unknown
  std::string postOffice;       // Windows path of the post office
  std::string versionName;      // "EnvVersionName()"
  std::string versionDate;      // "EnvVersionDate()"
  std::string clientFolder;     // Windows path with a trailing backslash
};

struct InstallOptions {
  std::string clientFolder = "C:\\Program Files\\Varnholt\\pdaclient\\";
  std::string libraryPath;      // Windows path of the client library (gwclient.dll)
  std::string postOffice;       // Windows path of the post office
  int32_t apiMajor = 4;
  int32_t apiMinor = 0;
  uint32_t build = 2520;
  bool writeBuildNumber = true; // "BuildNumber" under the client key
  double grpwareDate = 0;       // file dates (DATE); 0 = now
  double gwcma1Date = 0;
  std::string versionName;      // empty: made from the build
  std::string versionDate;      // empty: the date of grpware.exe as YYYY/MM/DD
};

// Installs into the process's desktop machine. False with an error text.
bool InstallClient(const InstallOptions& options, std::string& error);
// Reads the installed profile (and gwcma1.dll's date); false when the client
// is not installed.
bool ReadClientProfile(ClientProfile& profile);
// The user id logged in to the running client; false when no client runs.
bool ReadRunningUser(std::string& userId);

}  // namespace platform::gw
