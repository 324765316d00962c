#include "platform/mutex.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "named_object.h"
#include "platform/error.h"
#include "platform/text.h"

namespace platform {

struct MutexObject {
  std::string path;   // run/mutex-<name>; ownership lives in path + ".own"
  Machine machine = Machine::Desktop;
  int existFd = -1;   // shared flock for as long as the handle is open
  int ownFd = -1;     // exclusive flock while some thread owns the mutex through this handle
  std::mutex lock;
  std::condition_variable released;
  std::thread::id owner;  // the owning (or acquiring) thread; empty when free
  int depth = 0;          // nested ownership count of the owner
};

namespace {

using Clock = std::chrono::steady_clock;

void closeFds(MutexObject* m) {
  if (m->ownFd >= 0) ::close(m->ownFd);
  if (m->existFd >= 0) ::close(m->existFd);
  m->ownFd = m->existFd = -1;
}

// Takes the exclusive ownership lock, polling when there is a time limit
// (flock itself has none).
DWORD lockOwnership(int fd, DWORD timeoutMs, Clock::time_point deadline) {
  if (timeoutMs == INFINITE) {
    if (detail::LockFile(fd, LOCK_EX)) return WAIT_OBJECT_0;
    SetLastErrorFromErrno(errno);
    return WAIT_FAILED;
  }
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (detail::LockFile(fd, LOCK_EX | LOCK_NB)) return WAIT_OBJECT_0;
    if (errno != EWOULDBLOCK) {
      SetLastErrorFromErrno(errno);
      return WAIT_FAILED;
    }
    const auto now = Clock::now();
    if (now >= deadline) return WAIT_TIMEOUT;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

HMUTEX openMutex(Machine machine, const std::string& name, bool create, bool initialOwner) {
  std::string encoded;
  if (!detail::EncodeObjectName(name, encoded)) return nullptr;
  detail::ObjectGuard guard(machine);
  if (!guard.Locked()) return nullptr;

  auto* m = new MutexObject;
  m->machine = machine;
  m->path = MachineRunDir(machine) + "/mutex-" + encoded;
  m->existFd = detail::OpenRunFile(m->path, create);
  if (m->existFd < 0) {
    if (GetLastError() == ERROR_PATH_NOT_FOUND) SetLastError(ERROR_FILE_NOT_FOUND);
    delete m;
    return nullptr;
  }
  // Nobody else holds a handle exactly when an exclusive lock is free. The
  // guard keeps others from opening or closing meanwhile, so the test and the
  // change to a shared lock below are one step for everyone else.
  const bool isNew = detail::LockFile(m->existFd, LOCK_EX | LOCK_NB);
  if (!isNew && errno != EWOULDBLOCK) {
    SetLastErrorFromErrno(errno);
    closeFds(m);
    delete m;
    return nullptr;
  }
  if (isNew && !create) {
    // Left behind by processes that died: it does not exist any more.
    ::unlink(m->path.c_str());
    ::unlink((m->path + ".own").c_str());
    closeFds(m);
    delete m;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  m->ownFd = detail::OpenRunFile(m->path + ".own", true);
  if (m->ownFd < 0 || !detail::LockFile(m->existFd, LOCK_SH)) {
    if (m->ownFd >= 0) SetLastErrorFromErrno(errno);
    const uint32_t error = GetLastError();
    closeFds(m);
    delete m;
    SetLastError(error);
    return nullptr;
  }
  if (isNew && initialOwner) {
    // No other handle exists, so nobody can own it.
    if (!detail::LockFile(m->ownFd, LOCK_EX | LOCK_NB)) {
      SetLastErrorFromErrno(errno);
      closeFds(m);
      delete m;
      return nullptr;
    }
    m->owner = std::this_thread::get_id();
    m->depth = 1;
  }
  SetLastError(isNew ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return m;
}

}  // namespace

HMUTEX CreateMutex(const std::string& name, bool initialOwner) {
  return openMutex(Machine::Desktop, name, true, initialOwner);
}

HMUTEX CreateMutex(const std::u16string& name, bool initialOwner) {
  std::string utf8;
  return detail::HandheldObjectName(name, utf8) ? openMutex(Machine::Handheld, utf8, true, initialOwner) : nullptr;
}

HMUTEX OpenMutex(const std::string& name) { return openMutex(Machine::Desktop, name, false, false); }

HMUTEX OpenMutex(const std::u16string& name) {
  std::string utf8;
  return detail::HandheldObjectName(name, utf8) ? openMutex(Machine::Handheld, utf8, false, false) : nullptr;
}

DWORD WaitForMutex(HMUTEX mutex, DWORD timeoutMs) {
  if (!mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  const auto deadline = timeoutMs == INFINITE ? Clock::time_point::max()
                                              : Clock::now() + std::chrono::milliseconds(timeoutMs);
  const auto me = std::this_thread::get_id();
  std::unique_lock<std::mutex> hold(mutex->lock);
  if (mutex->owner == me) {
    ++mutex->depth;
    return WAIT_OBJECT_0;
  }
  // Another thread owns (or is acquiring) it through this same handle: the
  // flock would not keep us out, so wait for that thread here first.
  while (mutex->owner != std::thread::id()) {
    if (timeoutMs == INFINITE) {
      mutex->released.wait(hold);
    } else if (mutex->released.wait_until(hold, deadline) == std::cv_status::timeout &&
               mutex->owner != std::thread::id()) {
      return WAIT_TIMEOUT;
    }
  }
  mutex->owner = me;
  hold.unlock();
  const DWORD result = lockOwnership(mutex->ownFd, timeoutMs, deadline);
  hold.lock();
  if (result == WAIT_OBJECT_0) {
    mutex->depth = 1;
  } else {
    mutex->owner = std::thread::id();
    mutex->released.notify_all();
  }
  return result;
}

BOOL ReleaseMutex(HMUTEX mutex) {
  if (!mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(mutex->lock);
  if (mutex->owner != std::this_thread::get_id() || mutex->depth == 0) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  if (--mutex->depth == 0) {
    detail::LockFile(mutex->ownFd, LOCK_UN);
    mutex->owner = std::thread::id();
    mutex->released.notify_all();
  }
  return TRUE;
}

BOOL CloseHandle(HMUTEX mutex) {
  if (!mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    detail::ObjectGuard guard(mutex->machine);
    if (mutex->ownFd >= 0) {
      ::close(mutex->ownFd);  // drops ownership held through this handle
      mutex->ownFd = -1;
    }
    // The last handle removes the files; under the guard nobody can be
    // opening them meanwhile. Without the guard the files simply stay and the
    // next creator finds them unlocked, which is just as correct.
    if (guard.Locked() && detail::LockFile(mutex->existFd, LOCK_EX | LOCK_NB)) {
      ::unlink(mutex->path.c_str());
      ::unlink((mutex->path + ".own").c_str());
    }
    closeFds(mutex);
  }
  delete mutex;
  return TRUE;
}

}  // namespace platform
