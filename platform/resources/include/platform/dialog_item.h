#pragma once
// Turning a control of a dialog template into one of the program's own
// control classes, as the originals' dialogs subclass a template control.
//
// A template names its controls c<id> (the system's control ids). The
// program's class (a self-drawn label, a check-box tree, a menu button, ...)
// is a widget of its own; AdoptDlgItem puts it where the template's widget
// was and removes the template's widget, so the dialog looks up the control
// by its id as before (ResourceDialog::GetDlgItem finds the new widget).
//
//   CColorLabel m_status{1};                    // a member of the dialog
//   platform::DlgItemFace face;
//   platform::AdoptDlgItem(this, 4001, &m_status, &face);
//   m_status.setText(face.text);
//
// What the new widget takes over: the parent, the place in the parent's
// layout (row, column and span of a grid included) or, without a layout, the
// geometry; the name c<id>; the stacking and tab order; an explicit disabled
// or hidden state; a font set in the template; tool tip, status tip and
// what's-this texts; size policy and size limits; and the template's dynamic
// properties (so a template can carry flags a control class reads). What the
// template said of its text and alignment comes back in DlgItemFace, because
// each control class keeps its text its own way.
//
// Widgets live on the GUI thread; call it there.

#include <QString>
#include <Qt>

#include "platform/export.h"

class QWidget;

namespace platform {

struct DlgItemFace {
  QString className;           // the template widget's class, "QLabel", "QPushButton", ...
  QString text;                // label, button or line-edit text, group-box title, else the window title
  Qt::Alignment alignment{};   // of a label or line edit; empty for other classes
};

// Puts `control` in place of the widget named c<id> below `dialog` and
// deletes that widget. False (nothing changed) when there is no such widget,
// when `control` is null or is that widget itself.
PLATFORM_API bool AdoptDlgItem(QWidget* dialog, int id, QWidget* control, DlgItemFace* face = nullptr);

// The id of a widget named c<id> (1 to 65535); 0 for any other name.
PLATFORM_API int DlgItemId(const QWidget* widget);

}  // namespace platform
