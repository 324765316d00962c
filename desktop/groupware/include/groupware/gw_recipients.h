#pragma once
// CGWRecipient and CGWRecipients: the recipients of an item, read when an
// item goes to the handheld and added when a handheld item goes to the
// mailbox. Recipient wrappers handed out by the collection are the caller's.

#include <memory>
#include <string>

#include "platform/com.h"
#include "platform/wintypes.h"

class CGWSession;
class IGWRecipient;
class IGWRecipients;

class CGWRecipient {
 public:
  CGWRecipient() = default;
  ~CGWRecipient();
  CGWRecipient(const CGWRecipient&) = delete;
  CGWRecipient& operator=(const CGWRecipient&) = delete;

  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  // Remembers the session; reads the display name, the second number and the kind.
  int Attach(CGWSession* session);
  // Reads the address into the cache; 1, or 0 (the cache kept) when the
  // client gives none.
  int ReadAddress();
  // Write the address (resp. address type); 1 when the client took it, and
  // only then is the cache changed.
  int SetAddress(const std::string& address);
  int SetAddressType(const std::string& addressType);
  void Release();

  const std::string& GetDisplayName() const { return m_strDisplayName; }
  const std::string& GetAddress() const { return m_strAddress; }
  const std::string& GetAddressType() const { return m_strAddressType; }
  int GetNumber14() const { return m_nNumber14; }
  int GetKind() const { return m_nKind; }
  bool HasInterface() const { return m_pRecipient != nullptr; }

 private:
  friend class CGWRecipients;
  std::string m_strDisplayName;
  int m_nNumber14 = 0;
  int m_nKind = 0;
  std::string m_strAddress;
  std::string m_strAddressType;
  IGWRecipient* m_pRecipient = nullptr;
  CGWSession* m_pSession = nullptr;
};

class CGWRecipients {
 public:
  CGWRecipients() = default;
  ~CGWRecipients();
  CGWRecipients(const CGWRecipients&) = delete;
  CGWRecipients& operator=(const CGWRecipients&) = delete;

  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  int Attach(CGWSession* session);
  // Adds a recipient by address (address type "NGW") and puts its wrapper
  // into the holder (replacing one there); 1 or 0.
  int Add(const std::string& address, int kind, std::unique_ptr<CGWRecipient>& holder);
  // Adds a recipient by display name; as Add.
  int AddEx(const std::string& text, int kind, std::unique_ptr<CGWRecipient>& holder);
  // Fills the caller's empty recipient wrapper with the item (1-based).
  int GetItem(int index, CGWRecipient* recipient);
  void Release();

  int GetCount() const { return m_nCount; }
  bool HasInterface() const { return m_pRecipients != nullptr; }

 private:
  int readCount();
  int m_nCount = 0;
  IGWRecipients* m_pRecipients = nullptr;
  CGWSession* m_pSession = nullptr;
};
