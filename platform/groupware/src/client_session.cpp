// The session, the token commands, the account and the library's entry points.

#include <cstring>

#include "client_objects.h"
#include "platform/messages.h"
#include "platform/protect.h"
#include "platform/path.h"
#include "platform/text.h"

namespace platform::gw::client {

// The count DllCanUnloadNow reads: LockServer moves it up and down, and the library reports it may
// be unloaded only while it is zero.
std::atomic<long> g_liveObjects{0};

// A null from the conversion counts as success only for empty text, so an empty string may come
// back as a null BSTR; a null for any other text is reported as E_OUTOFMEMORY.
HRESULT GiveText(const std::string& text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = BstrFromUtf8(text);
  return *out != nullptr || text.empty() ? S_OK : E_OUTOFMEMORY;
}

// Empty and null variants read as the empty string and succeed; any type other than a BSTR fails,
// so a number is never taken as text.
bool TextOf(const VARIANT& value, std::string& text) {
  if (value.vt == VT_EMPTY || value.vt == VT_NULL) {
    text.clear();
    return true;
  }
  if (value.vt != VT_BSTR) return false;
  text = Utf8FromBstr(value.bstrVal);
  return true;
}

// Only 16-bit signed, 32-bit signed and 32-bit unsigned integers are accepted, widened to 64 bits
// so an unsigned value above 2^31 keeps its value; any other type, empty included, fails.
bool NumberOf(const VARIANT& value, int64_t& number) {
  switch (value.vt) {
    case VT_I2:
      number = value.iVal;
      return true;
    case VT_I4:
      number = value.lVal;
      return true;
    case VT_UI4:
      number = value.ulVal;
      return true;
    default:
      return false;
  }
}

// With no post office open there is nothing to tell, and openPostOffice calls this again once it
// opens one; a null word removes the condition, so waits are no longer abandoned.
void Context::WatchStopWord() {
  if (!po) return;
  if (stopWord == nullptr) {
    po->AbandonWaitsWhen(nullptr);
    return;
  }
  // The word lies in memory another thread or process writes.
  po->AbandonWaitsWhen([word = stopWord] { return std::atomic_ref<uint32_t>(*const_cast<uint32_t*>(word)).load() != 0; });
}

namespace {

// A secret checked against its stored hash as the client's own process
// checks it: the hash is memory-hard (a large part of a second, seconds on a
// busy machine), and a window's thread that logs in goes on answering
// meanwhile, as a call from a window's thread into another process lets its
// windows answer (the console froze between Sync and Stop).
bool CheckAnswering(const std::string& secret, const std::string& hash) {
  // Off a window's thread the check runs directly; on one it runs inside RunWhileAnswering and
  // hands its result out through the captured flag.
  if (!IsGuiThread()) return VerifyPassword(secret, hash);
  bool matches = false;
  RunWhileAnswering([&] { matches = VerifyPassword(secret, hash); });
  return matches;
}

// ---- session

class Session final : public Object<IGWSession> {
 public:
  // The context is shared with every account this session makes: it holds the profile read at
  // creation and, after the first login, the open post office.
  explicit Session(Ctx ctx) : m_ctx(std::move(ctx)) {}

  HRESULT get_ApiMajorVersion(int32_t* major) override {
    if (major == nullptr) return E_POINTER;
    *major = m_ctx->profile.apiMajor;
    return S_OK;
  }
  HRESULT get_ApiMinorVersion(int32_t* minor) override {
    if (minor == nullptr) return E_POINTER;
    *minor = m_ctx->profile.apiMinor;
    return S_OK;
  }
#if KV_GW_LIBRARY_ENTRIES >= 1
  HRESULT get_LibraryVersion(int32_t* version) override {
    if (version == nullptr) return E_POINTER;
    *version = GW_LIBRARY_VERSION;
    return S_OK;
  }
#endif
  // The trailing VARIANT is ignored; the user id must be text or empty, and an empty one takes the
  // running-client path in login.
  HRESULT Login(VARIANT userId, VARIANT commandLine, VARIANT password, VARIANT promptMode, VARIANT,
                IUnknown** account) override {
    std::string user;
    if (!TextOf(userId, user)) return E_INVALIDARG;
    return login(user, commandLine, password, promptMode, account);
  }
  // A proxy account needs a login first (m_user set). Naming the logged-in user gives an ordinary
  // account with no proxy check or record; any other owner must have granted a proxy to that user,
  // and the open is recorded before the proxied account is made, so a failed record gives no
  // account.
  HRESULT OpenProxyAccount(VARIANT name, IUnknown** account) override {
    if (account == nullptr) return E_POINTER;
    *account = nullptr;
    std::string text;
    if (!TextOf(name, text) || text.empty()) return E_INVALIDARG;
    if (m_user == 0) return E_UNEXPECTED;
    User owner;
    if (!m_ctx->po->FindUser(text, owner)) return E_INVALIDARG;
    if (owner.id == m_user) return Give(MakeAccount(m_ctx, owner.id, false), account);
    if (!m_ctx->po->HasProxy(owner.id, m_user)) return E_ACCESSDENIED;
    if (!m_ctx->po->RecordProxyOpen(m_user, owner.id)) return E_FAIL;
    return Give(MakeAccount(m_ctx, owner.id, true), account);
  }
  HRESULT get_ProxyHistory(IUnknown** addresses) override {
    if (addresses == nullptr) return E_POINTER;
    *addresses = nullptr;
    if (m_user == 0) return E_UNEXPECTED;
    std::vector<IUnknown*> items;
    // Each user in the history becomes an address of object type 1, in the order ProxyHistory
    // returns them.
    for (const User& u : m_ctx->po->ProxyHistory(m_user)) items.push_back(MakeAddress(u.displayName, u.email, 1));
    return Give(MakeAddressList(std::move(items)), addresses);
  }
  HRESULT MultiLogin(BSTR userId, VARIANT commandLine, VARIANT password, VARIANT promptMode, VARIANT,
                     IUnknown** account) override {
    // As Login, but the user id arrives as a BSTR, so it cannot be rejected for its type.
    return login(Utf8FromBstr(userId), commandLine, password, promptMode, account);
  }
  // Kept for later logins: the key is tried only when a login gives no password and its user id
  // equals m_credentialUser ignoring case.
  HRESULT SetCredentials(BSTR userId, BSTR key) override {
    m_credentialUser = Utf8FromBstr(userId);
    m_credentialKey = Utf8FromBstr(key);
    return S_OK;
  }
#if KV_GW_LIBRARY_ENTRIES >= 1
  // The pointer is stored in the shared context; if no post office is open yet, WatchStopWord does
  // nothing now and openPostOffice applies it later.
  HRESULT SetStopWord(const uint32_t* word) override {
    m_ctx->stopWord = word;
    m_ctx->WatchStopWord();
    return S_OK;
  }
#endif

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWSession; }

 private:
  HRESULT login(const std::string& user, const VARIANT& commandLine, const VARIANT& password,
                const VARIANT& promptMode, IUnknown** account) {
    if (account == nullptr) return E_POINTER;
    *account = nullptr;
    std::string secret;
    std::string switches;
    int64_t prompt = 0;
    // A password or command line of the wrong variant type rejects the call; promptMode may be
    // empty, leaving prompt at 0, but otherwise must be one of the integer types NumberOf takes.
    if (!TextOf(password, secret) || !TextOf(commandLine, switches)) return E_INVALIDARG;
    if (promptMode.vt != VT_EMPTY && !NumberOf(promptMode, prompt)) return E_INVALIDARG;
    // The post office is opened on the first login and reused by every later one on this session.
    if (!openPostOffice()) return E_FAIL;
    User found;
    if (user.empty()) {
      // Only the user of the running client can be attached to without a
      // password, and only when the caller lets the client decide (mode 1).
      std::string running;
      if (prompt != 1 || !ReadRunningUser(running) || !m_ctx->po->FindUser(running, found)) return E_ACCESSDENIED;
    } else {
      // An unknown user, a wrong password and missing credentials all give the same
      // E_ACCESSDENIED.
      if (!m_ctx->po->FindUser(user, found)) return E_ACCESSDENIED;
      bool allowed = false;
      // A given password takes precedence: stored credentials are consulted only when the password
      // is empty.
      if (!secret.empty()) {
        allowed = m_ctx->po->CheckPassword(found.id, secret, &CheckAnswering);
      } else if (!m_credentialKey.empty() && EqualsNoCase(m_credentialUser, user)) {
        allowed = m_ctx->po->CheckKey(found.id, m_credentialKey, &CheckAnswering);
      }
      if (!allowed) return E_ACCESSDENIED;
    }
    // Each successful login replaces m_user, which gates OpenProxyAccount and get_ProxyHistory.
    m_user = found.id;
    return Give(MakeAccount(m_ctx, found.id, false), account);
  }

  bool openPostOffice() {
    // Once open, the post office is kept; a failed open leaves po null, so the next login tries
    // again.
    if (m_ctx->po) return true;
    std::string host;
    // An empty post-office path, or one that does not convert to a host path, fails before any
    // open is tried.
    if (m_ctx->profile.postOffice.empty() || !ToHostPath(m_ctx->profile.postOffice, host)) return false;
    std::string error;
    m_ctx->po = PostOffice::Open(host, error);
    m_ctx->poHostPath = host;
    // Applies a stop word set before the post office existed.
    m_ctx->WatchStopWord();
    return m_ctx->po != nullptr;
  }

  Ctx m_ctx;
  int64_t m_user = 0;
  std::string m_credentialUser;
  std::string m_credentialKey;
};

// ---- token commands

class TokenCommands final : public Object<IGWTokenCommands> {
 public:
  explicit TokenCommands(ClientProfile profile) : m_profile(std::move(profile)) {}

  HRESULT Execute(BSTR command, BSTR* result, int16_t* status) override {
    // Past the pointer check every path answers through GiveText, and status turns to TOKEN_OK
    // only for a known command.
    if (result == nullptr || status == nullptr) return E_POINTER;
    *result = nullptr;
    *status = TOKEN_FAILED;
    std::string running;
    if (!ReadRunningUser(running)) return GiveText("", result);  // the commands need the running client
    // Spaces and tabs are trimmed at both ends and names compared ignoring case, so "
    // envversionname()\t" answers as EnvVersionName().
    std::string text = Utf8FromBstr(command);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(0, 1);
    const std::pair<const char*, const std::string*> answers[] = {
        {"EnvVersionDate()", &m_profile.versionDate},
        {"EnvVersionName()", &m_profile.versionName},
        {"EnvPrefPostOfficePath()", &m_profile.postOffice},
    };
    for (const auto& [name, answer] : answers) {
      if (EqualsNoCase(text, name)) {
        *status = TOKEN_OK;
        return GiveText(*answer, result);
      }
    }
    // An unknown command is echoed, cut to its first 64 characters, with status left failed; the
    // call itself still returns S_OK unless the text cannot be made.
    return GiveText("Unknown token command: " + text.substr(0, 64), result);
  }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWTokenCommands; }

 private:
  ClientProfile m_profile;
};

// ---- account

class Account final : public Object<IGWAccount> {
 public:
  Account(Ctx ctx, int64_t user, bool proxied) : m_ctx(std::move(ctx)), m_user(user), m_proxied(proxied) {}

  int64_t user() const { return m_user; }

  HRESULT get_AddressBooks(IUnknown** books) override { return Give(MakeAddressBooks(m_ctx, m_user), books); }
  HRESULT get_Folders(IUnknown** folders) override {
    // Folders are refused once the user no longer exists in the post office.
    if (!exists()) return E_FAIL;
    return Give(MakeFolders(m_ctx, m_user, 0), folders);
  }
  HRESULT get_AllMessages(IUnknown** all) override { return Give(MakeAllMessages(m_ctx, m_user), all); }
  HRESULT get_CabinetFolder(IUnknown** folder) override { return special(FOLDER_CABINET, folder); }
  HRESULT get_CalendarFolder(IUnknown** folder) override { return special(FOLDER_CALENDAR, folder); }
  HRESULT get_Proxied(VARIANT_BOOL* proxied) override {
    if (proxied == nullptr) return E_POINTER;
    *proxied = m_proxied ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_PostOfficePath(BSTR* path) override { return GiveText(m_ctx->profile.postOffice, path); }
  HRESULT get_TcpIpAddress(BSTR* address) override { return GiveText(m_ctx->po->TcpIpAddress(), address); }
  HRESULT get_TcpIpPort(uint32_t* port) override {
    if (port == nullptr) return E_POINTER;
    *port = m_ctx->po->TcpIpPort();
    return S_OK;
  }
  HRESULT get_MailboxFolder(IUnknown** folder) override { return special(FOLDER_MAILBOX, folder); }
  HRESULT get_Owner(IUnknown** address) override {
    User u;
    if (!m_ctx->po->GetUser(m_user, u)) return E_FAIL;
    return Give(MakeAddress(u.displayName, u.email, OBJECT_PERSON), address);
  }
  HRESULT get_AccountTextA(BSTR* text) override {
    User u;
    if (!m_ctx->po->GetUser(m_user, u)) return E_FAIL;
    return GiveText(u.displayName, text);
  }
  HRESULT get_RootFolder(IUnknown** folder) override { return special(FOLDER_ROOT, folder); }
  HRESULT get_AccountTextB(BSTR* text) override {
    User u;
    if (!m_ctx->po->GetUser(m_user, u)) return E_FAIL;
    // The user id and the post office's name joined by a dot: user id alice in post office north
    // gives "alice.north".
    return GiveText(u.userId + "." + m_ctx->po->Name(), text);
  }
  HRESULT get_AccountNumber(int32_t* number) override {
    if (number == nullptr) return E_POINTER;
    *number = static_cast<int32_t>(m_user);
    return S_OK;
  }
  HRESULT get_Trash(IUnknown** trash) override { return Give(MakeTrash(m_ctx, m_user), trash); }
  HRESULT get_WorkInProgressFolder(IUnknown** folder) override { return special(FOLDER_WORK_IN_PROGRESS, folder); }
  HRESULT CreateQuery(IUnknown** query) override { return Give(MakeQuery(m_ctx, m_user), query); }
  HRESULT GetMessage(BSTR id, IUnknown** message) override {
    if (message == nullptr) return E_POINTER;
    *message = nullptr;
    IUnknown* const found = FindMessage(m_ctx, m_user, Utf8FromBstr(id));
    // A null from FindMessage, whatever its cause, is reported as E_INVALIDARG.
    if (found == nullptr) return E_INVALIDARG;
    return Give(found, message);
  }
  // Refresh only re-checks that the user still exists.
  HRESULT Refresh() override { return exists() ? S_OK : E_FAIL; }
  HRESULT BeginUpdate() override { return m_ctx->po->BeginWriteBatch() ? S_OK : E_UNEXPECTED; }
  // The commit's result passes through Stored, which also takes the context, and only its answer
  // decides success.
  HRESULT CommitUpdate() override { return Stored(m_ctx, m_ctx->po->CommitWriteBatch()) ? S_OK : E_FAIL; }
  HRESULT get_FolderType8(IUnknown** folder) override { return special(FOLDER_TYPE_8, folder); }
  HRESULT get_FolderType13(IUnknown** folder) override { return special(FOLDER_TYPE_13, folder); }
  HRESULT put_ExtendedOption(VARIANT_BOOL value) override {
    m_extendedOption = value != 0;
    return S_OK;
  }

 protected:
  // The interfaces answered depend on the client profile: for example build 2510 with API 4.0
  // answers C6, C7 and C8 but not 2515, which needs build 2515, API 4.1 or later, or API 5.
  bool answers(const IID& iid) const override {
    const ClientProfile& p = m_ctx->profile;
    if (iid == IID_GWAccountC6 || iid == IID_GWAccountC7) return true;
    if (iid == IID_GWAccountC8) return p.build >= 2500 || p.apiMajor >= 4;
    if (iid == IID_GWAccount2515) return p.build >= 2515 || (p.apiMajor == 4 && p.apiMinor >= 1) || p.apiMajor >= 5;
    if (iid == IID_GWAccount3007) return p.build >= 3007;
    if (iid == IID_GWAccountApi5) return p.apiMajor >= 5;
    return false;
  }

 private:
  bool exists() {
    User u;
    return m_ctx->po->GetUser(m_user, u);
  }
  // Special folders are looked up by type for this account's user; a missing one fails with E_FAIL
  // and leaves the output null.
  HRESULT special(int32_t type, IUnknown** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    Folder f;
    if (!m_ctx->po->FindSpecialFolder(m_user, type, f)) return E_FAIL;
    return Give(MakeFolder(m_ctx, f.id), out);
  }

  Ctx m_ctx;
  int64_t m_user;
  bool m_proxied;
  bool m_extendedOption = false;
};

// ---- class factory

class Factory final : public Object<IClassFactory> {
 public:
  explicit Factory(const CLSID& clsid) : m_clsid(clsid) {}
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // Any class id other than the session's makes token commands; DllGetClassObject builds
    // factories for only these two.
    IUnknown* object = m_clsid == CLSID_GWSession ? MakeSession() : MakeTokenCommands();
    if (object == nullptr) return E_FAIL;  // the client is not installed on this machine
    // The caller receives only the reference the query hands out; the creation reference is
    // released whether or not the interface was answered.
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  HRESULT LockServer(int lock) override {
    lock != 0 ? ++g_liveObjects : --g_liveObjects;
    return S_OK;
  }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_IClassFactory; }

 private:
  CLSID m_clsid;
};

}  // namespace

IUnknown* MakeSession() {
  // Each session gets a fresh context, and a profile that cannot be read gives null, which the
  // factory reports as E_FAIL.
  auto ctx = std::make_shared<Context>();
  if (!ReadClientProfile(ctx->profile)) return nullptr;
  return new Session(ctx);
}

IUnknown* MakeTokenCommands() {
  ClientProfile profile;
  // The profile is read once here; the token commands answer from that copy for their whole life.
  if (!ReadClientProfile(profile)) return nullptr;
  return new TokenCommands(profile);
}

IUnknown* MakeAccount(const Ctx& ctx, int64_t userId, bool proxied) { return new Account(ctx, userId, proxied); }

// Only Account objects made here are recognised, by dynamic type; anything else, null included,
// returns false and leaves userId untouched.
bool AccountOf(IUnknown* object, int64_t& userId) {
  auto* account = dynamic_cast<Account*>(object);
  if (account == nullptr) return false;
  userId = account->user();
  return true;
}

}  // namespace platform::gw::client

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid,
                                                                             void** out) {
  using platform::gw::client::Factory;
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Only the session and token-command classes are served; any other class id is refused before a
  // factory is made.
  if (!(clsid == CLSID_GWSession) && !(clsid == CLSID_GWTokenCommands)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new Factory(clsid);
  const HRESULT hr = factory->QueryInterface(iid, out);
  factory->Release();
  return hr;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  // S_FALSE while any count remains.
  return platform::gw::client::g_liveObjects.load() == 0 ? S_OK : S_FALSE;
}
