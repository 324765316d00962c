/*
 * Wraps one text object of the client. SetInterface binds its base interface and, for a session
 * whose API major is above 2, also the second text interface, recording in m_iid which one was
 * found. Load caches the object's text, SetText writes through and updates the cache, and Release
 * drops both interfaces and the cache.
 */
#include "groupware/gw_text.h"

#include "groupware/gw_session.h"
#include "platform/gwapi.h"
#include "wrapper_support.h"

using platform::BOOL;

CGWText::CGWText() : m_iid(IID_GWText) {}

CGWText::~CGWText() { Release(); }

int CGWText::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  // The release flag is applied once, after the last query.
  if (m_pText == nullptr && !gwsupport::QueryTo(source, IID_GWText, m_pText, platform::FALSE)) {
    if (release && source != nullptr) source->Release();
    return 0;
  }
  // When no session was ever given, major is 0 and the second interface is never asked for.
  const int major = m_pSession != nullptr ? m_pSession->GetApiMajor() : 0;
  int result = 1;
  if (m_pText2 == nullptr && major > 2) {
    if (gwsupport::QueryTo(source, IID_GWText2, m_pText2, platform::FALSE)) m_iid = IID_GWText2;
    else result = 0;
  }
  if (release && source != nullptr) source->Release();
  return result;
}

int CGWText::Load(CGWSession* session) {
  if (session == nullptr || m_pText == nullptr) return 0;
  m_pSession = session;
  BSTR text = nullptr;
  m_pText->get_Text(&text);
  // Only one trailing CRLF goes: "Hello\r\n" caches "Hello", and "A\r\n\r\n" caches "A\r\n". A
  // null text leaves the cache as it was, and Load still returns 1.
  if (gwsupport::TakeText(text, m_strText) && m_strText.size() >= 2 &&
      m_strText.compare(m_strText.size() - 2, 2, "\r\n") == 0) {
    m_strText.resize(m_strText.size() - 2);
  }
  return 1;
}

int CGWText::SetText(const std::string& text) {
  if (m_pText == nullptr) return 0;
  gwsupport::BstrArg value(text);
  if (FAILED(m_pText->put_Text(value))) return 0;
  m_strText = text;
  return 1;
}

void CGWText::Release() {
  const ULONG remaining = gwsupport::ReleaseInterface(m_pText);
  if (remaining > 0) gwsupport::ReleaseInterface(m_pText2);
  m_pText2 = nullptr;
  m_iid = IID_GWText;
  m_pSession = nullptr;
  m_strText.clear();
}
