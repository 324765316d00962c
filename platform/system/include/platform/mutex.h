#pragma once
// Named mutexes of a machine.
//
// A named mutex is the file run/mutex-<name> of the machine (the name encoded
// into a safe file name, see below). Every open handle holds a shared flock on
// it, so the mutex "exists" exactly while some live process holds a handle: the
// kernel drops the locks of a process that dies. Ownership is an exclusive
// flock on the companion file run/mutex-<name>.own, held from a successful
// wait (or creation with initial ownership) until the owner releases it or
// closes its handle. Creation, opening and closing run under the machine's
// object guard lock (run/objects.lock), so "did it exist?" has one answer even
// when processes race.
//
// As on the originals, ownership belongs to a thread and nests: the owning
// thread may wait again and must release as often. Another thread of the same
// process, through the same or another handle, waits like another process.
// A mutex whose owner died is simply acquired by the next waiter (there is no
// "abandoned" result).
//
// Names: case-sensitive, 1 to 200 bytes of UTF-8; letters, digits, '.', '_'
// and '-' stay as they are, every other byte becomes "%XX", so no name can
// leave run/ or collide with another. An empty or too long name fails with
// ERROR_INVALID_NAME / ERROR_FILENAME_EXCED_RANGE.
//
// The desktop overloads take std::string, the handheld ones std::u16string.

#include <string>

#include "platform/export.h"
#include "platform/wait.h"
#include "platform/wintypes.h"

namespace platform {

struct MutexObject;
using HMUTEX = MutexObject*;

// Creates the named mutex, or opens it when it exists. Returns null on failure
// (last error set). On success the last error is ERROR_ALREADY_EXISTS when the
// mutex existed before the call (initialOwner is then ignored, as on the
// originals), else ERROR_SUCCESS. A handheld name (the UTF-16 forms) with a
// lone surrogate is refused with ERROR_INVALID_NAME, as a file name is.
PLATFORM_API HMUTEX CreateMutex(const std::string& name, bool initialOwner);
PLATFORM_API HMUTEX CreateMutex(const std::u16string& name, bool initialOwner);

// Opens an existing mutex; null with ERROR_FILE_NOT_FOUND when no live
// process holds a handle to one of that name.
PLATFORM_API HMUTEX OpenMutex(const std::string& name);
PLATFORM_API HMUTEX OpenMutex(const std::u16string& name);

// Waits up to timeoutMs (INFINITE: no limit) for ownership. WAIT_OBJECT_0 when
// the calling thread owns it, WAIT_TIMEOUT, or WAIT_FAILED with
// ERROR_INVALID_HANDLE for a null handle.
PLATFORM_API DWORD WaitForMutex(HMUTEX mutex, DWORD timeoutMs);

// Gives up one level of the calling thread's ownership. FALSE with
// ERROR_NOT_OWNER when the calling thread does not own it through this handle.
PLATFORM_API BOOL ReleaseMutex(HMUTEX mutex);

// Closes the handle (dropping any ownership still held through it). The
// mutex ceases to exist when its last handle is closed. FALSE with
// ERROR_INVALID_HANDLE for a null handle.
PLATFORM_API BOOL CloseHandle(HMUTEX mutex);

}  // namespace platform
