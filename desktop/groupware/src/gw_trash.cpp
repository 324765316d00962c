/*
 * Three wrappers over the client's trash. CGWTrash holds the trash interface and builds a
 * CGWTrashEntries from its entry collection, which in turn binds a CGWTrashEntry by id through
 * FindItem. Each SetInterface goes through BindInterface, so a wrapper that is already bound keeps
 * its interface. The session pointer is passed down from trash to collection to entry, and the
 * entry does not keep it.
 */
#include "groupware/gw_trash.h"

#include <new>

#include "groupware/gw_session.h"
#include "platform/gwapi.h"
#include "wrapper_support.h"

using gwsupport::VariantArg;
using platform::BOOL;

// ---- CGWTrashEntry ------------------------------------------------------------

CGWTrashEntry::~CGWTrashEntry() { Release(); }

int CGWTrashEntry::SetInterface(CGWSession* /*session*/, IUnknown* source, BOOL release) {
  return gwsupport::BindInterface(m_pEntry, IID_GWTrashEntry, source, release);
}

void CGWTrashEntry::Release() { gwsupport::ReleaseInterface(m_pEntry); }

// ---- CGWTrashEntries ----------------------------------------------------------

CGWTrashEntries::~CGWTrashEntries() { Release(); }

int CGWTrashEntries::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  return gwsupport::BindInterface(m_pEntries, IID_GWTrashEntries, source, release);
}

int CGWTrashEntries::Attach(CGWSession* session) {
  if (session == nullptr || m_pEntries == nullptr) return 0;
  m_pSession = session;
  int32_t count = 0;
  // A failed count is taken as 0 rather than left unset.
  if (FAILED(m_pEntries->get_Count(&count))) count = 0;
  m_nCount = count;
  return 1;
}

int CGWTrashEntries::FindItem(const std::string& id, CGWTrashEntry* entry) {
  // Returns 0 for a null entry, an unbound collection, an empty id or a failed lookup, and then
  // leaves the entry unchanged.
  if (entry == nullptr || m_pEntries == nullptr || id.empty()) return 0;
  IUnknown* result = nullptr;
  {
    VariantArg key = VariantArg::Text(id);
    if (FAILED(m_pEntries->Find(key, &result)) || result == nullptr) {
      if (result != nullptr) result->Release();
      return 0;
    }
  }
  // The reference the lookup returned goes exactly once, whether or not the
  // entry wrapper took the interface.
  entry->Release();
  return entry->SetInterface(m_pSession, result, platform::TRUE);
}

void CGWTrashEntries::Release() {
  gwsupport::ReleaseInterface(m_pEntries);
  m_pSession = nullptr;
  m_nCount = 0;
}

// ---- CGWTrash -----------------------------------------------------------------

CGWTrash::~CGWTrash() { Release(); }

int CGWTrash::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  return gwsupport::BindInterface(m_pTrash, IID_GWTrash, source, release);
}

int CGWTrash::Attach(CGWSession* session) {
  if (session == nullptr || m_pTrash == nullptr) return 0;
  m_pSession = session;
  return 1;
}

int CGWTrash::Refresh() {
  if (m_pTrash == nullptr) return 0;
  m_pTrash->Refresh();
  return 1;
}

int CGWTrash::GetEntries() {
  if (m_pTrash == nullptr) return 0;
  // The collection wrapper is made once and kept until Release.
  if (m_pEntries == nullptr) {
    m_pEntries.reset(new (std::nothrow) CGWTrashEntries());
    if (m_pEntries == nullptr) return 0;
  }
  IUnknown* result = nullptr;
  if (FAILED(m_pTrash->get_Entries(&result)) || result == nullptr) {
    if (result != nullptr) result->Release();
    return 0;
  }
  if (!m_pEntries->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  return m_pEntries->Attach(m_pSession);
}

void CGWTrash::Release() {
  // The collection wrapper goes before the trash interface it was obtained from.
  m_pEntries.reset();
  gwsupport::ReleaseInterface(m_pTrash);
  m_pSession = nullptr;
}
