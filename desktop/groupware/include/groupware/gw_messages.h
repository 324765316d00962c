#pragma once
// The collections that hand out items as CGWMessage wrappers: CGWMessages,
// the items of one folder (also creates items and finds one by id), and
// CGWMessageList, a read-only result list of a search. The caller passes an
// empty CGWMessage for every item; the collections never make wrappers.

#include <string>

#include "platform/com.h"
#include "platform/wintypes.h"

class CGWContentsTable;
class CGWMessage;
class CGWSession;
class IGWMessageList;
class IGWMessages;

class CGWMessages {
 public:
  CGWMessages();
  ~CGWMessages();
  CGWMessages(const CGWMessages&) = delete;
  CGWMessages& operator=(const CGWMessages&) = delete;

  // Asks for the interface of the client's API (none below API 2, result 1).
  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  int Attach(CGWSession* session);
  // Creates a new item in the folder and binds the message wrapper to it.
  // A `key` (not empty) goes to the client with the item (its third
  // argument, else VT_NULL), which stores it in the insert that makes the
  // item; a client that keeps no keys makes the item without it. A new
  // mail is a draft (box type 4), a new item of another class posted (3) or
  // a draft; `asHeld` asks for the box type given whatever the class (an
  // item put back as a handheld holds it: a mail received, or one that
  // went out, which is never sent again).
  int Add(CGWMessage* message, const std::string& className, int boxType, const std::string& key = {},
          bool asHeld = false);
  // Binds the message wrapper to the folder's item with that id.
  int GetItemById(const std::string& id, CGWMessage* message, platform::BOOL load);
  void Release();

  int GetCount() const { return m_nCount; }
  bool HasInterface() const { return m_pMessages != nullptr; }
  const IID& GetInterfaceId() const { return m_iid; }

 private:
  int m_nCount = 0;
  IID m_iid;
  IGWMessages* m_pMessages = nullptr;
  CGWSession* m_pSession = nullptr;
};

class CGWMessageList {
 public:
  CGWMessageList() = default;
  ~CGWMessageList();
  CGWMessageList(const CGWMessageList&) = delete;
  CGWMessageList& operator=(const CGWMessageList&) = delete;

  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  int Attach(CGWSession* session);
  int ReadCount();
  // Binds the message wrapper to item `index` (1-based).
  int GetItem(int index, CGWMessage* message, platform::BOOL load);
  // The list's contents table into the caller's (empty) table wrapper: row
  // n is item n.
  int GetContentsTable(CGWContentsTable* table);
  void Release();

  int GetCount() const { return m_nCount; }
  bool HasInterface() const { return m_pList != nullptr; }

 private:
  int m_nCount = 0;
  IGWMessageList* m_pList = nullptr;
  CGWSession* m_pSession = nullptr;
};
