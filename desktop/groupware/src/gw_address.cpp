/*
 * Wraps the client's address interfaces. CGWAddress holds one address and caches its display name
 * and e-mail address. CGWAddresses holds a collection and hands out its members by 1-based
 * position. Each wrapper takes its interface through SetInterface and needs Attach with a non-null
 * session before it works. GetItem runs both steps on the caller's CGWAddress. Release drops the
 * interfaces and the session, and each destructor calls it.
 */
#include "groupware/gw_address.h"

#include "groupware/gw_session.h"
#include "platform/gwapi.h"
#include "wrapper_support.h"

using gwsupport::ShowWrapperError;
using gwsupport::VariantArg;
using platform::BOOL;

// ---- CGWAddress ---------------------------------------------------------------

CGWAddress::~CGWAddress() { CGWAddress::Release(); }

IGWAddress* CGWAddress::addressInterface() const { return m_pAddress; }

// An object that already holds an address keeps it: the new source is only released, when release
// is set, and 1 is returned. Otherwise release goes on to QueryTo. When it is false, the source is
// kept in m_pSource so that Release frees it later.
int CGWAddress::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  if (m_pAddress != nullptr) {
    if (release && source != nullptr) source->Release();
    return 1;
  }
  if (!gwsupport::QueryTo(source, IID_GWAddress, m_pAddress, release)) return 0;
  if (!release) m_pSource = source;
  return 1;
}

int CGWAddress::readDisplayName() {
  IGWAddress* address = addressInterface();
  if (address == nullptr) return 0;
  BSTR text = nullptr;
  // The HRESULT is not checked, so the return value is whatever TakeText reports for the text it
  // gets.
  address->get_DisplayName(&text);
  return gwsupport::TakeText(text, m_strDisplayName) ? 1 : 0;
}

int CGWAddress::Attach(CGWSession* session) {
  if (session == nullptr) {
    ShowWrapperError("Error: Invalid application interface");
    return 0;
  }
  if (addressInterface() == nullptr) {
    ShowWrapperError("Error: Invalid Address Interface");
    return 0;
  }
  m_pSession = session;
  // Both reads' results are ignored, so Attach succeeds even if either string stays unread.
  readDisplayName();
  ReadEmailAddress();
  return 1;
}

int CGWAddress::ReadEmailAddress() {
  IGWAddress* address = addressInterface();
  if (address == nullptr) return 0;
  BSTR text = nullptr;
  address->get_EmailAddress(&text);
  return gwsupport::TakeText(text, m_strEmailAddress) ? 1 : 0;
}

int CGWAddress::ReadNumber() {
  IGWAddress* address = addressInterface();
  if (address == nullptr) return 0;
  // Seeded with the cached value, so a call that writes nothing leaves it unchanged; 1 is returned
  // either way.
  int32_t type = m_nObjectType;
  address->get_ObjectType(&type);
  m_nObjectType = type;
  return 1;
}

void CGWAddress::Release() {
  gwsupport::ReleaseInterface(m_pAddress);
  gwsupport::ReleaseInterface(m_pSource);
  m_pSession = nullptr;
  m_strDisplayName.clear();
  m_strEmailAddress.clear();
}

// ---- CGWAddresses -------------------------------------------------------------

CGWAddresses::~CGWAddresses() { Release(); }

int CGWAddresses::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  return gwsupport::BindInterface(m_pAddresses, IID_GWAddresses, source, release);
}

int CGWAddresses::Attach(CGWSession* session) {
  if (session == nullptr) {
    ShowWrapperError("Error: Invalid application interface");
    return 0;
  }
  if (m_pAddresses == nullptr) {
    ShowWrapperError("Error: Invalid Addresses Interface");
    return 0;
  }
  m_pSession = session;
  int32_t count = 0;
  if (FAILED(m_pAddresses->get_Count(&count))) count = 0;
  m_nCount = count;
  return 1;
}

int CGWAddresses::GetItem(int index, CGWAddress* address) {
  if (address == nullptr) {
    ShowWrapperError("Error: Invalid Address object");
    return 0;
  }
  if (m_pAddresses == nullptr) {
    ShowWrapperError("Error: Invalid Addresses interface");
    return 0;
  }
  // Positions are 1-based against the count read by Attach. With m_nCount 3, index 0 and index 4
  // return 0, and 1 to 3 are looked up.
  if (index <= 0 || index > m_nCount || m_nCount <= 0) return 0;
  IUnknown* result = nullptr;
  {
    VariantArg key = VariantArg::Long(index);
    if (FAILED(m_pAddresses->Item(key, &result)) || result == nullptr) {
      if (result != nullptr) result->Release();
      return 0;
    }
  }
  if (!address->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  return address->Attach(m_pSession);
}

void CGWAddresses::Release() {
  gwsupport::ReleaseInterface(m_pAddresses);
  m_pSession = nullptr;
  m_nCount = 0;
}
