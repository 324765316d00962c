#pragma once
// The handheld's mailbox writer lock: a named mutex of the handheld that
// every process writing the mailbox database holds while it writes. The
// client holds it while its database is open, a synchronization while it
// replaces the database files, and the Today data library while it rebuilds
// the Today index, so that the index is never rebuilt from files that another
// process is changing underneath.
//
// Ownership belongs to the thread that took it (platform/mutex.h); a process
// that dies gives it up with its file locks.

#include "platform/mutex.h"
#include "platform/wintypes.h"

// The mutex's name on the handheld.
inline constexpr char16_t kMailboxWriterLockName[] = u"ZVMailboxWriter";

class CMailboxWriterLock {
 public:
  CMailboxWriterLock() = default;
  ~CMailboxWriterLock();
  CMailboxWriterLock(const CMailboxWriterLock&) = delete;
  CMailboxWriterLock& operator=(const CMailboxWriterLock&) = delete;

  // Takes the lock, waiting up to timeoutMs (platform::INFINITE: no limit);
  // 0 waits not at all. True when the calling thread holds it afterwards
  // (also when it held it already).
  bool Acquire(platform::DWORD timeoutMs);
  // Gives it up; nothing when it is not held.
  void Release();
  bool IsHeld() const { return m_bHeld; }

 private:
  platform::HMUTEX m_hMutex = nullptr;
  bool m_bHeld = false;
};
