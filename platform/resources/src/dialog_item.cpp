/*
 * Puts a caller's control in the place of the template widget named "c<id>", and reads ids back
 * from such names. AdoptDlgItem finds that widget, records its class, text and alignment through
 * faceOf, takes its layout slot or its geometry, copies its size limits, font, tips, dynamic
 * properties and disabled state, and then deletes it. DlgItemId parses the same "c<id>" form, so
 * the adopted control still answers to its id.
 */
#include "platform/dialog_item.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QVariant>
#include <QWidget>

namespace platform {

namespace {

// Alignment is set only for labels and line edits; for other widgets the face keeps DlgItemFace's
// own alignment, and the window title stands in as text.
DlgItemFace faceOf(const QWidget* widget) {
  DlgItemFace face;
  face.className = QString::fromLatin1(widget->metaObject()->className());
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    face.text = label->text();
    face.alignment = label->alignment();
  } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    face.text = button->text();
  } else if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
    face.text = edit->text();
    face.alignment = edit->alignment();
  } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
    face.text = group->title();
  } else {
    face.text = widget->windowTitle();
  }
  return face;
}

}  // namespace

bool AdoptDlgItem(QWidget* dialog, int id, QWidget* control, DlgItemFace* face) {
  if (!dialog || !control || id <= 0) return false;
  QWidget* placeholder = dialog->findChild<QWidget*>(QStringLiteral("c%1").arg(id));
  // The control must not be the placeholder itself, since the placeholder is deleted at the end.
  if (!placeholder || placeholder == control) return false;
  QWidget* parent = placeholder->parentWidget();
  if (!parent) return false;

  if (face) *face = faceOf(placeholder);
  // Only an explicit hide in the template counts; a widget that is merely not shown yet, because
  // its dialog is not shown, would otherwise make the control invisible.
  const bool hidden = placeholder->isHidden() && placeholder->testAttribute(Qt::WA_WState_ExplicitShowHide);

  // The layout slot when the parent lays it out, else its place and size.
  bool inLayout = false;
  if (QLayout* layout = parent->layout()) {
    // replaceWidget gives back the layout item that held the placeholder, or null when the layout
    // does not hold it; that item is deleted because the layout now holds one for the control.
    if (QLayoutItem* old = layout->replaceWidget(placeholder, control)) {
      delete old;
      inLayout = true;
    }
  }
  if (!inLayout) {
    control->setParent(parent);
    control->setGeometry(placeholder->geometry());
  }

  control->setObjectName(placeholder->objectName());
  control->setSizePolicy(placeholder->sizePolicy());
  // Limits are copied only when the template changed them from Qt's defaults, so the control's own
  // limits stand otherwise.
  if (placeholder->minimumSize() != QSize(0, 0)) control->setMinimumSize(placeholder->minimumSize());
  if (placeholder->maximumSize() != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)) {
    control->setMaximumSize(placeholder->maximumSize());
  }
  // WA_SetFont marks a font set on the placeholder itself rather than inherited from its parent.
  if (placeholder->testAttribute(Qt::WA_SetFont)) control->setFont(placeholder->font());
  if (!placeholder->toolTip().isEmpty()) control->setToolTip(placeholder->toolTip());
  if (!placeholder->statusTip().isEmpty()) control->setStatusTip(placeholder->statusTip());
  if (!placeholder->whatsThis().isEmpty()) control->setWhatsThis(placeholder->whatsThis());
  for (const QByteArray& name : placeholder->dynamicPropertyNames()) {
    control->setProperty(name.constData(), placeholder->property(name.constData()));
  }
  // WA_ForceDisabled is set only when the placeholder itself was disabled, not merely by a
  // disabled ancestor.
  if (placeholder->testAttribute(Qt::WA_ForceDisabled)) control->setEnabled(false);

  // Stacking and tab order: the control goes just behind the template's
  // widget and follows it in the focus chain; removing that widget leaves
  // the control in its place in both.
  control->stackUnder(placeholder);
  if (control->focusPolicy() != Qt::NoFocus && placeholder->window() == control->window()) {
    QWidget::setTabOrder(placeholder, control);
  }
  delete placeholder;
  control->setVisible(!hidden);
  return true;
}

int DlgItemId(const QWidget* widget) {
  if (!widget) return 0;
  const QString name = widget->objectName();
  // "c12" gives 12, while "c", "c012" and names over six characters (longer than "c65535") give 0.
  if (name.size() < 2 || name.size() > 6 || name[0] != QLatin1Char('c') || name[1] == QLatin1Char('0')) return 0;
  bool ok = false;
  const int id = name.mid(1).toInt(&ok);
  // Digits only: "c+12" or "c 12" are not control names.
  for (int i = 1; i < name.size(); ++i) {
    if (!name[i].isDigit()) return 0;
  }
  // A value that fits in six characters but is above 65535, such as "c99999", gives 0.
  return ok && id >= 1 && id <= 65535 ? id : 0;
}

}  // namespace platform
