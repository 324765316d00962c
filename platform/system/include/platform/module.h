#pragma once
// Loadable modules: libraries of code (shared objects, opened with dlopen and
// RTLD_LOCAL) and resource-only libraries (data files, read whole and never
// run).
//
// Code names libraries by their Windows names ("syncengine.dll",
// "consolelangUS.dll"); ResolveExecutableName maps them to the built files
// ("name.so", or "name.rcc" for a resource-only library). Exports are looked up
// by name; an export by ordinal N is the C symbol "ordinal_N".
//
// A module handle names one module of the process: a library loaded here, the
// program itself, or any other shared object of the process
// (GetModuleHandleFromAddress). What a handle holds belongs to this layer; the
// layers above ask for what they need through the functions below.
//
// Start and end routines. A library of code may export
//   KV_LIBRARY_EXPORT BOOL KvLibraryStart(HMODULE self);
//   KV_LIBRARY_EXPORT void KvLibraryEnd(HMODULE self);
// LoadLibrary calls KvLibraryStart once the library is in memory, before it
// hands out the first reference. FALSE refuses the load: KvLibraryEnd runs (so
// that it can undo what the start did), the library is unloaded and LoadLibrary
// fails with ERROR_DLL_INIT_FAILED. FreeLibrary calls KvLibraryEnd when the
// last reference goes, before the library is unloaded. Loading the library
// again starts it again. Both run on the loading or freeing thread while the
// loader is held: they may load and free libraries themselves, but must not
// wait for another thread that does.

#include <cstddef>
#include <string>

#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {

struct Module;
using HMODULE = Module*;

// Marks an entry point of a library that others look up by name
// (GetProcAddress): C linkage, exported; everything else of a library stays
// hidden.
#define KV_LIBRARY_EXPORT extern "C" __attribute__((visibility("default")))

// The start and end routines a library may export (see above).
using LibraryStartRoutine = BOOL (*)(HMODULE self);
using LibraryEndRoutine = void (*)(HMODULE self);

// Loads a library of the desktop. `name` is a Windows path ("C:\...\x.dll",
// "Z:\...\x.dll") or a bare name, searched in the running program's own folder
// and then in the desktop system folder C:\Windows\System32. A bare name
// without extension gets ".dll". "name.dll" finds "name.so" or, for a
// resource-only library, "name.rcc".
// Loading a file that is already loaded returns the same handle and counts
// one more reference. Null on failure, with the last error:
//   ERROR_MOD_NOT_FOUND   no such library (or a library it needs is missing)
//   ERROR_BAD_EXE_FORMAT  not a loadable library, or a resource-only library
//                         that is empty or larger than 64 MiB
//   ERROR_PROC_NOT_FOUND  the library needs a symbol that nothing provides
//   ERROR_ACCESS_DENIED   the file cannot be read
//   ERROR_DLL_INIT_FAILED its start routine refused the load
// GetModuleErrorDetail then gives the loader's own text for the log.
PLATFORM_API HMODULE LoadLibrary(const std::string& name);
// Loads a library of the handheld: a handheld path ("\Windows\x.dll") or a
// bare name, searched in "\Windows".
PLATFORM_API HMODULE LoadLibrary(const std::u16string& name);
// Loads the file at a host path as a resource-only library, whatever its name:
// its bytes are read (with the limit above), never run. The same file loaded
// again is the same module with one more reference. Errors as LoadLibrary's.
PLATFORM_API HMODULE LoadDataLibrary(const std::string& hostPath);

// The address of an export; null with ERROR_PROC_NOT_FOUND when the library
// has none of that name (always for a resource-only library), or
// ERROR_INVALID_HANDLE for a handle that names no module.
PLATFORM_API void* GetProcAddress(HMODULE module, const std::string& name);
// The export by ordinal: the symbol "ordinal_<n>".
PLATFORM_API void* GetProcAddressOrdinal(HMODULE module, unsigned n);

// Drops one reference taken by LoadLibrary or LoadDataLibrary; the last one
// runs the end routine and unloads the library. FALSE with
// ERROR_INVALID_HANDLE for a handle that holds no reference.
PLATFORM_API BOOL FreeLibrary(HMODULE module);

// The loader's detail text of the calling thread's last failed load or lookup
// (dlerror's text or the reason a file was refused); empty after a success.
PLATFORM_API std::string GetModuleErrorDetail();

// The module that holds the address: the program (also for a null address),
// a library loaded here, or any other shared object of the process. The
// handle takes no reference and is valid while that module stays loaded; a
// library loaded with LoadLibrary has the handle LoadLibrary returned. Null
// with ERROR_MOD_NOT_FOUND for an address outside every module.
PLATFORM_API HMODULE GetModuleHandleFromAddress(const void* address);

// The bytes of a resource-only library, valid while it is loaded. False with
// ERROR_RESOURCE_DATA_NOT_FOUND for a library of code, ERROR_INVALID_HANDLE
// for a handle that names no module.
PLATFORM_API bool GetModuleData(HMODULE module, const unsigned char*& data, size_t& size);

// Called (once, on the thread that freed it) when a module goes: after the end
// routine of a library of code has run and before the handle stops naming
// anything, so that a layer which keeps something per module (the resources
// of a module, a registered bundle) can let it go. One callback per process;
// null removes it.
using ModuleReleaseCallback = void (*)(HMODULE module);
PLATFORM_API void SetModuleReleaseCallback(ModuleReleaseCallback callback);

}  // namespace platform
