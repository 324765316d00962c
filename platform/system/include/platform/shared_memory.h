#pragma once
// Named shared memory blocks of a machine.
//
// A block is the file run/shm-<name> (mode 0600) of the machine, mapped with
// mmap(MAP_SHARED); names are encoded as for mutexes (platform/mutex.h). Each
// handle and each mapped view keeps a shared flock on the file, so the block
// exists while some live process holds it; the first process to create it
// after all others have gone (or died) finds it zeroed. Creating, opening and
// closing run under the machine's object guard lock, so the answer to
// "did it exist?" is race-free between processes.
//
// The desktop overloads take std::string, the handheld ones std::u16string.

#include <cstddef>
#include <string>

#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {

struct SharedMemoryObject;
using HSHAREDMEM = SharedMemoryObject*;

// Creates the block of `size` bytes (size > 0), or opens it when it exists.
// Null on failure (last error set). On success the last error is
// ERROR_ALREADY_EXISTS when the block existed (its size is then at least
// `size`: a smaller existing block is grown, zero-filled), else ERROR_SUCCESS
// and the whole block is zero.
PLATFORM_API HSHAREDMEM CreateSharedMemory(const std::string& name, size_t size);
PLATFORM_API HSHAREDMEM CreateSharedMemory(const std::u16string& name, size_t size);

// Opens an existing block; null with ERROR_FILE_NOT_FOUND when no live
// process holds it.
PLATFORM_API HSHAREDMEM OpenSharedMemory(const std::string& name);
PLATFORM_API HSHAREDMEM OpenSharedMemory(const std::u16string& name);

// The block's size in bytes (0 for a null handle).
PLATFORM_API size_t SharedMemorySize(HSHAREDMEM block);

// Maps a read-write view of the whole block. Null on failure. The view stays
// valid, and keeps the block alive, until UnmapSharedMemory, even after the
// handle is closed.
PLATFORM_API void* MapSharedMemory(HSHAREDMEM block);

// Unmaps a view returned by MapSharedMemory. FALSE with ERROR_INVALID_PARAMETER
// for anything else.
PLATFORM_API BOOL UnmapSharedMemory(void* view);

// Closes the handle. FALSE with ERROR_INVALID_HANDLE for a null handle.
PLATFORM_API BOOL CloseHandle(HSHAREDMEM block);

}  // namespace platform
