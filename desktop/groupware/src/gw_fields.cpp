/*
 * Wraps the groupware client's field-definition and field collections, and their single items, in
 * four wrapper classes that share one binding pattern. SetInterface queries a source interface
 * into the wrapper's pointer and passes the release choice on to BindInterface. Attach then
 * records the session and caches the name, type or count read from the bound interface. The
 * collections hand out items by filling a wrapper the caller supplies: a lookup or Add returns an
 * IUnknown, which is bound with release TRUE and then attached. Release drops the interface and
 * clears the cached state, and each destructor calls it.
 */
#include "groupware/gw_fields.h"

#include "groupware/gw_session.h"
#include "platform/gwapi.h"
#include "wrapper_support.h"

using gwsupport::BstrArg;
using gwsupport::ShowWrapperError;
using gwsupport::VariantArg;
using platform::BOOL;


// ---- CGWFieldDefinition -------------------------------------------------------

CGWFieldDefinition::CGWFieldDefinition() : m_iid(IID_GWFieldDefinition) {}

CGWFieldDefinition::~CGWFieldDefinition() { Release(); }

// A null session leaves any earlier session in place, so rebinding can omit it.
int CGWFieldDefinition::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  return gwsupport::BindInterface(m_pDefinition, m_iid, source, release);
}

// SetInterface must have bound an interface first; both failure paths show an error and return 0
// without touching any cached state.
int CGWFieldDefinition::Attach(CGWSession* session) {
  if (session == nullptr) {
    ShowWrapperError("Error: Invalid application interface");
    return 0;
  }
  if (m_pDefinition == nullptr) {
    ShowWrapperError("Error: Invalid FieldDefinition Interface");
    return 0;
  }
  m_pSession = session;
  BSTR name = nullptr;
  // get_Name's result is not checked; TakeText receives whatever BSTR came back, which may be
  // null.
  m_pDefinition->get_Name(&name);
  gwsupport::TakeText(name, m_strName);
  // The type starts as the cached value, so a failed get_Type leaves m_nType as it was.
  int32_t type = m_nType;
  if (SUCCEEDED(m_pDefinition->get_Type(&type))) m_nType = type;
  return 1;
}

// m_nType is not reset here, so a rebound definition keeps its old type until Attach reads a new
// one.
void CGWFieldDefinition::Release() {
  gwsupport::ReleaseInterface(m_pDefinition);
  m_pSession = nullptr;
  m_strName.clear();
}

// ---- CGWFieldDefinitions ------------------------------------------------------

CGWFieldDefinitions::~CGWFieldDefinitions() { Release(); }

int CGWFieldDefinitions::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  return gwsupport::BindInterface(m_pDefinitions, IID_GWFieldDefinitions, source, release);
}

int CGWFieldDefinitions::Attach(CGWSession* session) {
  if (session == nullptr) {
    ShowWrapperError("Error: Invalid application interface");
    return 0;
  }
  if (m_pDefinitions == nullptr) {
    ShowWrapperError("Error: Invalid FieldDefinitions Interface");
    return 0;
  }
  m_pSession = session;
  int32_t count = 0;
  // A failing count call reads as an empty collection rather than an error, and Attach still
  // returns 1.
  if (FAILED(m_pDefinitions->get_Count(&count))) count = 0;
  m_nCount = count;
  return 1;
}

// The result goes in with release TRUE, so the definition wrapper takes over the collection's
// reference; 0 comes back if either binding or Attach fails.
int CGWFieldDefinitions::bind(IUnknown* result, CGWFieldDefinition* definition) {
  // A definition wrapper is filled afresh for every lookup.
  definition->Release();
  if (!definition->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  return definition->Attach(m_pSession);
}

int CGWFieldDefinitions::Add(const std::string& name, int type, CGWFieldDefinition* definition) {
  if (definition == nullptr) {
    ShowWrapperError("Error: Invalid FieldDefinition object");
    return 0;
  }
  if (name.empty()) {
    ShowWrapperError("Error: Invalid FieldDefinition name");
    return 0;
  }
  // A definition already present under this name and type is bound into definition and reported as
  // success, with no Add call and no count refresh, so no duplicate is created.
  if (FindByName(definition, name, type)) return 1;
  if (m_pDefinitions == nullptr) return 0;
  IUnknown* result = nullptr;
  {
    BstrArg text(name);
    // On failure any interface that did come back is released; the BSTR argument goes out of scope
    // before bind runs.
    if (FAILED(m_pDefinitions->Add(text, type, &result)) || result == nullptr) {
      if (result != nullptr) result->Release();
      return 0;
    }
  }
  const int bound = bind(result, definition);
  // The count starts from the cached one, so a failed get_Count keeps the previous m_nCount.
  int32_t count = m_nCount;
  if (SUCCEEDED(m_pDefinitions->get_Count(&count))) m_nCount = count;
  return bound;
}

int CGWFieldDefinitions::FindByName(CGWFieldDefinition* definition, const std::string& name, int type) {
  if (definition == nullptr || m_pDefinitions == nullptr || name.empty()) return 0;
  IUnknown* result = nullptr;
  {
    VariantArg key = VariantArg::Text(name);
    VariantArg kind = VariantArg::Long(type);
    if (FAILED(m_pDefinitions->Item(key, kind, &result)) || result == nullptr) {
      if (result != nullptr) result->Release();
      return 0;
    }
  }
  return bind(result, definition);
}

int CGWFieldDefinitions::GetItem(CGWFieldDefinition* definition, int index, int type) {
  // Only index 0 is refused here; a negative or past-the-end index is passed on to Item unchanged.
  if (definition == nullptr || m_pDefinitions == nullptr || index == 0) return 0;
  IUnknown* result = nullptr;
  {
    VariantArg key = VariantArg::Long(index);
    VariantArg kind = VariantArg::Long(type);
    if (FAILED(m_pDefinitions->Item(key, kind, &result)) || result == nullptr) {
      if (result != nullptr) result->Release();
      return 0;
    }
  }
  return bind(result, definition);
}

void CGWFieldDefinitions::Release() {
  gwsupport::ReleaseInterface(m_pDefinitions);
  m_pSession = nullptr;
  m_nCount = 0;
}

// ---- CGWField -----------------------------------------------------------------

CGWField::CGWField() : m_iid(IID_GWField) {}

CGWField::~CGWField() { Release(); }

int CGWField::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  return gwsupport::BindInterface(m_pField, m_iid, source, release);
}

int CGWField::Attach(CGWSession* session) {
  if (session == nullptr) {
    ShowWrapperError("Error: Invalid application interface");
    return 0;
  }
  if (m_pField == nullptr) {
    ShowWrapperError("Error: Invalid Field Interface");
    return 0;
  }
  m_pSession = session;
  BSTR name = nullptr;
  m_pField->get_Name(&name);
  gwsupport::TakeText(name, m_strName);
  return 1;
}

// Returns 1 whenever a field is bound, even when get_Value fails; VariantClear frees whatever
// string came back.
int CGWField::ReadText() {
  if (m_pField == nullptr) return 0;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = nullptr;
  const HRESULT hr = m_pField->get_Value(&value);
  if (SUCCEEDED(hr) && value.vt == VT_BSTR) {
    m_strText = platform::Utf8FromBstr(value.bstrVal);
  } else {
    // A field without a value (or a value of another type) reads as empty.
    m_strText.clear();
  }
  VariantClear(&value);
  return 1;
}

// There are three paths. Non-empty text is written and then cached. Empty text with clear 0 only
// empties the cache and leaves the field alone. Empty text with clear set calls ClearValue, and if
// that fails a single space is written instead. For example, SetText("", 1) with ClearValue
// failing leaves the field and m_strText both holding " ".
int CGWField::SetText(const std::string& text, int clear) {
  if (m_pField == nullptr) return 0;
  if (!text.empty()) {
    VariantArg value = VariantArg::Text(text);
    if (FAILED(m_pField->put_Value(value))) return 0;
    m_strText = text;
    return 1;
  }
  if (!clear) {
    m_strText = text;
    return 1;
  }
  if (SUCCEEDED(m_pField->ClearValue())) {
    m_strText.clear();
    return 1;
  }
  VariantArg blank = VariantArg::Text(" ");
  if (FAILED(m_pField->put_Value(blank))) return 0;
  m_strText.assign(1, ' ');  // a fill, not a copy: GCC 12 takes the copy of " " for an overlap
  return 1;
}

void CGWField::Release() {
  gwsupport::ReleaseInterface(m_pField);
  m_pSession = nullptr;
  m_strName.clear();
  m_strText.clear();
}

// ---- CGWFields ----------------------------------------------------------------

CGWFields::~CGWFields() { Release(); }

int CGWFields::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  return gwsupport::BindInterface(m_pFields, IID_GWFields, source, release);
}

int CGWFields::Attach(CGWSession* session) {
  if (session == nullptr) {
    ShowWrapperError("Error: Invalid application interface");
    return 0;
  }
  if (m_pFields == nullptr) {
    ShowWrapperError("Error: Invalid Fields Interface");
    return 0;
  }
  m_pSession = session;
  int32_t count = 0;
  if (FAILED(m_pFields->get_Count(&count))) count = 0;
  m_nCount = count;
  return 1;
}

// Unlike CGWFieldDefinitions::Add, there is no name check and no prior lookup, so each call asks
// the collection for a new field.
int CGWFields::AddText(CGWField* field, const std::string& name, int type, const std::string& text, BOOL attach) {
  if (field == nullptr || m_pFields == nullptr) return 0;
  IUnknown* result = nullptr;
  {
    BstrArg fieldName(name);
    VariantArg value = VariantArg::Text(text);
    if (FAILED(m_pFields->Add(fieldName, type, value, &result)) || result == nullptr) {
      if (result != nullptr) result->Release();
      return 0;
    }
  }
  if (!field->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  // With attach false, m_strName keeps whatever it held before. The results of Attach and SetText
  // are ignored, and SetText(text, 1) writes the value to the field a second time.
  if (attach) field->Attach(m_pSession);
  field->SetType(type);
  field->SetText(text, 1);
  int32_t count = m_nCount;
  if (SUCCEEDED(m_pFields->get_Count(&count))) m_nCount = count;
  return 1;
}

int CGWFields::Find(CGWField* field, const std::string& name, int type) {
  if (field == nullptr || m_pFields == nullptr) return 0;
  IUnknown* result = nullptr;
  {
    VariantArg key = VariantArg::Text(name);
    VariantArg kind = VariantArg::Long(type);
    if (FAILED(m_pFields->Item(key, kind, &result)) || result == nullptr) {
      if (result != nullptr) result->Release();
      return 0;
    }
  }
  if (!field->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  // Unlike AddText, Find always attaches, and an empty name is passed on to Item.
  field->Attach(m_pSession);
  field->SetType(type);
  return 1;
}

void CGWFields::Release() {
  gwsupport::ReleaseInterface(m_pFields);
  m_pSession = nullptr;
  m_nCount = 0;
}
