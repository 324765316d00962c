#pragma once
// Resources by number as Qt objects: dialog templates, menus, bitmaps and
// icons; with everything of platform/resource_data.h (bundles, each module's
// resources, texts, the menus' and tool bars' descriptions), which code
// without Qt includes instead.

#include <QIcon>
#include <QPixmap>

#include "platform/resource_data.h"

class QMenu;
class QWidget;

namespace platform {

// A new widget built from dialog template id (top-level form of the .ui), with
// the given parent; null when missing or unreadable. The caller owns it (or
// its parent does).
PLATFORM_API QWidget* LoadDialogTemplate(HMODULE module, UINT id, QWidget* parent);
inline QWidget* LoadDialogTemplate(UINT id, QWidget* parent) {
  return LoadDialogTemplate(detail::ResourceSourceOf(ProgramModule(), detail::ResourceKind::Dialog, id), id,
                            parent);
}

// A new QMenu of the description: pop-ups become sub-menus, every command an
// action whose data() is its id and whose objectName is "c<id>".
PLATFORM_API QMenu* CreateMenuFromDescription(const std::vector<MenuItem>& items, QWidget* parent);
PLATFORM_API QMenu* LoadMenu(HMODULE module, UINT id, QWidget* parent = nullptr);
inline QMenu* LoadMenu(UINT id, QWidget* parent = nullptr) {
  return LoadMenu(detail::ResourceSourceOf(ProgramModule(), detail::ResourceKind::Menu, id), id, parent);
}

// Pictures; null QPixmap/QIcon when missing.
PLATFORM_API QPixmap LoadBitmap(HMODULE module, UINT id);
PLATFORM_API QIcon LoadIcon(HMODULE module, UINT id);
inline QPixmap LoadBitmap(UINT id) {
  return LoadBitmap(detail::ResourceSourceOf(ProgramModule(), detail::ResourceKind::Bitmap, id), id);
}
inline QIcon LoadIcon(UINT id) {
  return LoadIcon(detail::ResourceSourceOf(ProgramModule(), detail::ResourceKind::Icon, id), id);
}

}  // namespace platform
