#pragma once
// CGWAddress: an address of the groupware client (an account's owner, an
// entry of the proxy history or of an address-book search, a sender) with
// its display name, e-mail address and object type; CGWAddresses: a
// collection of them. Both are owned by whoever made them; deleting one never
// changes the mailbox.

#include <string>

#include "platform/com.h"
#include "platform/wintypes.h"

class CGWSession;
class IGWAddress;
class IGWAddresses;

class CGWAddress {
 public:
  CGWAddress() = default;
  virtual ~CGWAddress();
  CGWAddress(const CGWAddress&) = delete;
  CGWAddress& operator=(const CGWAddress&) = delete;

  // Asks the source for the Address interface; with release set the source's
  // reference goes, else the source is kept. 1 or 0.
  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  // Remembers the session and reads the display name and the e-mail address.
  virtual int Attach(CGWSession* session);
  // Reads the e-mail address; a null answer gives 0 and keeps the cached one.
  int ReadEmailAddress();
  // Reads the object type (1 person, 2 resource or group, 3 organisation).
  int ReadNumber();
  // Releases the interfaces and clears the cache; the wrapper can be filled again.
  virtual void Release();

  const std::string& GetDisplayName() const { return m_strDisplayName; }
  const std::string& GetEmailAddress() const { return m_strEmailAddress; }
  int GetObjectType() const { return m_nObjectType; }
  bool HasInterface() const { return addressInterface() != nullptr; }
  CGWSession* GetSession() const { return m_pSession; }

 protected:
  // The interface the address properties are read through: the Address
  // interface here, the entry's own interface in an address-book entry.
  virtual IGWAddress* addressInterface() const;
  int readDisplayName();

  std::string m_strDisplayName;
  std::string m_strEmailAddress;
  int m_nObjectType = 0;
  CGWSession* m_pSession = nullptr;

 private:
  IGWAddress* m_pAddress = nullptr;
  IUnknown* m_pSource = nullptr;  // kept when SetInterface was told not to release it
};

class CGWAddresses {
 public:
  CGWAddresses() = default;
  ~CGWAddresses();
  CGWAddresses(const CGWAddresses&) = delete;
  CGWAddresses& operator=(const CGWAddresses&) = delete;

  // Asks the source for the Addresses interface (when none is held).
  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  // Remembers the session and reads the count.
  int Attach(CGWSession* session);
  // Fills the caller's empty address wrapper with the item (1-based).
  int GetItem(int index, CGWAddress* address);
  void Release();

  int GetCount() const { return m_nCount; }
  bool HasInterface() const { return m_pAddresses != nullptr; }

 private:
  int m_nCount = 0;
  IGWAddresses* m_pAddresses = nullptr;
  CGWSession* m_pSession = nullptr;
};
