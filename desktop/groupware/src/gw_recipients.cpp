/*
 * Wraps a recipient collection and its single recipients. CGWRecipients is bound and attached like
 * the other collections and caches its count. Add creates a recipient from an address with a fixed
 * address type, and AddEx creates one from a name. Both return it in a freshly allocated
 * CGWRecipient held by the caller's unique_ptr. GetItem rebinds a caller-owned wrapper to an
 * existing entry. CGWRecipient caches the display name, two numbers, address and address type.
 */
#include "groupware/gw_recipients.h"

#include <new>

#include "groupware/gw_session.h"
#include "platform/gwapi.h"
#include "wrapper_support.h"

using gwsupport::BstrArg;
using gwsupport::VariantArg;
using platform::BOOL;

namespace {
// Sent as the address type by Add and written to recipients built by AddEx.
const char* const kAddressType = "NGW";
}  // namespace

// ---- CGWRecipient -------------------------------------------------------------

CGWRecipient::~CGWRecipient() { Release(); }

int CGWRecipient::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  return gwsupport::BindInterface(m_pRecipient, IID_GWRecipient, source, release);
}

// Each get here ignores its result; the numbers are preset from the cache, so a failed read keeps
// them. Address and address type are not read here; ReadAddress and the setters fill them.
int CGWRecipient::Attach(CGWSession* session) {
  if (session == nullptr || m_pRecipient == nullptr) return 0;
  m_pSession = session;
  BSTR name = nullptr;
  m_pRecipient->get_DisplayName(&name);
  gwsupport::TakeText(name, m_strDisplayName);
  int32_t number = m_nNumber14;
  m_pRecipient->get_Number14(&number);
  m_nNumber14 = number;
  int32_t kind = m_nKind;
  m_pRecipient->get_Kind(&kind);
  m_nKind = kind;
  return 1;
}

int CGWRecipient::ReadAddress() {
  if (m_pRecipient == nullptr) return 0;
  BSTR address = nullptr;
  // A null address counts as failure and leaves the cached address unchanged.
  if (FAILED(m_pRecipient->get_Address(&address)) || address == nullptr) return 0;
  gwsupport::TakeText(address, m_strAddress);
  return 1;
}

int CGWRecipient::SetAddress(const std::string& address) {
  if (m_pRecipient == nullptr) return 0;
  BstrArg value(address);
  if (FAILED(m_pRecipient->put_Address(value))) return 0;
  m_strAddress = address;
  return 1;
}

int CGWRecipient::SetAddressType(const std::string& addressType) {
  if (m_pRecipient == nullptr) return 0;
  BstrArg value(addressType);
  if (FAILED(m_pRecipient->put_AddressType(value))) return 0;
  m_strAddressType = addressType;
  return 1;
}

// Clears the texts but leaves the cached numbers as they were.
void CGWRecipient::Release() {
  gwsupport::ReleaseInterface(m_pRecipient);
  m_pSession = nullptr;
  m_strDisplayName.clear();
  m_strAddress.clear();
  m_strAddressType.clear();
}

// ---- CGWRecipients ------------------------------------------------------------

CGWRecipients::~CGWRecipients() { Release(); }

int CGWRecipients::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  return gwsupport::BindInterface(m_pRecipients, IID_GWRecipients, source, release);
}

int CGWRecipients::readCount() {
  int32_t count = 0;
  if (m_pRecipients == nullptr || FAILED(m_pRecipients->get_Count(&count))) return 0;
  m_nCount = count;
  return 1;
}

int CGWRecipients::Attach(CGWSession* session) {
  if (session == nullptr || m_pRecipients == nullptr) return 0;
  m_pSession = session;
  readCount();
  return 1;
}

// After the input checks, holder is emptied before the add. The new wrapper takes the result with
// release TRUE. The address and address type are then stored only in its cache, since Attach does
// not read them.
int CGWRecipients::Add(const std::string& address, int kind, std::unique_ptr<CGWRecipient>& holder) {
  if (m_pRecipients == nullptr || address.empty()) return 0;
  holder.reset();
  IUnknown* result = nullptr;
  {
    VariantArg to = VariantArg::Text(address);
    VariantArg type = VariantArg::Text(kAddressType);
    VariantArg recipientKind = VariantArg::Long(kind);
    if (FAILED(m_pRecipients->Add(to, type, recipientKind, &result)) || result == nullptr) {
      if (result != nullptr) result->Release();
      return 0;
    }
  }
  holder.reset(new (std::nothrow) CGWRecipient());
  // On allocation failure the fetched reference is released rather than kept.
  if (holder == nullptr) {
    result->Release();
    return 0;
  }
  if (!holder->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  holder->Attach(m_pSession);
  holder->m_strAddress = address;
  holder->m_strAddressType = kAddressType;
  readCount();
  return 1;
}

// Adds by name rather than address, then writes the address type through SetAddressType before
// Attach, so the type reaches the item as well as the cache.
int CGWRecipients::AddEx(const std::string& text, int kind, std::unique_ptr<CGWRecipient>& holder) {
  if (m_pRecipients == nullptr || text.empty()) return 0;
  holder.reset();
  IUnknown* result = nullptr;
  {
    BstrArg name(text);
    VariantArg recipientKind = VariantArg::Long(kind);
    if (FAILED(m_pRecipients->AddByName(name, recipientKind, &result)) || result == nullptr) {
      if (result != nullptr) result->Release();
      return 0;
    }
  }
  holder.reset(new (std::nothrow) CGWRecipient());
  if (holder == nullptr) {
    result->Release();
    return 0;
  }
  if (!holder->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  holder->SetAddressType(kAddressType);
  holder->Attach(m_pSession);
  readCount();
  return 1;
}

// Indexes are 1-based and bounded by the cached count; the caller's wrapper is rebound to the item
// and Attach's result is returned.
int CGWRecipients::GetItem(int index, CGWRecipient* recipient) {
  if (recipient == nullptr || index <= 0 || index > m_nCount || m_pRecipients == nullptr) return 0;
  IUnknown* result = nullptr;
  if (FAILED(m_pRecipients->Item(index, &result)) || result == nullptr) {
    if (result != nullptr) result->Release();
    return 0;
  }
  if (!recipient->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  return recipient->Attach(m_pSession);
}

void CGWRecipients::Release() {
  gwsupport::ReleaseInterface(m_pRecipients);
  m_pSession = nullptr;
  m_nCount = 0;
}
