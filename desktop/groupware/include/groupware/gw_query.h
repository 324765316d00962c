#pragma once
// The searches of an account: CGWAllMessages (a filter over every item of the
// account), CGWQuery (an asynchronous search over chosen places) and
// CGWLocations (the places a query searches). Filters are texts of the
// client's filter language, which the client parses itself.

#include <memory>
#include <string>

#include "platform/com.h"
#include "platform/wintypes.h"

class CGWAccount;
class CGWContentsTable;
class CGWFolder;
class CGWMessageList;
class CGWSession;
class IGWAllMessages;
class IGWLocations;
class IGWQuery;

class CGWAllMessages {
 public:
  CGWAllMessages();
  ~CGWAllMessages();
  CGWAllMessages(const CGWAllMessages&) = delete;
  CGWAllMessages& operator=(const CGWAllMessages&) = delete;

  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  int Attach(CGWSession* session);
  // The items that match the filter, into the caller's list wrapper.
  int Find(const std::string& filter, CGWMessageList* list);
  // The account's contents table (every item, in the trash and outside
  // it) into the caller's (empty) table wrapper.
  int GetContentsTable(CGWContentsTable* table);
  void Release();

  int GetCount() const { return m_nCount; }
  bool HasInterface() const { return m_pAll != nullptr; }

 private:
  int m_nCount = 0;
  IGWAllMessages* m_pAll = nullptr;
  IID m_iid;
  CGWSession* m_pSession = nullptr;
};

class CGWLocations {
 public:
  CGWLocations() = default;
  ~CGWLocations();
  CGWLocations(const CGWLocations&) = delete;
  CGWLocations& operator=(const CGWLocations&) = delete;

  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  int Attach(CGWSession* session);
  int ReadCount();
  int AddAccount(CGWAccount* account);
  int AddFolder(CGWFolder* folder);
  // Removes the place at the 1-based index.
  int Remove(int index);
  // Removes every place, index 1 while the count is above 0; stops with 0 at
  // the first removal that fails, so a client that refuses cannot make the
  // caller loop for ever.
  int RemoveAll();
  void Release();

  int GetCount() const { return m_nCount; }
  bool HasInterface() const { return m_pLocations != nullptr; }

 private:
  int m_nCount = 0;
  IGWLocations* m_pLocations = nullptr;
  CGWSession* m_pSession = nullptr;
};

class CGWQuery {
 public:
  CGWQuery() = default;
  ~CGWQuery();
  CGWQuery(const CGWQuery&) = delete;
  CGWQuery& operator=(const CGWQuery&) = delete;

  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  int Attach(CGWSession* session);
  // Puts the expression; 1 when the client took it (the cache changes only then).
  int SetExpression(const std::string& expression);
  int GetLocations();
  int Start();
  int Poll();
  int ReadCompleted();
  // The results, into the caller's list wrapper.
  int GetResults(CGWMessageList* list);
  void Release();

  int GetCompleted() const { return m_bCompleted; }
  const std::string& GetExpression() const { return m_strExpression; }
  CGWLocations* GetLocationsWrapper() const { return m_pLocations.get(); }
  bool HasInterface() const { return m_pQuery != nullptr; }

 private:
  int m_bCompleted = 0;
  std::string m_strExpression;
  std::unique_ptr<CGWLocations> m_pLocations;
  IGWQuery* m_pQuery = nullptr;
  CGWSession* m_pSession = nullptr;
};
