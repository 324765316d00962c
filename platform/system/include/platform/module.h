#pragma once
// Loadable modules: shared libraries (dlopen, RTLD_LOCAL) and resource-only
// libraries (Qt binary resource bundles, ".rcc").
//
// Code names libraries by their Windows names ("syncengine.dll",
// "consolelangUS.dll"); ResolveExecutableName maps them to the built files.
// Exports are looked up by name; an export by ordinal N is the C symbol
// "ordinal_N".

#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {

struct Module {
  std::string hostPath;                  // the file that was loaded
  void* dlHandle = nullptr;              // null for a resource-only library
  std::vector<unsigned char> bundle;     // the .rcc bytes of a resource-only library
  std::string resourceRoot;              // set by the resource layer once the bundle is registered
  int refCount = 1;
  bool IsResourceOnly() const { return dlHandle == nullptr; }
};
using HMODULE = Module*;

// The largest resource-only library that is read (bytes).
constexpr size_t MAX_RESOURCE_LIBRARY_SIZE = 64u * 1024u * 1024u;

// Loads a library of the desktop. `name` is a Windows path ("C:\...\x.dll",
// "Z:\...\x.dll") or a bare name, searched in the running program's own folder
// and then in the desktop system folder C:\Windows\System32. A bare name
// without extension gets ".dll". "name.dll" finds "name.so" or, for a
// resource-only library, "name.rcc".
// Loading a file that is already loaded returns the same handle and counts
// one more reference. Null on failure, with the last error:
//   ERROR_MOD_NOT_FOUND   no such library (or a library it needs is missing)
//   ERROR_BAD_EXE_FORMAT  not a loadable library, or a .rcc that is not a Qt
//                         resource bundle or is larger than the limit above
//   ERROR_PROC_NOT_FOUND  the library needs a symbol that nothing provides
// GetModuleErrorDetail then gives the loader's own text for the log.
PLATFORM_API HMODULE LoadLibrary(const std::string& name);
// Loads a library of the handheld: a handheld path ("\Windows\x.dll") or a
// bare name, searched in "\Windows".
PLATFORM_API HMODULE LoadLibrary(const std::u16string& name);

// The address of an export; null with ERROR_PROC_NOT_FOUND when the library
// has none of that name (always for a resource-only library), or
// ERROR_INVALID_HANDLE for a handle that is not loaded.
PLATFORM_API void* GetProcAddress(HMODULE module, const std::string& name);
// The export by ordinal: the symbol "ordinal_<n>".
PLATFORM_API void* GetProcAddressOrdinal(HMODULE module, unsigned n);

// Drops one reference; the last one unloads the library and frees the
// record. FALSE with ERROR_INVALID_HANDLE for a handle that is not loaded.
PLATFORM_API BOOL FreeLibrary(HMODULE module);

// The loader's detail text of the calling thread's last failed load or lookup
// (dlerror's text or the reason a bundle was refused); empty after a success.
PLATFORM_API std::string GetModuleErrorDetail();

// Called (once, on the thread of the last FreeLibrary) just before a module
// record is destroyed, so that a layer which registered the record's bundle
// can unregister it first. One callback per process; null removes it.
using ModuleReleaseCallback = void (*)(Module* module);
PLATFORM_API void SetModuleReleaseCallback(ModuleReleaseCallback callback);

}  // namespace platform
