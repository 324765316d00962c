/*
 * Wraps the search side of the groupware API: a store-wide message set searched by a filter
 * string, a list of locations to search, and a query object that is started, polled and read for
 * results. All three are bound with SetInterface, filled with Attach and dropped with Release.
 * Result interfaces are handed on to CGWMessageList or CGWLocations wrappers. CGWQuery owns its
 * CGWLocations and destroys it before releasing its own interface.
 */
#include "groupware/gw_query.h"

#include <new>

#include "groupware/gw_account.h"
#include "groupware/gw_contents_table.h"
#include "groupware/gw_folder.h"
#include "groupware/gw_messages.h"
#include "groupware/gw_session.h"
#include "platform/gwapi.h"
#include "wrapper_support.h"

using gwsupport::ShowWrapperError;
using gwsupport::VariantArg;
using platform::BOOL;

// ---- CGWAllMessages -----------------------------------------------------------

CGWAllMessages::CGWAllMessages() : m_iid(IID_GWAllMessages) {}

CGWAllMessages::~CGWAllMessages() { Release(); }

int CGWAllMessages::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  return gwsupport::BindInterface(m_pAll, m_iid, source, release);
}

int CGWAllMessages::Attach(CGWSession* session) {
  if (session == nullptr || m_pAll == nullptr) return 0;
  m_pSession = session;
  return 1;
}

// An empty filter or missing interface returns 0 before any call. The result goes to the list with
// release TRUE, and the list's count is copied into m_nCount after Attach.
int CGWAllMessages::Find(const std::string& filter, CGWMessageList* list) {
  if (filter.empty() || m_pAll == nullptr) return 0;
  IUnknown* result = nullptr;
  {
    VariantArg text = VariantArg::Text(filter);
    if (FAILED(m_pAll->Find(text, &result)) || result == nullptr) {
      if (result != nullptr) result->Release();
      return 0;
    }
  }
  // A null list is only noticed after the search, so the fresh result is released here rather than
  // kept.
  if (list == nullptr) {
    result->Release();
    return 0;
  }
  if (!list->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  list->Attach(m_pSession);
  m_nCount = list->GetCount();
  return 1;
}

int CGWAllMessages::GetContentsTable(CGWContentsTable* table) {
  return table != nullptr ? table->BindTo(m_pSession, m_pAll) : 0;
}

void CGWAllMessages::Release() {
  gwsupport::ReleaseInterface(m_pAll);
  m_pSession = nullptr;
  m_nCount = 0;
}

// ---- CGWLocations -------------------------------------------------------------

CGWLocations::~CGWLocations() { Release(); }

int CGWLocations::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  return gwsupport::BindInterface(m_pLocations, IID_GWLocations, source, release);
}

int CGWLocations::ReadCount() {
  int32_t count = 0;
  if (m_pLocations == nullptr || FAILED(m_pLocations->get_Count(&count))) return 0;
  m_nCount = count;
  return 1;
}

// Reports missing inputs through ShowWrapperError, then caches the count.
int CGWLocations::Attach(CGWSession* session) {
  if (session == nullptr) {
    ShowWrapperError("Error: Invalid application interface");
    return 0;
  }
  if (m_pLocations == nullptr) {
    ShowWrapperError("Error: Invalid Locations Interface");
    return 0;
  }
  m_pSession = session;
  ReadCount();
  return 1;
}

int CGWLocations::AddAccount(CGWAccount* account) {
  if (account == nullptr) {
    ShowWrapperError("Error: Invalid Account object");
    return 0;
  }
  if (m_pLocations == nullptr || !account->HasInterface()) return 0;
  // An account is passed as a VT_UNKNOWN object and a folder below as VT_DISPATCH; the count is
  // re-read after a successful add.
  VariantArg place = VariantArg::Object(account->GetInterface(), VT_UNKNOWN);
  if (FAILED(m_pLocations->Add(place))) return 0;
  ReadCount();
  return 1;
}

int CGWLocations::AddFolder(CGWFolder* folder) {
  if (folder == nullptr) {
    ShowWrapperError("Error: Invalid Folder object");
    return 0;
  }
  if (m_pLocations == nullptr || folder->GetSource() == nullptr) return 0;
  VariantArg place = VariantArg::Object(folder->GetSource(), VT_DISPATCH);
  if (FAILED(m_pLocations->Add(place))) return 0;
  ReadCount();
  return 1;
}

// Indexes are 1-based; zero or negative ones are reported and rejected before any call, and
// success re-reads the count.
int CGWLocations::Remove(int index) {
  if (index <= 0) {
    ShowWrapperError("Error: Invalid Index");
    return 0;
  }
  if (m_pLocations == nullptr || FAILED(m_pLocations->Remove(index))) return 0;
  ReadCount();
  return 1;
}

// With a count of 3, index 1 is removed three times and each round must lower the cached count; a
// remove that fails or leaves the count unchanged returns 0 at once. An empty list returns 1
// without any call.
int CGWLocations::RemoveAll() {
  // Each round must shrink the list; the initial count bounds the rounds.
  for (int rounds = m_nCount; m_nCount > 0 && rounds > 0; --rounds) {
    const int before = m_nCount;
    if (!Remove(1) || m_nCount >= before) return 0;
  }
  return m_nCount <= 0 ? 1 : 0;
}

void CGWLocations::Release() {
  gwsupport::ReleaseInterface(m_pLocations);
  m_pSession = nullptr;
  m_nCount = 0;
}

// ---- CGWQuery -----------------------------------------------------------------

CGWQuery::~CGWQuery() { Release(); }

int CGWQuery::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  return gwsupport::BindInterface(m_pQuery, IID_GWQuery, source, release);
}

int CGWQuery::Attach(CGWSession* session) {
  if (session == nullptr || m_pQuery == nullptr) return 0;
  m_pSession = session;
  BSTR text = nullptr;
  m_pQuery->get_Expression(&text);
  gwsupport::TakeText(text, m_strExpression);
  ReadCompleted();
  return 1;
}

int CGWQuery::SetExpression(const std::string& expression) {
  if (m_pQuery == nullptr) return 0;
  gwsupport::BstrArg text(expression);
  if (FAILED(m_pQuery->put_Expression(text))) return 0;
  m_strExpression = expression;
  return 1;
}

// The locations wrapper is created on first use and kept. When it already holds an interface, the
// reference just fetched is released and only the count is refreshed. Otherwise the wrapper takes
// the reference with release TRUE and is attached.
int CGWQuery::GetLocations() {
  if (m_pQuery == nullptr) return 0;
  if (m_pLocations == nullptr) {
    // nothrow new yields null on allocation failure, which is reported as 0.
    m_pLocations.reset(new (std::nothrow) CGWLocations());
    if (m_pLocations == nullptr) return 0;
  }
  IUnknown* result = nullptr;
  if (FAILED(m_pQuery->get_Locations(&result)) || result == nullptr) {
    if (result != nullptr) result->Release();
    return 0;
  }
  if (m_pLocations->HasInterface()) {
    result->Release();
    m_pLocations->ReadCount();
    return 1;
  }
  if (!m_pLocations->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  return m_pLocations->Attach(m_pSession);
}

// Start and Poll return 1 only when the interface exists and the call succeeds; neither updates
// the completed flag, which ReadCompleted refreshes.
int CGWQuery::Start() { return m_pQuery != nullptr && SUCCEEDED(m_pQuery->Start()) ? 1 : 0; }

int CGWQuery::Poll() { return m_pQuery != nullptr && SUCCEEDED(m_pQuery->Poll()) ? 1 : 0; }

// get_Completed's result is ignored, so a failed read yields FlagOf of VARIANT_FALSE; the cached
// flag is also the return value.
int CGWQuery::ReadCompleted() {
  if (m_pQuery == nullptr) return 0;
  VARIANT_BOOL completed = VARIANT_FALSE;
  m_pQuery->get_Completed(&completed);
  m_bCompleted = gwsupport::FlagOf(completed);
  return m_bCompleted;
}

// The list is attached and its count read only after the new results are bound.
int CGWQuery::GetResults(CGWMessageList* list) {
  if (list == nullptr || m_pQuery == nullptr) return 0;
  IUnknown* result = nullptr;
  if (FAILED(m_pQuery->get_Results(&result)) || result == nullptr) {
    if (result != nullptr) result->Release();
    return 0;
  }
  // A list read earlier gives way to the current results.
  list->Release();
  if (!list->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  list->Attach(m_pSession);
  list->ReadCount();
  return 1;
}

// The locations wrapper is destroyed before the query interface is released, and the expression
// and completed flag are cleared with it.
void CGWQuery::Release() {
  m_pLocations.reset();
  gwsupport::ReleaseInterface(m_pQuery);
  m_pSession = nullptr;
  m_bCompleted = 0;
  m_strExpression.clear();
}
