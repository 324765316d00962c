#include "platform/shared_memory.h"

#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "named_object.h"
#include "platform/error.h"
#include "platform/text.h"

namespace platform {

// One open of a block. The descriptor carries the shared flock that says
// "this process holds the block"; it stays open while the handle or any view
// made through it lives.
struct SharedMemoryObject {
  std::string path;
  Machine machine = Machine::Desktop;
  int fd = -1;
  size_t size = 0;
  bool handleOpen = true;
  int views = 0;
};

namespace {

std::mutex g_viewsLock;
std::map<void*, SharedMemoryObject*> g_views;  // view address -> its block

void fail(SharedMemoryObject* block, uint32_t error) {
  if (block->fd >= 0) ::close(block->fd);
  delete block;
  SetLastError(error);
}

// Called with g_viewsLock held once neither the handle nor a view is left.
void destroy(SharedMemoryObject* block) {
  detail::ObjectGuard guard(block->machine);
  // The last holder removes the file; the next creator makes a fresh one.
  if (guard.Locked() && detail::LockFile(block->fd, LOCK_EX | LOCK_NB)) ::unlink(block->path.c_str());
  ::close(block->fd);
  delete block;
}

HSHAREDMEM openBlock(Machine machine, const std::string& name, bool create, size_t size) {
  if (create && size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string encoded;
  if (!detail::EncodeObjectName(name, encoded)) return nullptr;
  detail::ObjectGuard guard(machine);
  if (!guard.Locked()) return nullptr;

  auto* block = new SharedMemoryObject;
  block->machine = machine;
  block->path = MachineRunDir(machine) + "/shm-" + encoded;
  block->fd = detail::OpenRunFile(block->path, create);
  if (block->fd < 0) {
    const uint32_t error = GetLastError();
    fail(block, error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error);
    return nullptr;
  }
  // Free for an exclusive lock means no live process holds the block.
  const bool isNew = detail::LockFile(block->fd, LOCK_EX | LOCK_NB);
  if (!isNew && errno != EWOULDBLOCK) {
    fail(block, ErrorFromErrno(errno));
    return nullptr;
  }
  if (isNew && !create) {
    ::unlink(block->path.c_str());  // left behind by processes that died
    fail(block, ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (isNew) {
    // Whatever a dead holder left is discarded: the new block reads as zeros.
    if (::ftruncate(block->fd, 0) != 0 || ::ftruncate(block->fd, static_cast<off_t>(size)) != 0) {
      fail(block, ErrorFromErrno(errno));
      return nullptr;
    }
  }
  if (!detail::LockFile(block->fd, LOCK_SH)) {
    fail(block, ErrorFromErrno(errno));
    return nullptr;
  }
  struct stat st {};
  if (::fstat(block->fd, &st) != 0) {
    fail(block, ErrorFromErrno(errno));
    return nullptr;
  }
  block->size = static_cast<size_t>(st.st_size);
  if (create && block->size < size) {
    if (::ftruncate(block->fd, static_cast<off_t>(size)) != 0) {
      fail(block, ErrorFromErrno(errno));
      return nullptr;
    }
    block->size = size;
  }
  if (block->size == 0) {  // only a foreign file can look like this
    fail(block, ERROR_INVALID_DATA);
    return nullptr;
  }
  SetLastError(isNew ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return block;
}

}  // namespace

HSHAREDMEM CreateSharedMemory(const std::string& name, size_t size) {
  return openBlock(Machine::Desktop, name, true, size);
}

HSHAREDMEM CreateSharedMemory(const std::u16string& name, size_t size) {
  std::string utf8;
  return detail::HandheldObjectName(name, utf8) ? openBlock(Machine::Handheld, utf8, true, size) : nullptr;
}

HSHAREDMEM OpenSharedMemory(const std::string& name) { return openBlock(Machine::Desktop, name, false, 0); }

HSHAREDMEM OpenSharedMemory(const std::u16string& name) {
  std::string utf8;
  return detail::HandheldObjectName(name, utf8) ? openBlock(Machine::Handheld, utf8, false, 0) : nullptr;
}

size_t SharedMemorySize(HSHAREDMEM block) { return block ? block->size : 0; }

void* MapSharedMemory(HSHAREDMEM block) {
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* view = ::mmap(nullptr, block->size, PROT_READ | PROT_WRITE, MAP_SHARED, block->fd, 0);
  if (view == MAP_FAILED) {
    SetLastErrorFromErrno(errno);
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(g_viewsLock);
  g_views[view] = block;
  ++block->views;
  return view;
}

BOOL UnmapSharedMemory(void* view) {
  std::lock_guard<std::mutex> hold(g_viewsLock);
  const auto it = g_views.find(view);
  if (it == g_views.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SharedMemoryObject* block = it->second;
  g_views.erase(it);
  ::munmap(view, block->size);
  if (--block->views == 0 && !block->handleOpen) destroy(block);
  return TRUE;
}

BOOL CloseHandle(HSHAREDMEM block) {
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(g_viewsLock);
  block->handleOpen = false;
  if (block->views == 0) destroy(block);
  return TRUE;
}

}  // namespace platform
