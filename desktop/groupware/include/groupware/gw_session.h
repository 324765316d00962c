#pragma once
// CGWSession: the system's entry to the groupware client. It settles which
// client is installed (build number from the registry, inferred from the
// client's file date when the registry has none), creates the client's
// session object, refuses clients older than the caller requires, logs a user
// in (alone, or beside the user of the running client), opens the logged-in
// account and other users' accounts (proxy access), and reads the proxy
// history. Every other wrapper is reached from the account it opens.
//
// Single-threaded: a session is used on the thread that created it. The
// object model is initialised on that thread by Start and released by
// Release (once, however often Release is called).

#include <cstdint>
#include <memory>
#include <string>

#include "deskfoundation/message_box.h"
#include "platform/com.h"
#include "platform/datetime.h"
#include "platform/wintypes.h"

class IGWSession;
class CGWAccount;
class CGWAddresses;

// The client's build number as the constructor and the first step of Start
// settled it.
extern int g_GroupwareBuild;

// The registry key and value that hold the client's build number (HKLM).
extern const char* const GW_CLIENT_KEY;     // "SOFTWARE\Varnholt\pdaclient"
extern const char* const GW_BUILD_VALUE;    // "BuildNumber"

class CGWSession {
 public:
  CGWSession();
  ~CGWSession();
  CGWSession(const CGWSession&) = delete;
  CGWSession& operator=(const CGWSession&) = delete;

  // The client version Start requires.
  void SetRequiredVersion(int apiMajor, int apiMinor, int minimumBuild);

  // 1 when the client's session object exists and its Object API is recent
  // enough, else 0. attach: use a session object already running in this
  // process when there is one. comReady: the caller has initialised the
  // object model on this thread itself, so neither Start nor Release does.
  // owner: the owner of the version messages (0: the main window).
  int Start(platform::BOOL attach = platform::TRUE, platform::BOOL comReady = platform::FALSE,
            OwnerWindow owner = 0);

  // Logs in and opens the account; the current account, or null.
  CGWAccount* Login(const std::string& userId, const std::string& commandLine, const std::string& password,
                    int promptMode, platform::BOOL bringToFront);
  // Logs in beside the running client; 1 or 0. The last text is not used.
  int MultiLogin(const std::string& userId, const std::string& commandLine, const std::string& password,
                 int promptMode, platform::BOOL bringToFront, const std::string& unused = std::string());
  // Takes the account the client returned (one reference) and makes it the
  // logged-in and current account; 1 or 0.
  int OpenAccount(IUnknown* account, platform::BOOL bringToFront);
  // Opens another user's account by name and makes it the current account.
  int OpenProxyAccount(const std::string& name);
  // Passes a user id and its 64-character key to the client before the login.
  void SetCredentials(const std::string& userId, const std::string& key);
  // A word whose becoming non-zero ends the client's waits for another
  // program's write lock on the post office (the run's stop flag): the
  // write then fails as refused instead of waiting out the busy time. Null
  // for none. The word must stay readable until it is replaced or the
  // session released (Release gives the client null first). 1 or 0 (no
  // session, a client that watches no word, or a library of an earlier
  // release, which is not called: IsEarlierLibrary).
  int SetStopWord(const uint32_t* word);
  // (Re)creates the proxy history; 1 or 0.
  int LoadProxyHistory();
  // Releases the session object and the object model (once).
  void Release();
  // Gives a login up: its accounts go (IsLoggedIn() is false), then
  // Release. The next login starts the session again.
  void Logout();
  // The build inferred from the date of the client's grpware.exe, written to
  // the registry; 0 when none.
  int InferBuildNumber();

  // What the callers read.
  bool IsStarted() const { return m_pSession != nullptr; }
  bool IsLoggedIn() const { return m_pCurrentAccount != nullptr; }
  int GetLoggedInFlag() const { return m_bLoggedIn; }
  int GetApiMajor() const { return m_nApiMajor; }
  int GetApiMinor() const { return m_nApiMinor; }
  int GetBuildNumber() const { return m_nBuildNumber; }
  // The version of the client library's own entries (platform/gwapi.h,
  // GW_LIBRARY_VERSION: the session's position 9), as Start read it; 0 for
  // a library of an earlier release, which has none of them (and before
  // Start).
  int GetLibraryVersion() const { return m_nLibraryVersion; }
  // Whether the session's library is of an earlier release than this
  // program's (or not read yet: no Start): it lacks entries this program
  // would call, so SetStopWord and CGWMessage::Undelete call none of them
  // (they answer 0).
  bool IsEarlierLibrary() const;
  // What a person is told of such a library: where it is, its version and
  // this program's, and what to run.
  std::string EarlierLibraryText() const;
  const platform::COleDateTime& GetClientFileDate() const { return m_dtClientFile; }
  int IsMultiLogin() const { return m_bMultiLogin; }
  CGWAccount* GetCurrentAccount() const { return m_pCurrentAccount; }
  CGWAccount* GetLoggedInAccount() const { return m_pLoggedInAccount.get(); }
  CGWAccount* GetProxyAccount() const { return m_pProxyAccount.get(); }
  // The proxy history, created on first use (null when it cannot be read).
  CGWAddresses* GetProxyHistory();
  IGWSession* GetInterface() const { return m_pSession; }

 private:
  int readBuildNumber() const;
  void showVersionError(const std::string& text) const;

  int m_bLoggedIn = 0;
  int m_nApiMajor = 0;
  int m_nApiMinor = 0;
  int m_nRequiredMajor = 1;
  int m_nRequiredMinor = 2;
  int m_nBuildNumber = 0;
  int m_nRequiredBuild = 0;
  int m_nLibraryVersion = 0;
  std::string m_strLibraryPath;  // the library registered for the session's class
  platform::COleDateTime m_dtClientFile;  // null until a client file's date is read
  int m_bMultiLogin = 0;
  CGWAccount* m_pCurrentAccount = nullptr;  // one of the two below
  std::unique_ptr<CGWAccount> m_pLoggedInAccount;
  std::unique_ptr<CGWAccount> m_pProxyAccount;
  std::unique_ptr<CGWAddresses> m_pProxyHistory;
  IID m_iidSession;
  IUnknown* m_pClassObject = nullptr;
  IGWSession* m_pSession = nullptr;
  // Whether this session initialised the object model and still has to
  // uninitialise it: Release does so once, however often it is called.
  bool m_bComInitialized = false;
  OwnerWindow m_owner = 0;
  bool m_bStopWordGiven = false;
};
