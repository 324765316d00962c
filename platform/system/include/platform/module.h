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

}  // namespace platform
