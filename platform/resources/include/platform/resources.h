#pragma once
// Resources by number: texts, dialog templates, menus, bitmaps and icons of a
// program's interface-language bundle (a Qt binary resource file, ".rcc",
// built from lang/<program>/<LANG>/ by kv_language_bundle) or of the few
// fallback resources compiled into the program itself (kv_fallback_resources).
//
// Inside a bundle:
//   identity            "program=<program>\nlanguage=<LANG>\n"
//   strings/<id>        one text each, UTF-8
//   dialogs/<id>.ui     Qt Designer templates; controls are named c<id>
//   menus/<id>.menu     menu descriptions (format in docs/programs-and-windows.md)
//   toolbars/<id>.toolbar  tool-bar descriptions (platform/toolbar_text.h)
//   bitmaps/<id>.png, icons/<id>.png
//
// A module is a Module record (platform/module.h). Its bundle is checked
// (every offset of the resource file bounded, no compressed entries) and
// registered with Qt once, on first use; a module whose bundle fails the check
// has no resources. Bundles are data: a dialog template can only make Qt's own
// widgets, never load a plug-in.
//
// Lookups with a module look only there; lookups without one go to the
// current resource module and then to the program's own resources.
// A missing resource gives an empty/null result and the last error
// ERROR_RESOURCE_NAME_NOT_FOUND (ERROR_RESOURCE_DATA_NOT_FOUND for a module
// without usable resources).

#include <QIcon>
#include <QPixmap>

#include <optional>
#include <string>
#include <vector>

#include "platform/menu_text.h"
#include "platform/module.h"
#include "platform/toolbar_text.h"
#include "platform/wintypes.h"

class QMenu;
class QWidget;

namespace platform {

// Loads the bundle at the host path and checks that it is a bundle of that
// program and language (compared without regard to case; an empty program or
// language is not checked). Null with the last error set when the file is
// missing (ERROR_FILE_NOT_FOUND), unreadable, too large or not a valid bundle
// (ERROR_BAD_FORMAT), or of another program or language
// (ERROR_RESOURCE_TYPE_NOT_FOUND). The caller frees it with
// FreeLanguageBundle.
HMODULE LoadLanguageBundle(const std::string& hostPath, const std::string& program,
                           const std::string& language);
// The same checks on a module loaded elsewhere (a resource-only library):
// registers its bundle and checks its identity.
bool AttachLanguageBundle(HMODULE module, const std::string& program, const std::string& language);
// Unregisters the bundle and, for a module made by LoadLanguageBundle, frees
// it. A module still current (SetResourceModule) stops being current.
void FreeLanguageBundle(HMODULE module);
// The program and language that a bundle's identity names.
bool GetBundleIdentity(HMODULE module, std::string& program, std::string& language);

// The program's own resources (from kv_fallback_resources; a module without
// resources when the program has none). Never null.
HMODULE ProgramModule();
// The module that lookups without a module use first (null: only the
// program's own). GetResourceModule returns it, or ProgramModule() when none.
void SetResourceModule(HMODULE module);
HMODULE GetResourceModule();

// Texts: UTF-8 for desktop code, UTF-16 for handheld code. Empty when missing.
std::string LoadString(HMODULE module, UINT id);
std::string LoadString(UINT id);
std::u16string LoadStringW(HMODULE module, UINT id);
std::u16string LoadStringW(UINT id);

// A new widget built from dialog template id (top-level form of the .ui), with
// the given parent; null when missing or unreadable. The caller owns it (or
// its parent does).
QWidget* LoadDialogTemplate(HMODULE module, UINT id, QWidget* parent);
QWidget* LoadDialogTemplate(UINT id, QWidget* parent);

// The top-level items of menu id (MenuItem, platform/menu_text.h); nothing
// when missing or malformed.
std::optional<std::vector<MenuItem>> LoadMenuDescription(HMODULE module, UINT id);
std::optional<std::vector<MenuItem>> LoadMenuDescription(UINT id);
// A new QMenu of the description: pop-ups become sub-menus, every command an
// action whose data() is its id and whose objectName is "c<id>".
QMenu* CreateMenuFromDescription(const std::vector<MenuItem>& items, QWidget* parent);
QMenu* LoadMenu(HMODULE module, UINT id, QWidget* parent = nullptr);
QMenu* LoadMenu(UINT id, QWidget* parent = nullptr);

// The tool bar id (ToolBarDescription, platform/toolbar_text.h); nothing when
// missing or malformed. Its images are cut from its strip bitmap with an
// ImageList (platform/image_list.h).
std::optional<ToolBarDescription> LoadToolBarDescription(HMODULE module, UINT id);
std::optional<ToolBarDescription> LoadToolBarDescription(UINT id);

// Pictures; null QPixmap/QIcon when missing.
QPixmap LoadBitmap(HMODULE module, UINT id);
QPixmap LoadBitmap(UINT id);
QIcon LoadIcon(HMODULE module, UINT id);
QIcon LoadIcon(UINT id);

// Used by the code that kv_fallback_resources generates: the resource root of
// the program's own compiled-in resources.
void SetProgramResourceRoot(const char* root);

}  // namespace platform
