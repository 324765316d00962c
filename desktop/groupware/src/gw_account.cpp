/*
 * Wraps the client's account object and hands out what hangs from it: the root folder, the owner's
 * address, the special folders, the folder collection, address books, trash, all-messages filter
 * and queries. SetInterface must come first: it picks a primary interface id by client build (read
 * once from the registry into the shared g_GroupwareAccountBuild) and a secondary one by Object
 * API version. Attach needs the primary interface, replaces the shared build with the session's
 * and reads the account's texts and connection details. Special folders are cached in slots that
 * kSpecialKinds reaches by the client's folder type number, and a filled slot is never fetched
 * again.
 */
#include "groupware/gw_account.h"

#include <new>

#include "deskfoundation/registry_helpers.h"
#include "groupware/gw_address.h"
#include "groupware/gw_address_book.h"
#include "groupware/gw_folder.h"
#include "groupware/gw_message.h"
#include "groupware/gw_query.h"
#include "groupware/gw_session.h"
#include "groupware/gw_trash.h"
#include "platform/gwapi.h"
#include "wrapper_support.h"

using gwsupport::ShowWrapperError;
using platform::BOOL;

// Shared by every account wrapper; 0 means not read yet. SetInterface fills it from the registry
// once, and Attach overwrites it with the session's build, which SetExtendedOption then tests.
int g_GroupwareAccountBuild = 0;

namespace {

// The primary account interface by build; null keeps the id already held.
const IID* PrimaryAccountId(int build) {
  // Worked cases: 0 (unread or unparsable) and 2016 give C6, 2500 gives C8, 2017 to 2514 otherwise
  // give C7, 2515 gives its own id, 2516 to 3006 give null, and 3007 or later give the 3007 id.
  if (build < 2017) return &IID_GWAccountC6;
  if (build == 2500) return &IID_GWAccountC8;
  if (build <= 2514) return &IID_GWAccountC7;
  if (build == 2515) return &IID_GWAccount2515;
  if (build < 3007) return nullptr;
  return &IID_GWAccount3007;
}

// The secondary account interface by Object API version; null below API 2.
const IID* SecondaryAccountId(int major, int minor) {
  // Worked cases: API 2.x or 3.x gives C6, 4.0 gives C8, any other 4.x gives the 2515 id, and 5 or
  // later gives the API 5 id. Without a session the major is 0, so no secondary is asked for.
  if (major <= 1) return nullptr;
  if (major <= 3) return &IID_GWAccountC6;
  if (major == 4) return minor == 0 ? &IID_GWAccountC8 : &IID_GWAccount2515;
  return &IID_GWAccountApi5;
}

// Parses plain decimal digits only: "2515" gives 2515, while an empty text or one with any other
// character gives 0. The check before each multiply keeps the value at or below 999999999, so a
// tenth digit gives 0 instead of overflowing.
int ReadRegistryBuild() {
  const std::string text =
      RegReadString(GW_CLIENT_KEY, GW_BUILD_VALUE, platform::FALSE, platform::HKEY_LOCAL_MACHINE);
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || value > 99999999) return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

// Starts on the C7 id, which stays when PrimaryAccountId returns null.
CGWAccount::CGWAccount() : m_iid(IID_GWAccountC7) {}

// The child wrappers go before the account interfaces they were taken from.
CGWAccount::~CGWAccount() {
  m_pRootFolder.reset();
  m_pOwnerAddress.reset();
  m_pFolders.reset();
  m_pAddressBooks.reset();
  m_pAllMessages.reset();
  m_pTrash.reset();
  for (auto& folder : m_pSpecialFolders) folder.reset();
  const ULONG remaining = gwsupport::ReleaseInterface(m_pAccount);
  // The secondary interface is released only when releasing the primary reports references still
  // held.
  if (remaining > 0) gwsupport::ReleaseInterface(m_pAccount2);
  gwsupport::ReleaseIfAlive(m_pSource);
  m_pSession = nullptr;
}

int CGWAccount::SetInterface(CGWSession* session, IUnknown* source) {
  // A null session keeps the one already remembered.
  if (session != nullptr) m_pSession = session;
  if (g_GroupwareAccountBuild == 0) g_GroupwareAccountBuild = ReadRegistryBuild();
  if (const IID* primary = PrimaryAccountId(g_GroupwareAccountBuild)) m_iid = *primary;

  // The primary interface is asked for only once. Later calls go straight on to the secondary.
  if (m_pAccount == nullptr) {
    if (!gwsupport::QueryTo(source, m_iid, m_pAccount, platform::FALSE)) return 0;
    if (m_pSource != source) gwsupport::ReleaseIfAlive(m_pSource);
    m_pSource = source;
  }
  if (m_pAccount2 != nullptr) return 1;
  const int major = m_pSession != nullptr ? m_pSession->GetApiMajor() : 0;
  const int minor = m_pSession != nullptr ? m_pSession->GetApiMinor() : 0;
  const IID* secondary = SecondaryAccountId(major, minor);
  // Below API 2 there is no secondary interface, and that still counts as success.
  if (secondary == nullptr) return 1;
  // A failed secondary query returns 0 but leaves the primary in place.
  if (!gwsupport::QueryTo(source, *secondary, m_pAccount2, platform::FALSE)) return 0;
  m_iid = *secondary;
  // The new source is kept; an earlier one (another interface of the same
  // account) goes. The same pointer is kept once, not released.
  if (m_pSource != source) {
    gwsupport::ReleaseIfAlive(m_pSource);
    m_pSource = source;
  }
  return 1;
}

// SetInterface must have bound the primary interface first, or this shows an error and returns 0.
int CGWAccount::Attach(CGWSession* session) {
  if (session == nullptr) {
    ShowWrapperError("Error: Invalid application interface");
    return 0;
  }
  if (m_pAccount == nullptr) {
    ShowWrapperError("Error: Invalid Account interface");
    return 0;
  }
  m_pSession = session;
  g_GroupwareAccountBuild = session->GetBuildNumber();
  SetExtendedOption(1);
  // Once a root folder exists, a repeated Attach stops here, so the texts and numbers read below
  // keep their first values.
  if (m_pRootFolder != nullptr) return 1;

  m_pRootFolder.reset(new (std::nothrow) CGWFolder());
  if (m_pRootFolder == nullptr) {
    ShowWrapperError("Error: Unable to create new RootFolder object");
    return 0;
  }
  IUnknown* root = nullptr;
  if (SUCCEEDED(m_pAccount->get_RootFolder(&root)) && root != nullptr) {
    if (!m_pRootFolder->SetInterface(m_pSession, root, platform::FALSE)) {
      // The folder may have kept root as its source. It is released here only when it did not.
      if (m_pRootFolder->GetSource() != root) root->Release();
      return 0;
    }
    m_pRootFolder->Load(m_pSession);
  } else if (root != nullptr) {
    root->Release();
  }

  if (m_pOwnerAddress == nullptr) {
    m_pOwnerAddress.reset(new (std::nothrow) CGWAddress());
    if (m_pOwnerAddress == nullptr) {
      ShowWrapperError("Error: Unable to create new address");
      return 0;
    }
  }
  IUnknown* owner = nullptr;
  if (SUCCEEDED(m_pAccount->get_Owner(&owner)) && owner != nullptr) {
    if (!m_pOwnerAddress->SetInterface(m_pSession, owner, platform::TRUE)) return 0;
    m_pOwnerAddress->Attach(m_pSession);
  } else if (owner != nullptr) {
    owner->Release();
  }

  // Each getter starts from a null pointer, so TakeText never sees a text already taken.
  BSTR text = nullptr;
  m_pAccount->get_AccountTextA(&text);
  gwsupport::TakeText(text, m_strAccountTextA);
  text = nullptr;
  m_pAccount->get_AccountTextB(&text);
  gwsupport::TakeText(text, m_strAccountTextB);
  // Starts from the cached value, so a failed read leaves the account number (and below, the port)
  // unchanged.
  int32_t number = m_nAccountNumber;
  if (SUCCEEDED(m_pAccount->get_AccountNumber(&number))) m_nAccountNumber = number;

  // What the console and the control panel show of the account.
  VARIANT_BOOL proxied = VARIANT_FALSE;
  m_pAccount->get_Proxied(&proxied);
  m_bProxied = gwsupport::FlagOf(proxied);
  text = nullptr;
  m_pAccount->get_PostOfficePath(&text);
  gwsupport::TakeText(text, m_strPostOfficePath);
  text = nullptr;
  m_pAccount->get_TcpIpAddress(&text);
  gwsupport::TakeText(text, m_strTcpIpAddress);
  uint32_t port = m_nTcpIpPort;
  if (SUCCEEDED(m_pAccount->get_TcpIpPort(&port))) m_nTcpIpPort = port;
  return 1;
}

int CGWAccount::SetExtendedOption(int flag) {
  // Builds up to 2514 need no option and answer 1. Later builds need the secondary interface. The
  // client's own result is not checked.
  if (g_GroupwareAccountBuild <= 2514) return 1;
  if (m_pAccount2 == nullptr) return 0;
  m_pAccount2->put_ExtendedOption(gwsupport::VariantFlag(flag));
  return 1;
}

// The folder is built in a local holder, so any failure leaves the slot empty and a later call
// tries again.
int CGWAccount::getSpecialFolder(Slot slot, bool secondary, HRESULT (IGWAccount::*getter)(IUnknown**)) {
  if (m_pSpecialFolders[slot] != nullptr) return 1;
  IGWAccount* account = secondary ? m_pAccount2 : m_pAccount;
  if (account == nullptr) return 0;
  std::unique_ptr<CGWFolder> folder(new (std::nothrow) CGWFolder());
  if (folder == nullptr) return 0;
  IUnknown* source = nullptr;
  if (FAILED((account->*getter)(&source)) || source == nullptr) {
    if (source != nullptr) source->Release();
    return 0;
  }
  if (!folder->SetInterface(m_pSession, source, platform::FALSE)) {
    if (folder->GetSource() != source) source->Release();
    return 0;
  }
  if (!folder->Load(m_pSession)) return 0;
  m_pSpecialFolders[slot] = std::move(folder);
  return 1;
}

int CGWAccount::GetMailboxFolder() { return getSpecialFolder(kMailbox, false, &IGWAccount::get_MailboxFolder); }
int CGWAccount::GetCabinetFolder() { return getSpecialFolder(kCabinet, false, &IGWAccount::get_CabinetFolder); }
int CGWAccount::GetCalendarFolder() { return getSpecialFolder(kCalendar, false, &IGWAccount::get_CalendarFolder); }
int CGWAccount::GetWorkInProgressFolder() {
  return getSpecialFolder(kWorkInProgress, false, &IGWAccount::get_WorkInProgressFolder);
}
int CGWAccount::GetFolderType8() {
  if (m_pAccount2 == nullptr) return 0;
  return getSpecialFolder(kType8, true, &IGWAccount::get_FolderType8);
}
int CGWAccount::GetFolderType13() {
  // Type 13 also needs a client build of at least 2500. For example, build 2017 answers 0 even
  // with a secondary interface.
  if (m_pAccount2 == nullptr || m_pSession == nullptr || m_pSession->GetBuildNumber() < 2500) return 0;
  return getSpecialFolder(kType13, true, &IGWAccount::get_FolderType13);
}

// The sent items are not reached through a getter. They are found by the name "Sent Items" in the
// folder collection and then marked as type 12.
int CGWAccount::GetSentItemsFolder() {
  if (m_pSpecialFolders[kSentItems] != nullptr) return 1;
  if (m_pAccount2 == nullptr) return 0;
  if (m_pFolders == nullptr) GetFolders();
  // The pointer is tested here, not GetFolders' result, because GetFolders answers 0 whenever the
  // collection already exists.
  if (m_pFolders == nullptr) return 0;
  std::unique_ptr<CGWFolder> folder(new (std::nothrow) CGWFolder());
  if (folder == nullptr || !m_pFolders->FindByName("Sent Items", folder.get())) return 0;
  folder->SetType(12);
  m_pSpecialFolders[kSentItems] = std::move(folder);
  return 1;
}

// Maps the client's folder type numbers to slots and getters, in the order GetSpecialFolders
// fetches them. For example, type 12 gives kSentItems through GetSentItemsFolder. A type not
// listed, such as 2, gives 0 or null.
const CGWAccount::SpecialKind CGWAccount::kSpecialKinds[kSlotCount] = {
    {6, kCalendar, &CGWAccount::GetCalendarFolder},
    {5, kCabinet, &CGWAccount::GetCabinetFolder},
    {1, kMailbox, &CGWAccount::GetMailboxFolder},
    {7, kWorkInProgress, &CGWAccount::GetWorkInProgressFolder},
    {8, kType8, &CGWAccount::GetFolderType8},
    {13, kType13, &CGWAccount::GetFolderType13},
    {12, kSentItems, &CGWAccount::GetSentItemsFolder},
};

const CGWAccount::SpecialKind* CGWAccount::SpecialKindOf(int type) {
  for (const SpecialKind& kind : kSpecialKinds) {
    if (kind.type == type) return &kind;
  }
  return nullptr;
}

int CGWAccount::GetSpecialFolder(int type) {
  const SpecialKind* kind = SpecialKindOf(type);
  return kind != nullptr ? (this->*kind->get)() : 0;
}

void CGWAccount::GetSpecialFolders() {
  // Results are ignored: each folder that cannot be fetched leaves its slot empty.
  for (const SpecialKind& kind : kSpecialKinds) (this->*kind.get)();
}

// Reads only the cache and never fetches. Call GetSpecialFolder first.
CGWFolder* CGWAccount::GetFolderOfType(int type) const {
  const SpecialKind* kind = SpecialKindOf(type);
  return kind != nullptr ? m_pSpecialFolders[kind->slot].get() : nullptr;
}

int CGWAccount::GetFolders() {
  // The wrapper is made before the account is asked, so after the first call m_pFolders is
  // non-null whatever happened, and every later call answers 0 at once.
  if (m_pFolders != nullptr) return 0;
  m_pFolders.reset(new (std::nothrow) CGWFolders());
  if (m_pFolders == nullptr || m_pAccount == nullptr) return 0;
  IUnknown* result = nullptr;
  if (FAILED(m_pAccount->get_Folders(&result)) || result == nullptr) {
    if (result != nullptr) result->Release();
    return 0;
  }
  if (!m_pFolders->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  return m_pFolders->Attach(m_pSession);
}

int CGWAccount::GetAddressBooks() {
  if (m_pAccount == nullptr) return 0;
  // The wrapper is reused, but the collection is asked for again on every call. Any failure drops
  // the wrapper, so a null pointer means there are no address books.
  if (m_pAddressBooks == nullptr) {
    m_pAddressBooks.reset(new (std::nothrow) CGWAddressBooks());
    if (m_pAddressBooks == nullptr) return 0;
  }
  IUnknown* result = nullptr;
  if (FAILED(m_pAccount->get_AddressBooks(&result)) || result == nullptr) {
    if (result != nullptr) result->Release();
    m_pAddressBooks.reset();
    return 0;
  }
  if (!m_pAddressBooks->SetInterface(m_pSession, result, platform::TRUE) ||
      !m_pAddressBooks->Attach(m_pSession)) {
    m_pAddressBooks.reset();
    return 0;
  }
  return 1;
}

void CGWAccount::ReleaseAddressBooks() { m_pAddressBooks.reset(); }

int CGWAccount::GetTrash() {
  if (m_pAccount == nullptr) return 0;
  if (m_pTrash == nullptr) {
    m_pTrash.reset(new (std::nothrow) CGWTrash());
    if (m_pTrash == nullptr) return 0;
  } else {
    // An existing trash is refreshed. If it already holds its interface, the account is not asked
    // again.
    m_pTrash->Refresh();
  }
  if (m_pTrash->HasInterface()) return 1;
  IUnknown* result = nullptr;
  if (FAILED(m_pAccount->get_Trash(&result)) || result == nullptr) {
    if (result != nullptr) result->Release();
    return 0;
  }
  if (!m_pTrash->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  return m_pTrash->Attach(m_pSession);
}

int CGWAccount::Refresh() {
  // The trash is refreshed even when there is no account interface.
  if (m_pTrash != nullptr) m_pTrash->Refresh();
  if (m_pAccount == nullptr) return 0;
  return SUCCEEDED(m_pAccount->Refresh()) ? 1 : 0;
}

int CGWAccount::BeginUpdate() {
  if (m_pAccount == nullptr) return 0;
  return SUCCEEDED(m_pAccount->BeginUpdate()) ? 1 : 0;
}

int CGWAccount::CommitUpdate() {
  if (m_pAccount == nullptr) return 0;
  return SUCCEEDED(m_pAccount->CommitUpdate()) ? 1 : 0;
}

int CGWAccount::GetMessageById(const std::string& id, CGWMessage* message) {
  if (message == nullptr || m_pAccount == nullptr || id.empty()) return 0;
  // The message's earlier source is let go before the lookup, so even a failed lookup leaves the
  // wrapper unbound.
  message->releaseSource();
  IUnknown* item = nullptr;
  {
    // The key text lives only for the lookup, inside this block.
    gwsupport::BstrArg key(id);
    if (FAILED(m_pAccount->GetMessage(key, &item)) || item == nullptr) {
      if (item != nullptr) item->Release();
      return 0;
    }
  }
  message->takeSource(item);
  return message->SetInterface(m_pSession, item, platform::FALSE);
}

int CGWAccount::CreateAllMessages() {
  // Any earlier wrapper is always replaced. With no account interface, or when the getter fails,
  // this still answers 1 with an unbound wrapper (HasInterface is false). Only an allocation
  // failure or a failed SetInterface gives 0, and Attach's result is not checked.
  m_pAllMessages.reset(new (std::nothrow) CGWAllMessages());
  if (m_pAllMessages == nullptr) {
    ShowWrapperError("Error: Unable to create new AllMessages object");
    return 0;
  }
  if (m_pAccount == nullptr) return 1;
  IUnknown* result = nullptr;
  if (FAILED(m_pAccount->get_AllMessages(&result)) || result == nullptr) {
    if (result != nullptr) result->Release();
    return 1;
  }
  if (!m_pAllMessages->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  m_pAllMessages->Attach(m_pSession);
  return 1;
}

int CGWAccount::CreateQuery(CGWQuery* query) {
  if (m_pAccount == nullptr || query == nullptr) return 0;
  IUnknown* result = nullptr;
  if (FAILED(m_pAccount->CreateQuery(&result)) || result == nullptr) {
    if (result != nullptr) result->Release();
    return 0;
  }
  if (!query->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  // The caller's query wrapper is bound here, and the answer is Attach's result.
  return query->Attach(m_pSession);
}
