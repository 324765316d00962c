/*
 * Wraps the groupware folder and folder-collection interfaces. A CGWFolder holds the base folder
 * interface, plus a newer interface chosen from the session's API version and build, plus a kept
 * source IUnknown when it was bound with release FALSE. Load caches the id, name, type, number and
 * flag. The subfolder, message and parent wrappers are created on demand and owned through
 * unique_ptr. GetPath climbs the parents up to a fixed depth and caches the joined path.
 * CGWFolders fills caller-supplied folders with release FALSE, so each folder keeps its item's
 * source reference.
 */
#include "groupware/gw_folder.h"

#include <new>

#include "deskfoundation/text_utils.h"
#include "groupware/gw_account.h"
#include "groupware/gw_messages.h"
#include "groupware/gw_session.h"
#include "platform/gwapi.h"
#include "wrapper_support.h"

using gwsupport::VariantArg;
using platform::BOOL;

namespace {

// The walk up to the root stops after this many rounds.
constexpr int kMaxPathLevels = 50;

// The newer folder interface a client calls for; null below API 4.
const IID* NewerFolderId(const CGWSession& session) {
  // For major 5 and above this picks the API 5 interface. Major 4 depends on the build: 2520 and
  // later gets the 2004 interface, and other builds get the third one, except build 2515, which is
  // decided by the client file's date. For example, major 4 with build 2518 yields IID_GWFolder3.
  const int major = session.GetApiMajor();
  if (major < 4) return nullptr;
  if (major > 4) return &IID_GWFolderApi5;
  const int build = session.GetBuildNumber();
  if (build == 2515) {
    const platform::COleDateTime& fileDate = session.GetClientFileDate();
    // A null or invalid date counts as an old file.
    const bool newFile = fileDate.GetStatus() == platform::COleDateTime::valid &&
                         fileDate >= platform::COleDateTime(2004, 6, 3, 0, 0, 0);
    return newFile ? &IID_GWFolder2004 : &IID_GWFolder3;
  }
  return build >= 2520 ? &IID_GWFolder2004 : &IID_GWFolder3;
}

}  // namespace

// ---- CGWFolder ----------------------------------------------------------------

CGWFolder::CGWFolder() : m_iid(IID_GWFolder) {}

// The owned wrappers go first. m_pNewer is released only when releasing m_pFolder reports
// references still outstanding; a count of 0 skips it.
CGWFolder::~CGWFolder() {
  m_pParent.reset();
  m_pMessages.reset();
  m_pSubfolders.reset();
  const ULONG remaining = gwsupport::ReleaseInterface(m_pFolder);
  if (remaining > 0) gwsupport::ReleaseInterface(m_pNewer);
  gwsupport::ReleaseIfAlive(m_pSource);
}

// Works in two stages. The base interface is queried only once, and with release FALSE the source
// is kept in m_pSource, replacing a different earlier one. If the session calls for a newer
// interface and none is held yet, it is queried from the same source, and on success m_iid
// switches to that IID. Returns 1 when no newer interface is needed or one is already held;
// otherwise it returns whether that query succeeded. With release TRUE the source is released on
// every path.
int CGWFolder::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  if (m_pFolder == nullptr) {
    if (!gwsupport::QueryTo(source, m_iid, m_pFolder, platform::FALSE)) {
      if (release && source != nullptr) source->Release();
      return 0;
    }
    if (!release) {
      if (m_pSource != source) gwsupport::ReleaseIfAlive(m_pSource);
      m_pSource = source;
    }
  }
  const IID* newer = m_pSession != nullptr ? NewerFolderId(*m_pSession) : nullptr;
  if (m_pNewer != nullptr || newer == nullptr) {
    if (release && source != nullptr) source->Release();
    return 1;
  }
  const bool ok = gwsupport::QueryTo(source, *newer, m_pNewer, platform::FALSE);
  if (ok) {
    m_iid = *newer;
    // The source becomes the kept one; an earlier kept source (another
    // interface of the same folder) goes.
    if (!release && m_pSource != source) {
      gwsupport::ReleaseIfAlive(m_pSource);
      m_pSource = source;
    }
  }
  if (release && source != nullptr) source->Release();
  return ok ? 1 : 0;
}

// The getters' results are not checked. The type and number start from their cached values, so a
// getter that leaves its output untouched keeps them.
int CGWFolder::Load(CGWSession* session) {
  if (session == nullptr || m_pFolder == nullptr) return 0;
  m_pSession = session;
  ReadFolderId();
  BSTR name = nullptr;
  m_pFolder->get_Name(&name);
  gwsupport::TakeText(name, m_strName);
  int32_t value = m_nType;
  m_pFolder->get_FolderType(&value);
  m_nType = value;
  value = m_nFolderNumber;
  m_pFolder->get_FolderNumber(&value);
  m_nFolderNumber = value;
  VARIANT_BOOL flag = VARIANT_FALSE;
  m_pFolder->get_FolderFlag(&flag);
  m_bFolderFlag = gwsupport::FlagOf(flag);
  return 1;
}

std::string CGWFolder::ReadFolderId() {
  if (m_pFolder == nullptr) return std::string();
  BSTR id = nullptr;
  m_pFolder->get_FolderId(&id);
  gwsupport::TakeText(id, m_strFolderId);
  return m_strFolderId;
}

int CGWFolder::GetSubfolders() {
  if (m_pFolder == nullptr) return 0;
  // Once the wrapper exists, later calls refresh the folder and recount instead of querying the
  // collection again.
  if (m_pSubfolders != nullptr) {
    m_pFolder->Refresh();
    m_pSubfolders->ReadCount();
    return 1;
  }
  IUnknown* result = nullptr;
  if (FAILED(m_pFolder->get_Subfolders(&result)) || result == nullptr) {
    if (result != nullptr) result->Release();
    return 0;
  }
  std::unique_ptr<CGWFolders> folders(new (std::nothrow) CGWFolders());
  if (folders == nullptr) {
    result->Release();
    return 0;
  }
  // On failure the unique_ptr destroys the new wrapper and m_pSubfolders stays null.
  if (!folders->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  if (!folders->Attach(m_pSession)) return 0;
  m_pSubfolders = std::move(folders);
  return 1;
}

int CGWFolder::GetMessages() {
  if (m_pFolder == nullptr) return 0;
  // Unlike GetSubfolders, every call replaces the messages wrapper, and any failure leaves
  // m_pMessages null.
  m_pMessages.reset(new (std::nothrow) CGWMessages());
  if (m_pMessages == nullptr) return 0;
  IUnknown* result = nullptr;
  if (FAILED(m_pFolder->get_Messages(&result)) || result == nullptr) {
    if (result != nullptr) result->Release();
    m_pMessages.reset();
    return 0;
  }
  if (!m_pMessages->SetInterface(m_pSession, result, platform::TRUE) || !m_pMessages->Attach(m_pSession)) {
    m_pMessages.reset();
    return 0;
  }
  m_nMessageCount = m_pMessages->GetCount();
  return 1;
}

int CGWFolder::GetParent(CGWAccount* account) {
  // The parent is cached after the first success, so later calls return 1 without querying.
  if (m_pParent != nullptr) return 1;
  if (m_pFolder == nullptr) return 0;
  std::unique_ptr<CGWFolder> parent(new (std::nothrow) CGWFolder());
  if (parent == nullptr) return 0;
  parent->m_pSession = m_pSession;
  IUnknown* source = nullptr;
  if (FAILED(m_pFolder->get_Parent(&source)) || source == nullptr) {
    if (source != nullptr) source->Release();
    return 0;
  }
  // The parent keeps the source when binding with release FALSE; the source is released here only
  // when the parent did not keep it.
  if (!parent->SetInterface(m_pSession, source, platform::FALSE)) {
    if (parent->m_pSource != source) source->Release();
    return 0;
  }
  if (!parent->Load(m_pSession)) return 0;
  // A parent of type 2 takes the account text as its name, but only while the session's current
  // account has a root folder.
  if (parent->m_nType == 2 && account != nullptr && m_pSession != nullptr) {
    const CGWAccount* current = m_pSession->GetCurrentAccount();
    if (current != nullptr && current->GetRootFolder() != nullptr) {
      parent->m_strName = account->GetAccountTextA();
    }
  }
  m_pParent = std::move(parent);
  return 1;
}

// The result is cached after the first call, so m_nLevelCount grows only once. Each round prefixes
// the parent's name through AddBackslash, unless the parent's folder id equals this folder's own
// id. The walk stops when GetParent fails or after kMaxPathLevels rounds. For example, two
// ancestors with distinct ids raise m_nLevelCount by 2.
std::string CGWFolder::GetPath(CGWAccount* account) {
  if (!m_strPath.empty()) return m_strPath;
  std::string path = m_strName;
  CGWFolder* current = this;
  int level = 0;
  while (level < kMaxPathLevels) {
    ++level;
    if (!current->GetParent(account)) break;
    CGWFolder* parent = current->m_pParent.get();
    if (parent == nullptr) break;
    if (parent->m_strFolderId != m_strFolderId) {
      if (parent->m_nType == 2 && account != nullptr) parent->m_strName = account->GetAccountTextA();
      path = AddBackslash(parent->m_strName) + path;
      ++m_nLevelCount;
    }
    current = parent;
  }
  m_strPath = path;
  return m_strPath;
}

// ---- CGWFolders ---------------------------------------------------------------

CGWFolders::CGWFolders() : m_iid(IID_GWFolders) {}

CGWFolders::~CGWFolders() { Release(); }

int CGWFolders::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  return gwsupport::BindInterface(m_pFolders, m_iid, source, release);
}

// On failure the cached count is left as it was and 0 is returned; Attach ignores that result.
int CGWFolders::ReadCount() {
  int32_t count = 0;
  if (m_pFolders == nullptr || FAILED(m_pFolders->get_Count(&count))) return 0;
  m_nCount = count;
  return 1;
}

int CGWFolders::Attach(CGWSession* session) {
  if (session == nullptr || m_pFolders == nullptr) return 0;
  m_pSession = session;
  ReadCount();
  return 1;
}

int CGWFolders::bindItem(const VARIANT& key, CGWFolder* folder, BOOL load) {
  // A folder that already holds a source or an interface counts as bound and gets 1 without a
  // lookup. Both callers check beforehand that folder and m_pFolders are non-null.
  if (folder->GetSource() != nullptr || folder->HasInterface()) return 1;
  IUnknown* source = nullptr;
  if (FAILED(m_pFolders->Item(key, &source)) || source == nullptr) {
    if (source != nullptr) source->Release();
    return 0;
  }
  if (!folder->SetInterface(m_pSession, source, platform::FALSE)) {
    if (folder->GetSource() != source) source->Release();
    return 0;
  }
  folder->SetSession(m_pSession);
  if (load) folder->Load(m_pSession);
  return 1;
}

int CGWFolders::GetItem(int index, CGWFolder* folder, BOOL load) {
  // Indexes are 1-based and checked against the count cached by Attach or ReadCount.
  if (folder == nullptr || m_pFolders == nullptr || index <= 0 || index > m_nCount || m_nCount <= 0) return 0;
  VariantArg key = VariantArg::Long(index);
  return bindItem(key.get(), folder, load);
}

int CGWFolders::GetItemByName(const std::string& folderId, CGWFolder* folder, BOOL load) {
  if (m_pFolders == nullptr || folder == nullptr || folderId.empty()) return 0;
  VariantArg key = VariantArg::Text(folderId);
  return bindItem(key.get(), folder, load);
}

int CGWFolders::FindByName(const std::string& name, CGWFolder* folder) {
  if (folder == nullptr || name.empty() || m_pFolders == nullptr) return 0;
  // This is the same already-bound shortcut as bindItem; on a fresh bind the folder is always
  // loaded and Load's result is returned.
  if (folder->GetSource() != nullptr || folder->HasInterface()) return 1;
  IUnknown* source = nullptr;
  {
    VariantArg key = VariantArg::Text(name);
    if (FAILED(m_pFolders->FindByName(key, &source)) || source == nullptr) {
      if (source != nullptr) source->Release();
      return 0;
    }
  }
  if (!folder->SetInterface(m_pSession, source, platform::FALSE)) {
    if (folder->GetSource() != source) source->Release();
    return 0;
  }
  return folder->Load(m_pSession);
}

void CGWFolders::Release() {
  gwsupport::ReleaseInterface(m_pFolders);
  m_pSession = nullptr;
  m_nCount = 0;
}
