#pragma once
// Custom fields of address books: a field definition (a name and a type)
// declared on a book, and a field (the value) on each entry. The system uses
// type 1 (text) for all its fields. Field and definition wrappers are
// short-lived; the collections belong to their book or entry.

#include <memory>
#include <string>

#include "platform/com.h"
#include "platform/wintypes.h"

class CGWSession;
class IGWField;
class IGWFieldDefinition;
class IGWFieldDefinitions;
class IGWFields;

class CGWFieldDefinition {
 public:
  CGWFieldDefinition();
  ~CGWFieldDefinition();
  CGWFieldDefinition(const CGWFieldDefinition&) = delete;
  CGWFieldDefinition& operator=(const CGWFieldDefinition&) = delete;

  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  // Remembers the session; reads the name and the type.
  int Attach(CGWSession* session);
  void Release();

  const std::string& GetName() const { return m_strName; }
  int GetType() const { return m_nType; }
  bool HasInterface() const { return m_pDefinition != nullptr; }

 private:
  int m_nType = 1;
  std::string m_strName;
  IGWFieldDefinition* m_pDefinition = nullptr;
  IID m_iid;
  CGWSession* m_pSession = nullptr;
};

class CGWFieldDefinitions {
 public:
  CGWFieldDefinitions() = default;
  ~CGWFieldDefinitions();
  CGWFieldDefinitions(const CGWFieldDefinitions&) = delete;
  CGWFieldDefinitions& operator=(const CGWFieldDefinitions&) = delete;

  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  int Attach(CGWSession* session);
  // Declares the field unless a definition of that name and type exists;
  // either way the holder is bound to it.
  int Add(const std::string& name, int type, CGWFieldDefinition* definition);
  int FindByName(CGWFieldDefinition* definition, const std::string& name, int type);
  int GetItem(CGWFieldDefinition* definition, int index, int type);
  void Release();

  int GetCount() const { return m_nCount; }
  bool HasInterface() const { return m_pDefinitions != nullptr; }

 private:
  int bind(IUnknown* result, CGWFieldDefinition* definition);
  int m_nCount = 0;
  IGWFieldDefinitions* m_pDefinitions = nullptr;
  CGWSession* m_pSession = nullptr;
};

class CGWField {
 public:
  CGWField();
  ~CGWField();
  CGWField(const CGWField&) = delete;
  CGWField& operator=(const CGWField&) = delete;

  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  // Remembers the session; reads the name.
  int Attach(CGWSession* session);
  // Reads the value as text (a field without a value reads as "").
  int ReadText();
  // Writes the text; an empty text with `clear` set clears the value (or,
  // when the client refuses that, writes a single blank).
  int SetText(const std::string& text, int clear);
  void Release();

  const std::string& GetName() const { return m_strName; }
  const std::string& GetText() const { return m_strText; }
  int GetType() const { return m_nType; }
  void SetType(int type) { m_nType = type; }
  bool HasInterface() const { return m_pField != nullptr; }

 private:
  std::string m_strName;
  std::string m_strText;
  int m_nType = 1;
  IGWField* m_pField = nullptr;
  IID m_iid;
  CGWSession* m_pSession = nullptr;
};

class CGWFields {
 public:
  CGWFields() = default;
  ~CGWFields();
  CGWFields(const CGWFields&) = delete;
  CGWFields& operator=(const CGWFields&) = delete;

  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  int Attach(CGWSession* session);
  // Adds a field with a text value and binds the caller's field wrapper to it.
  int AddText(CGWField* field, const std::string& name, int type, const std::string& text,
              platform::BOOL attach);
  // Binds the caller's field wrapper to the entry's field of that name; 0
  // when the entry has none.
  int Find(CGWField* field, const std::string& name, int type);
  void Release();

  int GetCount() const { return m_nCount; }
  bool HasInterface() const { return m_pFields != nullptr; }

 private:
  int m_nCount = 0;
  IGWFields* m_pFields = nullptr;
  CGWSession* m_pSession = nullptr;
};
