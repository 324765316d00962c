/*
 * Wraps two message collections: CGWMessages, a store that adds items and finds them by id, and
 * CGWMessageList, an indexed result list. Each is bound with SetInterface, then Attach records the
 * session and caches the item count, which the lookups use as a bound. Lookups and adds fetch an
 * IUnknown from the collection and hand it to a CGWMessage wrapper after clearing that wrapper's
 * previous source. Release drops the interface and resets session and count.
 */
#include "groupware/gw_messages.h"

#include "groupware/gw_contents_table.h"
#include "groupware/gw_message.h"
#include "groupware/gw_session.h"
#include "platform/gwapi.h"
#include "wrapper_support.h"

using gwsupport::VariantArg;
using platform::BOOL;

namespace {

// The messages interface of the client's API; null below API 2.
const IID* MessagesIdFor(int apiMajor) {
  // Maps the client's API major version to an interface id: 2 or 3 gives E2, 4 gives F1, and 5 or
  // above gives Api5.
  if (apiMajor < 2) return nullptr;
  if (apiMajor <= 3) return &IID_GWMessagesE2;
  if (apiMajor == 4) return &IID_GWMessagesF1;
  return &IID_GWMessagesApi5;
}

}  // namespace

// ---- CGWMessages --------------------------------------------------------------

CGWMessages::CGWMessages() : m_iid(IID_GWMessagesF1) {}

CGWMessages::~CGWMessages() { Release(); }

// Binding happens once. With an interface already held, or an API below 2, it returns 1 without
// binding and releases source if asked. Otherwise m_iid takes the version's id before the query,
// so it names the interface actually held.
int CGWMessages::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  if (m_pMessages != nullptr) {
    if (release && source != nullptr) source->Release();
    return 1;
  }
  // Without a session the version counts as 0, which leaves the wrapper unbound.
  const IID* iid = MessagesIdFor(m_pSession != nullptr ? m_pSession->GetApiMajor() : 0);
  if (iid == nullptr) {
    if (release && source != nullptr) source->Release();
    return 1;
  }
  m_iid = *iid;
  return gwsupport::QueryTo(source, m_iid, m_pMessages, release) ? 1 : 0;
}

int CGWMessages::Attach(CGWSession* session) {
  if (session == nullptr || m_pMessages == nullptr) return 0;
  m_pSession = session;
  // Preset from the cache; get_Count's result is ignored, so a failed read keeps the old count.
  int32_t count = m_nCount;
  m_pMessages->get_Count(&count);
  m_nCount = count;
  return 1;
}

int CGWMessages::Add(CGWMessage* message, const std::string& className, int boxType, const std::string& key,
                     bool asHeld) {
  if (message == nullptr || m_pMessages == nullptr) return 0;
  // The message's own class name wins; the argument is used only when the message has none.
  const std::string& sendClass = message->GetClassName().empty() ? className : message->GetClassName();
  // The box defaults to 4. A className without GW_CLASS_MAIL keeps boxType 3 or 4, and asHeld
  // keeps any boxType from 1 to 4. A mail class with boxType 3 therefore sends 4 unless asHeld is
  // set. The test uses the className argument, not sendClass.
  int sendBox = 4;
  if (className.find(GW_CLASS_MAIL) == std::string::npos && (boxType == 3 || boxType == 4)) sendBox = boxType;
  if (asHeld && boxType >= 1 && boxType <= 4) sendBox = boxType;

  // The message drops its previous source before the new item is fetched.
  message->releaseSource();
  IUnknown* item = nullptr;
  {
    VariantArg classArg = VariantArg::Text(sendClass);
    VariantArg boxArg = VariantArg::Long(sendBox);
    VariantArg keyArg = key.empty() ? VariantArg::Null() : VariantArg::Text(key);
    // The arguments live in this block, so they are destroyed before the item is handed to the
    // message.
    const HRESULT hr = m_pMessages->Add(classArg, boxArg, keyArg, &item);
    if (FAILED(hr) || item == nullptr) {
      if (item != nullptr) item->Release();
      return 0;
    }
  }
  message->takeSource(item);
  // FALSE keeps SetInterface from releasing item, which has already been given to takeSource.
  if (!message->SetInterface(m_pSession, item, platform::FALSE)) return 0;
  message->SetSession(m_pSession);
  // The count is refreshed so the cache includes the new item.
  int32_t count = m_nCount;
  m_pMessages->get_Count(&count);
  m_nCount = count;
  return 1;
}

int CGWMessages::GetItemById(const std::string& id, CGWMessage* message, BOOL load) {
  // m_nCount must be positive, so Attach or an Add must have run first; an empty id is rejected
  // before any call.
  if (message == nullptr || id.empty() || m_pMessages == nullptr || m_nCount <= 0) return 0;
  message->releaseSource();
  IUnknown* item = nullptr;
  {
    VariantArg key = VariantArg::Text(id);
    if (FAILED(m_pMessages->ItemById(key, &item)) || item == nullptr) {
      if (item != nullptr) item->Release();
      return 0;
    }
  }
  message->takeSource(item);
  if (!message->SetInterface(m_pSession, item, platform::FALSE)) return 0;
  // With load set, the message loads itself with both flags TRUE; a Load failure does not change
  // the result.
  if (load) message->Load(m_pSession, platform::TRUE, platform::TRUE);
  return 1;
}

void CGWMessages::Release() {
  gwsupport::ReleaseInterface(m_pMessages);
  m_pSession = nullptr;
  m_nCount = 0;
}

// ---- CGWMessageList -----------------------------------------------------------

CGWMessageList::~CGWMessageList() { Release(); }

int CGWMessageList::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  return gwsupport::BindInterface(m_pList, IID_GWMessageList, source, release);
}

// Returns 0 and keeps the old count when there is no list or the read fails.
int CGWMessageList::ReadCount() {
  int32_t count = 0;
  if (m_pList == nullptr || FAILED(m_pList->get_Count(&count))) return 0;
  m_nCount = count;
  return 1;
}

int CGWMessageList::Attach(CGWSession* session) {
  if (session == nullptr || m_pList == nullptr) return 0;
  m_pSession = session;
  ReadCount();
  return 1;
}

// Indexes are 1-based and must not exceed the cached count, so Attach or ReadCount must run first.
// The item goes to takeListed, and load calls Load with its first flag FALSE, unlike the id
// lookup.
int CGWMessageList::GetItem(int index, CGWMessage* message, BOOL load) {
  if (message == nullptr || index < 1 || index > m_nCount || m_pList == nullptr || m_nCount <= 0) return 0;
  message->releaseSource();
  IUnknown* item = nullptr;
  {
    VariantArg key = VariantArg::Long(index);
    if (FAILED(m_pList->Item(key, &item)) || item == nullptr) {
      if (item != nullptr) item->Release();
      return 0;
    }
  }
  if (!message->takeListed(m_pSession, item)) return 0;
  if (load) message->Load(m_pSession, platform::FALSE, platform::TRUE);
  return 1;
}

// Passes the session and raw list interface to the table; a null table returns 0.
int CGWMessageList::GetContentsTable(CGWContentsTable* table) {
  return table != nullptr ? table->BindTo(m_pSession, m_pList) : 0;
}

void CGWMessageList::Release() {
  gwsupport::ReleaseInterface(m_pList);
  m_pSession = nullptr;
  m_nCount = 0;
}
