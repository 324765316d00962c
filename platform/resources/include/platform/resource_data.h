#pragma once
// Resources by number: texts, dialog templates, menus, bitmaps and icons of a
// program's interface-language bundle (a Qt binary resource file, ".rcc",
// built from lang/<program>/<LANG>/ by kv_language_bundle) or of the few
// fallback resources compiled into a program or library itself
// (kv_fallback_resources).
//
// Inside a bundle:
//   identity            "program=<program>\nlanguage=<LANG>\n"
//   strings/<id>        one text each, UTF-8
//   dialogs/<id>.ui     Qt Designer templates; controls are named c<id>
//   menus/<id>.menu     menu descriptions (format in docs/programs-and-windows.md)
//   toolbars/<id>.toolbar  tool-bar descriptions (platform/toolbar_text.h)
//   bitmaps/<id>.png, icons/<id>.png
//
// A language bundle is a resource-only library (platform/module.h): its
// bytes are checked (every offset of the resource file bounded, every name
// non-empty, no compressed entries) and registered with Qt once, on first
// use; a module whose bundle fails the check has no resources. Bundles are
// data: a dialog template can only make Qt's own widgets, never load a
// plug-in.
//
// Each module of the process (the program and every library) has resources of
// its own: the fallback resources compiled into it, found by its module
// handle (LoadString(hLibrary, id) reads a library's own texts), and a
// current resource module of its own (SetResourceModule). Lookups with a
// module look only there. Lookups without one are made for the module whose
// code calls them: they go to its current resource module and then to its own
// resources (ProgramModule()), so several libraries loaded into one program
// each keep their own texts and icons.
// A missing resource gives an empty/null result and the last error
// ERROR_RESOURCE_NAME_NOT_FOUND (ERROR_RESOURCE_DATA_NOT_FOUND for a module
// without usable resources).
//
// This header is the part without Qt (bundles, modules, texts, the menus' and
// tool bars' descriptions), for code that links no Qt; platform/resources.h
// adds the dialog templates, menus and pictures as Qt objects.

#include <optional>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/menu_text.h"
#include "platform/module.h"
#include "platform/toolbar_text.h"
#include "platform/wintypes.h"

namespace platform {


// Loads the bundle at the host path as a resource-only library
// (LoadDataLibrary, with its one size limit) and checks that it is a bundle
// of that program and language (compared without regard to case; an empty
// program or language is not checked). Null with the last error set when the
// file is missing (ERROR_FILE_NOT_FOUND), unreadable (ERROR_ACCESS_DENIED),
// too large or not a valid bundle (ERROR_BAD_FORMAT), or of another program
// or language (ERROR_RESOURCE_TYPE_NOT_FOUND). The caller frees it with
// FreeLanguageBundle.
PLATFORM_API HMODULE LoadLanguageBundle(const std::string& hostPath, const std::string& program,
                                        const std::string& language);
// The same checks on a resource-only library loaded with LoadLibrary:
// registers its bundle and checks its identity. A library of code is not a
// bundle (ERROR_BAD_FORMAT).
PLATFORM_API bool AttachLanguageBundle(HMODULE module, const std::string& program, const std::string& language);
// Drops the reference LoadLanguageBundle took (FreeLibrary). When the last
// reference goes, the bundle is unregistered before its bytes go, and every
// module that had it as its current resource module falls back to its own
// resources.
PLATFORM_API void FreeLanguageBundle(HMODULE module);
// The program and language that a bundle's identity names.
PLATFORM_API bool GetBundleIdentity(HMODULE module, std::string& program, std::string& language);

namespace detail {

// An address inside the module that includes this header: one for each
// program and library (hidden, so never shared between modules).
__attribute__((visibility("hidden"))) inline const char g_moduleAnchor = 0;

enum class ResourceKind { String, Dialog, Menu, Bitmap, Icon, ToolBar };

// The calls behind the lookups without a module, made for `owner`, the
// module whose code asks (see ProgramModule below).
PLATFORM_API void SetResourceModuleOf(HMODULE owner, HMODULE module);
PLATFORM_API HMODULE GetResourceModuleOf(HMODULE owner);
// The module a lookup of `owner` without a module reads: its current
// resource module when that has the resource, else its own.
PLATFORM_API HMODULE ResourceSourceOf(HMODULE owner, ResourceKind kind, UINT id);

// Used by the code that kv_fallback_resources generates: the resource root
// of a module's own compiled-in resources, from its start until its end.
PLATFORM_API void RegisterModuleResources(HMODULE owner, const char* root);
PLATFORM_API void UnregisterModuleResources(HMODULE owner);

}  // namespace detail

// The calling module's own resources: the program's, or the library's whose
// code calls it (from kv_fallback_resources; a module without resources when
// it has none). Never null. These and the lookups without a module below are
// inline so that they are compiled into the module that calls them: a
// function of the layer's own libraries that looks up for its caller takes
// the caller's module, or is inline itself (ImageList::Create).
inline HMODULE ProgramModule() { return GetModuleHandleFromAddress(&detail::g_moduleAnchor); }
// The module that the calling module's lookups without a module use first
// (null: only its own). GetResourceModule returns it, or ProgramModule()
// when none.
inline void SetResourceModule(HMODULE module) { detail::SetResourceModuleOf(ProgramModule(), module); }
inline HMODULE GetResourceModule() { return detail::GetResourceModuleOf(ProgramModule()); }

// Texts: UTF-8 for desktop code, UTF-16 for handheld code. Empty when missing.
PLATFORM_API std::string LoadString(HMODULE module, UINT id);
PLATFORM_API std::u16string LoadStringW(HMODULE module, UINT id);
inline std::string LoadString(UINT id) {
  return LoadString(detail::ResourceSourceOf(ProgramModule(), detail::ResourceKind::String, id), id);
}
inline std::u16string LoadStringW(UINT id) {
  return LoadStringW(detail::ResourceSourceOf(ProgramModule(), detail::ResourceKind::String, id), id);
}

// The top-level items of menu id (MenuItem, platform/menu_text.h); nothing
// when missing or malformed.
PLATFORM_API std::optional<std::vector<MenuItem>> LoadMenuDescription(HMODULE module, UINT id);
inline std::optional<std::vector<MenuItem>> LoadMenuDescription(UINT id) {
  return LoadMenuDescription(detail::ResourceSourceOf(ProgramModule(), detail::ResourceKind::Menu, id), id);
}
// The tool bar id (ToolBarDescription, platform/toolbar_text.h); nothing when
// missing or malformed. Its images are cut from its strip bitmap with an
// ImageList (platform/image_list.h).
PLATFORM_API std::optional<ToolBarDescription> LoadToolBarDescription(HMODULE module, UINT id);
inline std::optional<ToolBarDescription> LoadToolBarDescription(UINT id) {
  return LoadToolBarDescription(detail::ResourceSourceOf(ProgramModule(), detail::ResourceKind::ToolBar, id), id);
}

}  // namespace platform
