/*
 * Connects the desktop program to the groupware client's session object through COM and owns the
 * account wrappers opened through it. Start first settles the installed client build: it takes the
 * registry value, or infers one from grpware.exe's modification date and writes it back. It then
 * checks that build and the session's API version against what SetRequiredVersion recorded, and
 * either attaches to a running session object or creates one through its class factory. Login,
 * MultiLogin and OpenProxyAccount wrap the account interfaces they get in CGWAccount objects held
 * by the session, and m_pCurrentAccount points, without owning, at whichever was opened last.
 * Release drops the session interface and any COM initialisation Start did; Logout drops the
 * accounts and proxy history before calling it, and the methods that call the session give 0, null
 * or nothing while no session interface is held.
 */
#include "groupware/gw_session.h"

#include <cstdio>
#include <new>
#include <cstdlib>
#include <string_view>

#include "deskfoundation/com_helpers.h"
#include "deskfoundation/desktop_files.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/registry_helpers.h"
#include "groupware/gw_account.h"
#include "groupware/gw_address.h"
#include "platform/gwapi.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/window_directory.h"
#include "wrapper_support.h"

using gwsupport::BstrArg;
using gwsupport::VariantArg;
using platform::BOOL;

// Process-wide copy of the build number, set by the constructor and by Start before its
// re-inference and 2085 replacement; MultiLogin reads this copy, not the session's member, to
// choose its prompt mode.
int g_GroupwareBuild = 0;

const char* const GW_CLIENT_KEY = "SOFTWARE\\Varnholt\\pdaclient";
const char* const GW_BUILD_VALUE = "BuildNumber";

namespace {

// The client's file dates and the builds they mean, newest first: the first
// row whose date the file reaches gives the build.
struct BuildByDate {
  int year, month, day;
  int build;
};
constexpr BuildByDate kBuildsByDate[] = {
    {2005, 6, 14, 3007}, {2005, 3, 10, 2620}, {2005, 2, 8, 2615},  {2004, 11, 18, 2593},
    {2003, 10, 23, 2520}, {2003, 7, 11, 2515}, {2003, 2, 3, 2500}, {2002, 6, 17, 2028},
    {2001, 10, 30, 2028}, {2001, 4, 6, 2017},
};

// The client release a required Object API version stands for.
const char* RequiredVersionName(int major, int minor) {
  struct Name {
    int major, minor;
    const char* name;
  };
  // Only these pairs are known; any other required version gives empty text, which Start puts into
  // its message as it is.
  static const Name kNames[] = {{1, 2, "5.2 SP2"}, {1, 3, "5.2 SP3"}, {2, 0, "5.5"},
                                {3, 0, "5.5 Enhancement Pack"}, {4, 0, "6.5"}, {7, 0, "7.0"}};
  for (const Name& name : kNames) {
    if (name.major == major && name.minor == minor) return name.name;
  }
  return "";
}

// A decimal text as a build number; 0 for anything that is not one.
int ParseBuild(const std::string& text) {
  // Leading and trailing spaces and tabs are dropped, then every remaining character must be a
  // digit: " 2593\t" gives 2593, while "25a3", "-1" and empty or all-blank text give 0. Nine
  // digits at most keep the value below 1,000,000,000, inside int.
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return 0;
  size_t end = text.find_last_not_of(" \t") + 1;
  std::string_view digits(text.data() + begin, end - begin);
  if (digits.empty() || digits.size() > 9) return 0;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

void WriteBuild(int build) {
  char text[16];
  // The build goes out as unsigned decimal text, the form ParseBuild reads back when
  // readBuildNumber next runs.
  std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(static_cast<unsigned>(build)));
  RegWriteString(GW_CLIENT_KEY, GW_BUILD_VALUE, text, platform::HKEY_LOCAL_MACHINE);
}

// Brings the program's main window to the top when it exists.
void BringMainWindowToFront() {
  const OwnerWindow main = GetMainWindow();
  // IsWindow is checked as well, so the handle of a window already destroyed is not brought
  // forward.
  if (main != 0 && platform::IsWindow(main)) platform::SetForegroundWindow(main);
}

}  // namespace

// The null date status means no client file date is known yet; Start tests for it to decide
// whether to take the library's date. The build is read here too, so g_GroupwareBuild holds the
// registry value before Start runs.
CGWSession::CGWSession() : m_iidSession(IID_GWSession) {
  m_dtClientFile.SetStatus(platform::COleDateTime::null);
  m_nBuildNumber = readBuildNumber();
  g_GroupwareBuild = m_nBuildNumber;
}

// Destruction goes through Logout, so account wrappers and proxy history are dropped before the
// session interface they were opened from.
CGWSession::~CGWSession() { Logout(); }

void CGWSession::Logout() {
  m_pProxyHistory.reset();
  // Order matters: the non-owning current pointer is cleared, and the logged-in account's link to
  // the proxy wrapper is cut, before either wrapper is destroyed, so nothing is left pointing at a
  // freed account.
  m_pCurrentAccount = nullptr;
  if (m_pLoggedInAccount != nullptr) m_pLoggedInAccount->SetProxyAccount(nullptr);
  m_pProxyAccount.reset();
  m_pLoggedInAccount.reset();
  m_bLoggedIn = 0;
  m_bMultiLogin = 0;
  Release();
}

int CGWSession::readBuildNumber() const {
  // A value ParseBuild rejects reads as 0, which Start takes as the sign to infer the build.
  return ParseBuild(RegReadString(GW_CLIENT_KEY, GW_BUILD_VALUE, platform::FALSE, platform::HKEY_LOCAL_MACHINE));
}

void CGWSession::showVersionError(const std::string& text) const {
  ShowMessageBox(text, MB_ICONINFORMATION_STYLE, m_owner, std::string());
}

// A minimum build of 0 turns the build check in Start off; the major and minor numbers are
// compared with the session's API version once the session exists.
void CGWSession::SetRequiredVersion(int apiMajor, int apiMinor, int minimumBuild) {
  m_nRequiredMajor = apiMajor;
  m_nRequiredMinor = apiMinor;
  m_nRequiredBuild = minimumBuild;
}

// Returns 0 when the client folder is unknown, when no valid date is known, or when the date is
// before every table row. A date read now replaces the stored one, and when grpware.exe cannot be
// read a date stored earlier is still used. A build that is found is written to the registry, so
// readBuildNumber finds it next time.
int CGWSession::InferBuildNumber() {
  const std::string folder = GetGroupwareFolder(platform::TRUE);
  if (folder.empty()) return 0;
  platform::COleDateTime fileDate;
  if (GetFileModifiedTime(folder + "grpware.exe", &fileDate) &&
      fileDate.GetStatus() == platform::COleDateTime::valid) {
    m_dtClientFile = fileDate;
  }
  if (m_dtClientFile.GetStatus() != platform::COleDateTime::valid) return 0;
  const int year = m_dtClientFile.GetYear();
  const int month = m_dtClientFile.GetMonth();
  const int day = m_dtClientFile.GetDay();
  for (const BuildByDate& row : kBuildsByDate) {
    // Year decides first, then month, then day: a file in a row's year reaches the row with any
    // later month, or in the same month on the row's day or later; an earlier year never does.
    const bool reached = year != row.year ? year > row.year : month != row.month ? month > row.month : day >= row.day;
    if (reached) {
      WriteBuild(row.build);
      return row.build;
    }
  }
  // A file older than the last row's date gives 0 and nothing is written.
  return 0;
}

// Returns 1 when the session is held and its API version is high enough; otherwise 0, after a
// message box for a build or version shortfall. The owner window is kept for those boxes.
int CGWSession::Start(BOOL attach, BOOL comReady, OwnerWindow owner) {
  m_owner = owner;

  // Re-read on each Start, because InferBuildNumber or another run may have written the value
  // since construction.
  m_nBuildNumber = readBuildNumber();
  if (m_nBuildNumber == 0) {
    m_nBuildNumber = InferBuildNumber();
  }
  g_GroupwareBuild = m_nBuildNumber;

  // A recorded build below the minimum may be stale, so the file date gets a second say. With a
  // minimum of 2515 and a recorded 2028, a client file whose date reaches the 2515 row lifts the
  // build to 2515 and passes the check below; an inference that finds nothing gives 0 and fails
  // it.
  if (m_nRequiredBuild != 0 && static_cast<unsigned>(m_nBuildNumber) < static_cast<unsigned>(m_nRequiredBuild)) {
    m_nBuildNumber = InferBuildNumber();
  }

  // This comes after inference and before the minimum check, so a recorded 2085 is judged as 2500
  // and written back as such.
  if (m_nBuildNumber == 2085) {
    m_nBuildNumber = 2500;
    WriteBuild(2500);
  }

  if (m_nRequiredBuild != 0 && static_cast<unsigned>(m_nBuildNumber) < static_cast<unsigned>(m_nRequiredBuild)) {
    // The application string is used when it loads; otherwise the literal is used.
    std::string text = LoadAppString(10);
    if (text.empty()) text = "Error: Invalid pdaclient Build";
    showVersionError(text);
    return 0;
  }

  // An inferred build has put grpware.exe's date here already; without one
  // (or when grpware.exe could not be read) the Object API library's date is taken.
  if (m_dtClientFile.GetStatus() == platform::COleDateTime::null) {
    const std::string folder = GetGroupwareFolder(platform::TRUE);
    platform::COleDateTime fileDate;
    if (!folder.empty() && GetFileModifiedTime(folder + "gwcma1.dll", &fileDate)) m_dtClientFile = fileDate;
  }

  // COM is initialised only when the caller says it is not ready and this session has not already
  // done it. The flag records success, so Release uninitialises only what was initialised here.
  if (!comReady && !m_bComInitialized) {
    const HRESULT hr = CoInitialize(nullptr);
    if (SUCCEEDED(hr)) m_bComInitialized = true;
  }

  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(GW_SESSION_PROGID, &clsid))) return 0;

  IUnknown* running = nullptr;
  // Attaching uses the running object: QueryTo with release set drops the reference
  // GetActiveObject gave, whether or not the query succeeds. Otherwise the class factory is kept
  // in m_pClassObject until Release and creates a new session.
  if (attach && SUCCEEDED(GetActiveObject(clsid, &running)) && running != nullptr) {
    if (!gwsupport::QueryTo(running, m_iidSession, m_pSession, platform::TRUE)) return 0;
  } else {
    void* classObject = nullptr;
    if (FAILED(CoGetClassObject(clsid, IID_IClassFactory, &classObject)) || classObject == nullptr) return 0;
    m_pClassObject = static_cast<IUnknown*>(static_cast<IClassFactory*>(classObject));
    void* session = nullptr;
    if (FAILED(static_cast<IClassFactory*>(classObject)->CreateInstance(nullptr, m_iidSession, &session)) ||
        session == nullptr) {
      return 0;
    }
    m_pSession = static_cast<IGWSession*>(session);
  }

  // Failed version reads leave 0, which fails any requirement above 0.0.
  int32_t major = 0;
  int32_t minor = 0;
  m_pSession->get_ApiMajorVersion(&major);
  m_pSession->get_ApiMinorVersion(&minor);
  m_nApiMajor = major;
  m_nApiMinor = minor;
  // The library's own entries: one of an earlier release answers the
  // unused position with E_NOTIMPL and has none of them.
  int32_t library = 0;
  m_nLibraryVersion = SUCCEEDED(m_pSession->get_LibraryVersion(&library)) ? library : 0;
  // The default value of the class's InprocServer32 key names the library file, kept for
  // EarlierLibraryText.
  m_strLibraryPath = RegReadString("CLSID\\" + platform::GuidToString(clsid) + "\\InprocServer32", "", platform::FALSE,
                                   platform::HKEY_CLASSES_ROOT);

  // A newer major passes whatever the minor: with 2.0 required, API 3.0 and 2.0 pass and 1.3
  // fails.
  if (m_nApiMajor > m_nRequiredMajor || (m_nApiMajor == m_nRequiredMajor && m_nApiMinor >= m_nRequiredMinor)) {
    return 1;
  }
  showVersionError(
      std::string("This program will not work with the version of the pdaclient client installed on this "
                  "machine.  It uses features that are only available in pdaclient ") +
      RequiredVersionName(m_nRequiredMajor, m_nRequiredMinor) + " or later.");
  // On a version shortfall the session is dropped, so later logins find no session and return at
  // once.
  Release();
  return 0;
}

// The user id and command line are lowercased before the call; the password is passed as given. On
// success the pointer returned is the logged-in account wrapper, which the session owns.
CGWAccount* CGWSession::Login(const std::string& userId, const std::string& commandLine,
                              const std::string& password, int promptMode, BOOL bringToFront) {
  VariantArg user = VariantArg::Text(platform::ToLowerText(userId));
  VariantArg command = VariantArg::Text(platform::ToLowerText(commandLine));
  VariantArg secret = VariantArg::Text(password);
  if (m_pSession == nullptr) return nullptr;
  VariantArg prompt = VariantArg::Short(static_cast<int16_t>(promptMode));
  VariantArg reserved = VariantArg::Empty();

  ::PumpMessages(0);
  IUnknown* account = nullptr;
  const HRESULT hr = m_pSession->Login(user, command, secret, prompt, reserved, &account);
  if (FAILED(hr) || account == nullptr) {
    // A failed call that still handed back an object has its reference released here.
    if (account != nullptr) account->Release();
    return nullptr;
  }
  return OpenAccount(account, bringToFront) ? m_pCurrentAccount : nullptr;
}

// Returns OpenAccount's result, and marks the session as a multi-login even when that fails. The
// last argument is not read.
int CGWSession::MultiLogin(const std::string& userId, const std::string& commandLine, const std::string& password,
                           int promptMode, BOOL bringToFront, const std::string& /*unused*/) {
  const std::string lowerUser = platform::ToLowerText(userId);
  VariantArg user = VariantArg::Text(lowerUser);
  VariantArg command = VariantArg::Text(platform::ToLowerText(commandLine));
  VariantArg secret = VariantArg::Text(password);
  if (m_pSession == nullptr) return 0;

  // Prompt mode 0 becomes 2 for client build 2500 or for 2515 and later, taken from
  // g_GroupwareBuild: 2028 keeps 0, 2520 gets 2.
  if (promptMode == 0 && (g_GroupwareBuild >= 2515 || g_GroupwareBuild == 2500)) promptMode = 2;
  VariantArg prompt = VariantArg::Short(static_cast<int16_t>(promptMode));
  VariantArg reserved = VariantArg::Empty();

  ::PumpMessages(0);
  IUnknown* account = nullptr;
  HRESULT hr;
  // Sessions with API major below 2 are sent a plain Login; newer ones get MultiLogin, which takes
  // the user id as a BSTR rather than a VARIANT.
  if (m_nApiMajor < 2) {
    hr = m_pSession->Login(user, command, secret, prompt, reserved, &account);
  } else {
    BstrArg plainUser(lowerUser);
    hr = m_pSession->MultiLogin(plainUser, command, secret, prompt, reserved, &account);
  }
  if (FAILED(hr) || account == nullptr) {
    if (account != nullptr) account->Release();
    return 0;
  }
  const int result = OpenAccount(account, bringToFront);
  m_bMultiLogin = 1;
  return result;
}

// Takes over the caller's reference to account. A null account counts as a failed login and
// releases the session itself. Returns 1 on success.
int CGWSession::OpenAccount(IUnknown* account, BOOL bringToFront) {
  ::PumpMessages(0);
  if (account == nullptr) {
    m_bLoggedIn = 0;
    Release();
    return 0;
  }
  if (bringToFront) BringMainWindowToFront();

  m_bLoggedIn = 1;
  // A new login replaces the account of an earlier one rather than leaving
  // its interfaces behind the new account's.
  if (m_pLoggedInAccount != nullptr && m_pLoggedInAccount->HasInterface()) {
    // The current pointer is cleared first when it aims at the wrapper about to be destroyed. A
    // wrapper without an interface is not replaced but reused below.
    if (m_pCurrentAccount == m_pLoggedInAccount.get()) m_pCurrentAccount = nullptr;
    m_pLoggedInAccount.reset();
  }
  if (m_pLoggedInAccount == nullptr) {
    m_pLoggedInAccount.reset(new (std::nothrow) CGWAccount());
    if (m_pLoggedInAccount == nullptr) {
      account->Release();
      gwsupport::ShowWrapperError("Error: Unable to create new account");
      return 0;
    }
  }
  // The wrapper keeps the account's reference once it holds an interface of it.
  if (!m_pLoggedInAccount->SetInterface(this, account) && m_pLoggedInAccount->GetSource() != account) {
    account->Release();
  }
  if (!m_pLoggedInAccount->HasInterface()) {
    gwsupport::ShowWrapperError("Error: Invalid interface");
    return 0;
  }
  m_pCurrentAccount = m_pLoggedInAccount.get();
  m_pLoggedInAccount->Attach(this);
  return m_bLoggedIn;
}

// The name is passed as given, not lowercased. A failure before a new wrapper is made leaves the
// earlier proxy account in place but clears m_bLoggedIn.
int CGWSession::OpenProxyAccount(const std::string& name) {
  if (m_pSession == nullptr) return 0;
  IUnknown* account = nullptr;
  HRESULT hr;
  {
    VariantArg user = VariantArg::Text(name);
    hr = m_pSession->OpenProxyAccount(user, &account);
  }
  if (FAILED(hr) || account == nullptr) {
    if (account != nullptr) account->Release();
    m_bLoggedIn = 0;
    return 0;
  }
  m_bLoggedIn = 1;
  // Before the old proxy wrapper is destroyed, the current pointer and the logged-in account's
  // link to it are both cleared, so neither is left pointing at freed memory.
  if (m_pCurrentAccount == m_pProxyAccount.get()) m_pCurrentAccount = nullptr;
  if (m_pLoggedInAccount != nullptr && m_pLoggedInAccount->GetProxyAccount() == m_pProxyAccount.get()) {
    m_pLoggedInAccount->SetProxyAccount(nullptr);
  }
  m_pProxyAccount.reset(new (std::nothrow) CGWAccount());
  if (m_pProxyAccount == nullptr) {
    account->Release();
    gwsupport::ShowWrapperError("Error: Unable to create new account");
    return 0;
  }
  if (!m_pProxyAccount->SetInterface(this, account)) {
    if (m_pProxyAccount->GetSource() != account) account->Release();
    m_bLoggedIn = 0;
    return 0;
  }
  if (!m_pProxyAccount->HasInterface()) {
    gwsupport::ShowWrapperError("Error: Invalid interface");
    return 0;
  }
  m_pProxyAccount->Attach(this);
  m_pCurrentAccount = m_pProxyAccount.get();
  // The logged-in account keeps the proxy account opened from it.
  if (m_pLoggedInAccount != nullptr) m_pLoggedInAccount->SetProxyAccount(m_pProxyAccount.get());
  return 1;
}

// Does nothing without a session or with an empty user id. It also does nothing unless the key is
// exactly 64 UTF-16 units after conversion: 64 ASCII characters pass, 63 do not, and a character
// outside the Basic Multilingual Plane counts twice.
void CGWSession::SetCredentials(const std::string& userId, const std::string& key) {
  if (m_pSession == nullptr || userId.empty()) return;
  if (platform::Utf8ToUtf16(key).size() != 64) return;
  BstrArg user(userId);
  BstrArg keyText(key);
  m_pSession->SetCredentials(user, keyText);
}

// m_nLibraryVersion is 0 when get_LibraryVersion failed at Start, and it is compared as such.
bool CGWSession::IsEarlierLibrary() const { return m_nLibraryVersion < GW_LIBRARY_VERSION; }

std::string CGWSession::EarlierLibraryText() const {
  const std::string library = m_strLibraryPath.empty() ? std::string("(its path not registered)") : m_strLibraryPath;
  return "pdaclient's client library " + library + " is of an earlier release (library version " +
         std::to_string(m_nLibraryVersion) + ", this program's " + std::to_string(GW_LIBRARY_VERSION) +
         "), which lacks what this release added to it: register this release's library by running this release's "
         "\"postoffice install\"";
}

// Returns 1 when the session accepted the word. m_bStopWordGiven is set only for an accepted
// non-null word, so a later accepted null clears it and Release only withdraws a word actually in
// place.
int CGWSession::SetStopWord(const uint32_t* word) {
  // A library of an earlier release has no such entry: its method table
  // ends before it.
  if (m_pSession == nullptr || IsEarlierLibrary()) return 0;
  const bool taken = SUCCEEDED(m_pSession->SetStopWord(word));
  m_bStopWordGiven = taken && word != nullptr;
  return taken ? 1 : 0;
}

// Any earlier history wrapper is replaced. When the session gives no history, the empty wrapper
// stays and 1 is returned, so GetProxyHistory does not ask again until Logout.
int CGWSession::LoadProxyHistory() {
  if (m_pSession == nullptr) return 0;
  m_pProxyHistory.reset(new (std::nothrow) CGWAddresses());
  if (m_pProxyHistory == nullptr) {
    gwsupport::ShowWrapperError("Error: Unable to create new ProxyHistory object");
    return 0;
  }
  IUnknown* result = nullptr;
  if (FAILED(m_pSession->get_ProxyHistory(&result)) || result == nullptr) {
    if (result != nullptr) result->Release();
    return 1;
  }
  if (!m_pProxyHistory->SetInterface(this, result, platform::TRUE)) return 0;
  m_pProxyHistory->Attach(this);
  return 1;
}

// Loads on first use; later calls return the same wrapper.
CGWAddresses* CGWSession::GetProxyHistory() {
  if (m_pProxyHistory == nullptr && !LoadProxyHistory()) return nullptr;
  return m_pProxyHistory.get();
}

// Account wrappers are not touched here; Logout drops them before calling this. Each pointer is
// nulled and the COM flag cleared, so a second call releases nothing more.
void CGWSession::Release() {
  gwsupport::ReleaseInterface(m_pClassObject);
  if (m_pSession != nullptr) {
    // The word is the caller's: objects that outlive this reference must
    // not read it once it is gone.
    if (m_bStopWordGiven && IsInterfaceAlive(m_pSession) > 0) SetStopWord(nullptr);
    ::PumpMessages(0);
    ShowWaitCursor();
    gwsupport::ReleaseIfAlive(m_pSession);
    ShowArrowCursor();
    ::PumpMessages(0);
    m_pSession = nullptr;
  }
  if (m_bComInitialized) {
    CoReleaseServerProcess();
    CoFreeUnusedLibraries();
    CoUninitialize();
    m_bComInitialized = false;
  }
}
