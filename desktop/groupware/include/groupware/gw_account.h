#pragma once
// CGWAccount: a mailbox of the groupware client (the logged-in user's, or one
// opened as a proxy), from which every other object of the mailbox is
// reached: folders, address books, the deleted items, items by id, and the
// searches. The session creates the account wrappers and owns them.

#include <memory>
#include <string>

#include "platform/com.h"
#include "platform/wintypes.h"

class CGWAddress;
class CGWAddressBooks;
class CGWAllMessages;
class CGWFolder;
class CGWFolders;
class CGWMessage;
class CGWQuery;
class CGWSession;
class CGWTrash;
class IGWAccount;

// The account build number: read from the registry the first time
// CGWAccount::SetInterface finds it 0, overwritten with the session's build
// by every CGWAccount::Attach.
extern int g_GroupwareAccountBuild;

class CGWAccount {
 public:
  CGWAccount();
  ~CGWAccount();
  CGWAccount(const CGWAccount&) = delete;
  CGWAccount& operator=(const CGWAccount&) = delete;

  // Obtains the primary and (API 2 and later) the secondary account interface.
  int SetInterface(CGWSession* session, IUnknown* source);
  // Remembers the session and fills the caches (once).
  int Attach(CGWSession* session);

  // The special folders, each kept in its slot once found.
  // The special folder of that type (1 mailbox, 5 cabinet, 6 calendar, 7
  // work in progress, 8, 12 sent items, 13) by its getter below: 1 found, 0
  // for another type or one the client does not give.
  int GetSpecialFolder(int type);
  // Finds every special folder the client gives, in the order the client
  // opens them: calendar, cabinet, mailbox, work in progress, 8, 13, sent
  // items.
  void GetSpecialFolders();
  int GetMailboxFolder();
  int GetCabinetFolder();
  int GetCalendarFolder();
  int GetWorkInProgressFolder();
  int GetFolderType8();
  int GetFolderType13();
  int GetSentItemsFolder();

  // Creates the top-level folder collection; 0 when it exists already.
  int GetFolders();
  // Makes the address-book collection available and refreshes its count.
  int GetAddressBooks();
  // Drops the cached address-book collection (the next GetAddressBooks reads it again).
  void ReleaseAddressBooks();
  int GetTrash();
  int Refresh();
  // The account's writes from here on gather into one update of the post
  // office, stored together at CommitUpdate (see the client's write
  // batches): 1, or 0 while an update is open. CommitUpdate is 1 when every
  // write of the update is stored (or none was open), 0 when none is.
  int BeginUpdate();
  int CommitUpdate();
  // Binds the caller's (empty) message wrapper to the item with that id.
  int GetMessageById(const std::string& id, CGWMessage* message);
  int CreateAllMessages();
  // Binds the caller's new query wrapper to a new query of the account.
  int CreateQuery(CGWQuery* query);
  // Puts the option (builds above 2514); 0 only when the secondary interface is missing.
  int SetExtendedOption(int flag);

  CGWFolder* GetRootFolder() const { return m_pRootFolder.get(); }
  CGWAddress* GetOwnerAddress() const { return m_pOwnerAddress.get(); }
  const std::string& GetAccountTextA() const { return m_strAccountTextA; }
  const std::string& GetAccountTextB() const { return m_strAccountTextB; }
  int GetAccountNumber() const { return m_nAccountNumber; }
  int IsProxied() const { return m_bProxied; }
  // The account opened as a proxy from this one (the session owns it), or null.
  CGWAccount* GetProxyAccount() const { return m_pProxyAccount; }
  void SetProxyAccount(CGWAccount* account) { m_pProxyAccount = account; }
  const std::string& GetPostOfficePath() const { return m_strPostOfficePath; }
  const std::string& GetTcpIpAddress() const { return m_strTcpIpAddress; }
  uint32_t GetTcpIpPort() const { return m_nTcpIpPort; }
  CGWFolders* GetFolderCollection() const { return m_pFolders.get(); }
  CGWAddressBooks* GetAddressBookCollection() const { return m_pAddressBooks.get(); }
  CGWAllMessages* GetAllMessages() const { return m_pAllMessages.get(); }
  CGWTrash* GetTrashWrapper() const { return m_pTrash.get(); }
  // The special folder of that type (1, 5, 6, 7, 8, 12, 13) once its getter found it.
  CGWFolder* GetFolderOfType(int type) const;
  bool HasInterface() const { return m_pAccount != nullptr; }
  bool HasSecondaryInterface() const { return m_pAccount2 != nullptr; }
  IGWAccount* GetInterface() const { return m_pAccount; }
  IUnknown* GetSource() const { return m_pSource; }
  const IID& GetInterfaceId() const { return m_iid; }
  CGWSession* GetSession() const { return m_pSession; }

 private:
  enum Slot { kMailbox, kCabinet, kCalendar, kWorkInProgress, kType8, kType13, kSentItems, kSlotCount };
  // The special folders: each one's type, slot and getter, in the order the
  // client opens them. The one list of them.
  struct SpecialKind {
    int type;
    Slot slot;
    int (CGWAccount::*get)();
  };
  static const SpecialKind kSpecialKinds[kSlotCount];
  static const SpecialKind* SpecialKindOf(int type);
  int getSpecialFolder(Slot slot, bool secondary, HRESULT (IGWAccount::*getter)(IUnknown**));

  std::unique_ptr<CGWFolder> m_pRootFolder;
  std::unique_ptr<CGWAddress> m_pOwnerAddress;
  std::string m_strAccountTextA;
  std::string m_strAccountTextB;
  int m_nAccountNumber = 0;
  int m_bProxied = 0;
  CGWAccount* m_pProxyAccount = nullptr;  // not owned
  std::string m_strPostOfficePath;
  std::string m_strTcpIpAddress;
  uint32_t m_nTcpIpPort = 0;
  std::unique_ptr<CGWFolders> m_pFolders;
  std::unique_ptr<CGWAddressBooks> m_pAddressBooks;
  std::unique_ptr<CGWAllMessages> m_pAllMessages;
  std::unique_ptr<CGWTrash> m_pTrash;
  std::unique_ptr<CGWFolder> m_pSpecialFolders[kSlotCount];
  IGWAccount* m_pAccount = nullptr;
  IGWAccount* m_pAccount2 = nullptr;
  IID m_iid;
  IUnknown* m_pSource = nullptr;
  CGWSession* m_pSession = nullptr;
};
