#pragma once
// CGWText: a text object of an item (its body or its subject). Clients with
// Object API 3 or later also give a newer interface of the same object.

#include <string>

#include "platform/com.h"
#include "platform/wintypes.h"

class CGWSession;
class IGWText;

class CGWText {
 public:
  CGWText();
  ~CGWText();
  CGWText(const CGWText&) = delete;
  CGWText& operator=(const CGWText&) = delete;

  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  // Remembers the session and reads the text; one trailing "\r\n" is dropped.
  int Load(CGWSession* session);
  // Writes the text; 1 when the client took it (the cache changes only then).
  int SetText(const std::string& text);
  void Release();

  const std::string& GetText() const { return m_strText; }
  bool HasInterface() const { return m_pText != nullptr; }
  bool HasSecondInterface() const { return m_pText2 != nullptr; }
  const IID& GetInterfaceId() const { return m_iid; }

 private:
  std::string m_strText;
  IGWText* m_pText = nullptr;
  IGWText* m_pText2 = nullptr;  // the newer interface of the same object
  IID m_iid;
  CGWSession* m_pSession = nullptr;
};
