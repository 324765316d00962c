#include "deskfoundation/prefs_sub_dlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// A multi-line edit that takes Enter as a line break.
bool wantsReturn(const QWidget* widget) {
  if (widget->property("wantReturn") == QVariant(false)) return false;
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
  if (const auto* rich = qobject_cast<const QTextEdit*>(widget)) return !rich->isReadOnly();
  return false;
}

// The edit itself or its viewport has the focus.
QWidget* editOf(QWidget* focus) {
  for (QWidget* widget = focus; widget; widget = widget->parentWidget()) {
    if (qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QTextEdit*>(widget)) return widget;
  }
  return focus;
}

}  // namespace

CPrefsSubDlg::CPrefsSubDlg(platform::UINT templateId, QWidget* parent)
    : ResourceDialog(templateId, nullptr), m_nTemplateID(templateId) {
  (void)parent;
}

CPrefsSubDlg::~CPrefsSubDlg() {
  if (m_bCreated) qApp->removeEventFilter(this);
  m_pHost = nullptr;
}

platform::BOOL CPrefsSubDlg::Create(platform::UINT templateId, QWidget* host) {
  (void)templateId;  // the template was loaded by the constructor
  if (m_bCreated || !HasTemplate()) return platform::FALSE;
  setParent(host, Qt::Widget);
  hide();
  m_bCreated = true;
  // Keys pressed in the panel pass the panel first, as the system's
  // pre-translation lets a dialog see its controls' keys.
  qApp->installEventFilter(this);
  OnInitDialog();
  return platform::TRUE;
}

platform::BOOL CPrefsSubDlg::UpdateData(platform::BOOL saveAndValidate) { return DoDataExchange(saveAndValidate); }

platform::BOOL CPrefsSubDlg::DoDataExchange(platform::BOOL) { return platform::TRUE; }

bool CPrefsSubDlg::OnInitDialog() {
  UpdateData(platform::FALSE);
  return true;
}

void CPrefsSubDlg::OnOK() { EndDialog(kIdOk); }

void CPrefsSubDlg::OnCancel() { EndDialog(kIdCancel); }

platform::BOOL CPrefsSubDlg::PreTranslateMessage(QWidget* target, QKeyEvent* event) {
  (void)target;
  if (event->key() == Qt::Key_Escape) return platform::TRUE;
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return platform::FALSE;
  QWidget* focus = QApplication::focusWidget();
  // The edit takes the key as a line break: it goes on to the edit, which
  // keeps it.
  if (focus && isAncestorOf(focus) && wantsReturn(editOf(focus))) return platform::FALSE;
  // Anything else goes to the host's dialog handling, past the panel's own.
  QWidget* host = parentWidget();
  if (!host) return platform::FALSE;
  QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text());
  QCoreApplication::sendEvent(host, &copy);
  return platform::TRUE;
}

bool CPrefsSubDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
    auto* target = static_cast<QWidget*>(watched);
    if ((target == this || isAncestorOf(target)) && PreTranslateMessage(target, static_cast<QKeyEvent*>(event))) {
      return true;
    }
  }
  return ResourceDialog::eventFilter(watched, event);
}
