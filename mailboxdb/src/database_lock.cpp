/*
 * Holds a named system mutex for writer access. The handle is created on the first Acquire and
 * kept; m_bHeld tracks ownership, and destruction releases the mutex before closing the handle.
 */
#include "mailboxdb/database_lock.h"

CMailboxWriterLock::~CMailboxWriterLock() {
  Release();
  if (m_hMutex) platform::CloseHandle(m_hMutex);
}

bool CMailboxWriterLock::Acquire(platform::DWORD timeoutMs) {
  if (m_bHeld) return true;
  if (!m_hMutex) m_hMutex = platform::CreateMutex(std::u16string(kMailboxWriterLockName), false);
  if (!m_hMutex) return false;
  m_bHeld = platform::WaitForMutex(m_hMutex, timeoutMs) == platform::WAIT_OBJECT_0;
  return m_bHeld;
}

void CMailboxWriterLock::Release() {
  if (!m_bHeld) return;
  platform::ReleaseMutex(m_hMutex);
  m_bHeld = false;
}
