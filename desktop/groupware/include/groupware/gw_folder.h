#pragma once
// CGWFolder: one folder of the mailbox; CGWFolders: a collection of folders
// (an account's top-level folders, a folder's subfolders, an item's holding
// folders). A folder wrapper is bound once; its subfolders, messages and
// parent are made on demand and owned by it. The folder classes show no
// messages: every failure is a 0.

#include <memory>
#include <string>

#include "platform/com.h"
#include "platform/wintypes.h"

class CGWAccount;
class CGWFolders;
class CGWMessages;
class CGWSession;
class IGWFolder;
class IGWFolders;

class CGWFolder {
 public:
  CGWFolder();
  ~CGWFolder();
  CGWFolder(const CGWFolder&) = delete;
  CGWFolder& operator=(const CGWFolder&) = delete;

  // Binds the folder; with release 0 the source is kept (and handed on by
  // CGWLocations::AddFolder). Newer clients must also give the newer folder
  // interface their version calls for.
  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  // Remembers the session; reads id, name, type, number and flag.
  int Load(CGWSession* session);
  // Reads the folder id again; empty without an interface.
  std::string ReadFolderId();
  int GetSubfolders();
  int GetMessages();
  int GetParent(CGWAccount* account);
  // The path from the account's root: account text A, "\", ..., the name.
  std::string GetPath(CGWAccount* account);

  const std::string& GetFolderId() const { return m_strFolderId; }
  const std::string& GetName() const { return m_strName; }
  int GetType() const { return m_nType; }
  void SetType(int type) { m_nType = type; }
  int GetFolderNumber() const { return m_nFolderNumber; }
  int GetFolderFlag() const { return m_bFolderFlag; }
  int GetMessageCount() const { return m_nMessageCount; }
  int GetLevelCount() const { return m_nLevelCount; }
  CGWFolders* GetSubfolderCollection() const { return m_pSubfolders.get(); }
  CGWMessages* GetMessageCollection() const { return m_pMessages.get(); }
  CGWFolder* GetParentFolder() const { return m_pParent.get(); }
  bool HasInterface() const { return m_pFolder != nullptr; }
  IUnknown* GetSource() const { return m_pSource; }
  const IID& GetInterfaceId() const { return m_iid; }
  CGWSession* GetSession() const { return m_pSession; }
  void SetSession(CGWSession* session) { m_pSession = session; }

 private:
  int m_nMessageCount = 0;
  std::string m_strFolderId;
  std::string m_strName;
  int m_nType = 0;
  int m_nFolderNumber = 0;
  int m_bFolderFlag = 0;
  std::unique_ptr<CGWFolders> m_pSubfolders;
  std::unique_ptr<CGWMessages> m_pMessages;
  std::unique_ptr<CGWFolder> m_pParent;
  std::string m_strPath;
  int m_nLevelCount = 0;
  IGWFolder* m_pFolder = nullptr;
  IGWFolder* m_pNewer = nullptr;  // the newer interface the client's version calls for
  IID m_iid;
  CGWSession* m_pSession = nullptr;
  IUnknown* m_pSource = nullptr;
};

class CGWFolders {
 public:
  CGWFolders();
  ~CGWFolders();
  CGWFolders(const CGWFolders&) = delete;
  CGWFolders& operator=(const CGWFolders&) = delete;

  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  int Attach(CGWSession* session);
  // Re-reads the count; 1 or 0.
  int ReadCount();
  // Binds the caller's new folder wrapper to the item (1-based); a wrapper
  // that is bound already gets 1 without a call and stays as it was.
  int GetItem(int index, CGWFolder* folder, platform::BOOL load);
  // The same by folder id (searched in the whole folder tree).
  int GetItemByName(const std::string& folderId, CGWFolder* folder, platform::BOOL load);
  // The folder of this collection with that name; bound and loaded.
  int FindByName(const std::string& name, CGWFolder* folder);
  void Release();

  int GetCount() const { return m_nCount; }
  bool HasInterface() const { return m_pFolders != nullptr; }

 private:
  int bindItem(const VARIANT& key, CGWFolder* folder, platform::BOOL load);
  int m_nCount = 0;
  IGWFolders* m_pFolders = nullptr;
  IID m_iid;
  CGWSession* m_pSession = nullptr;
};
