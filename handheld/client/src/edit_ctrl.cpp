#include "pdaclient/edit_ctrl.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include <atomic>

#include "pdafoundation/message_box.h"
#include "pdashell/input_panel.h"
#include "pdashell/popup_menu.h"
#include "pdashell/tap_and_hold.h"
#include "platform/messagebox.h"

namespace {
std::atomic<bool> g_autoInputPanel{true};

bool clipboardHasText() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  return data && data->hasText();
}
}  // namespace

bool GetAutoInputPanel() { return g_autoInputPanel.load(); }
void SetAutoInputPanel(bool on) { g_autoInputPanel.store(on); }

CEditCtrl::CEditCtrl() = default;
CEditCtrl::~CEditCtrl() = default;

bool CEditCtrl::Attach(QWidget* edit) {
  auto* line = qobject_cast<QLineEdit*>(edit);
  auto* text = qobject_cast<QPlainTextEdit*>(edit);
  if (!line && !text) return false;
  if (m_widget) m_widget->removeEventFilter(this);
  m_widget = edit;
  m_line = line;
  m_text = text;
  edit->installEventFilter(this);
  setParent(edit);
  return true;
}

std::u16string TextWithCrLf(std::u16string_view typed) {
  std::u16string text;
  text.reserve(typed.size());
  for (const char16_t c : typed) {
    if (c == u'\n') text += u'\r';
    text += c;
  }
  return text;
}

std::u16string CEditCtrl::ShownText() const {
  if (m_line) return m_line->text().toStdU16String();
  if (m_text) return m_text->toPlainText().toStdU16String();
  return {};
}

std::u16string CEditCtrl::GetText() const {
  std::u16string shown = ShownText();
  if (m_bGiven && shown == m_strShown) return m_strGiven;
  return m_text ? TextWithCrLf(shown) : shown;
}

void CEditCtrl::SetText(const std::u16string& text) {
  if (m_line) m_line->setText(QString::fromStdU16String(text));
  if (m_text) m_text->setPlainText(QString::fromStdU16String(text));
  m_strGiven = text;
  m_strShown = ShownText();
  m_bGiven = m_widget != nullptr;
}

void CEditCtrl::RefuseChange() {
  if (!m_strReadOnlyNote.empty()) PdaMessageBox(m_strReadOnlyNote, platform::MB_OK | platform::MB_ICONINFORMATION);
}

void CEditCtrl::SetSel(int start, int end) {
  if (m_line) {
    if (start < 0) {
      m_line->deselect();
    } else {
      const int last = end < 0 ? m_line->text().size() : end;
      m_line->setSelection(start, last - start);
    }
  }
  if (m_text) {
    QTextCursor cursor = m_text->textCursor();
    if (start < 0) {
      cursor.clearSelection();
    } else {
      cursor.setPosition(start);
      cursor.setPosition(end < 0 ? m_text->document()->characterCount() - 1 : end, QTextCursor::KeepAnchor);
    }
    m_text->setTextCursor(cursor);
  }
}

bool CEditCtrl::HasSelection() const {
  if (m_line) return m_line->hasSelectedText();
  if (m_text) return m_text->textCursor().hasSelection();
  return false;
}

void CEditCtrl::SetReadOnly(bool readOnly) {
  m_bReadOnly = readOnly ? 1 : 0;
  m_bKeyRefused = false;
  if (m_line) m_line->setReadOnly(readOnly);
  if (m_text) m_text->setReadOnly(readOnly);
}

bool CEditCtrl::OnCommand(platform::UINT id) {
  if (!m_widget) return false;
  if (m_bReadOnly && (id == ID_EDIT_UNDO || id == ID_EDIT_CUT || id == ID_EDIT_PASTE || id == ID_EDIT_CLEAR)) {
    RefuseChange();
    return true;
  }
  switch (id) {
    case ID_EDIT_UNDO:
      if (m_line) m_line->undo();
      if (m_text) m_text->undo();
      return true;
    case ID_EDIT_CUT:
      if (m_line) m_line->cut();
      if (m_text) m_text->cut();
      return true;
    case ID_EDIT_COPY:
      if (m_line) m_line->copy();
      if (m_text) m_text->copy();
      return true;
    case ID_EDIT_PASTE:
      if (m_line) m_line->paste();
      if (m_text) m_text->paste();
      return true;
    case ID_EDIT_CLEAR:
      if (m_line) m_line->del();
      if (m_text) m_text->textCursor().removeSelectedText();
      return true;
    case ID_EDIT_SELECT_TEXT:
      // Everything, scrolled to the caret.
      if (m_line) m_line->selectAll();
      if (m_text) {
        m_text->selectAll();
        m_text->ensureCursorVisible();
      }
      return true;
    case ID_EDIT_REMOVE_SELECTION:
      // Nothing selected, scrolled to the caret, then the caret to the start.
      SetSel(-1, -1);
      if (m_line) m_line->setCursorPosition(0);
      if (m_text) {
        m_text->ensureCursorVisible();
        QTextCursor cursor = m_text->textCursor();
        cursor.setPosition(0);
        m_text->setTextCursor(cursor);
        m_text->ensureCursorVisible();
      }
      return true;
    default:
      return false;
  }
}

bool CEditCtrl::OnUpdateCommand(platform::UINT id, platform::CommandState& state) {
  if (!m_widget) return false;
  switch (id) {
    case ID_EDIT_UNDO:
      state.enabled = !m_bReadOnly && (m_line ? m_line->isUndoAvailable() : m_text->document()->isUndoAvailable());
      return true;
    case ID_EDIT_CUT:
    case ID_EDIT_CLEAR:
      state.enabled = !m_bReadOnly && HasSelection();
      return true;
    case ID_EDIT_COPY:
    case ID_EDIT_REMOVE_SELECTION:
      state.enabled = HasSelection();
      return true;
    case ID_EDIT_PASTE:
      state.enabled = !m_bReadOnly && clipboardHasText();
      return true;
    case ID_EDIT_SELECT_TEXT:
      state.enabled = true;
      return true;
    default:
      return false;
  }
}

bool CEditCtrl::OnChar(QKeyEvent*) { return !m_bReadOnly; }

bool CEditCtrl::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_widget) return false;
  switch (event->type()) {
    case QEvent::FocusIn:
      if (!m_bReadOnly && GetAutoInputPanel()) platform::SipShowIM(platform::SIPF_ON);
      break;
    case QEvent::FocusOut:
      if (!m_bReadOnly && GetAutoInputPanel()) {
        platform::SipShowIM(platform::SIPF_OFF);
        PdaPumpMessages(0);
      }
      break;
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->text().isEmpty() || OnChar(key)) break;
      // The first key that would have changed the text of a read-only edit
      // says why it did not (once: the keys after it would only repeat it,
      // and the text visibly stays as it is).
      if (m_bReadOnly && !m_bKeyRefused &&
          (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0) {
        m_bKeyRefused = true;
        RefuseChange();
      }
      return true;
    }
    default:
      break;
  }
  return false;
}

CMultiLineEditCtrl::CMultiLineEditCtrl()
    : m_crBackground(platform::GetSysColor(platform::COLOR_WINDOW)),
      m_crText(platform::GetSysColor(platform::COLOR_WINDOWTEXT)) {}

CMultiLineEditCtrl::~CMultiLineEditCtrl() = default;

bool CMultiLineEditCtrl::Attach(QWidget* edit) {
  if (!CEditCtrl::Attach(edit)) return false;
  // The formatting rectangle begins 5 pixels in.
  if (m_line) m_line->setTextMargins(5, 0, 0, 0);
  if (m_text) m_text->document()->setDocumentMargin(5);
  new platform::TapAndHold(edit, [this](QPoint point) { PopupMenuAt(point); });
  return true;
}

void CMultiLineEditCtrl::ApplyColours() {
  if (!m_widget) return;
  QPalette palette = m_widget->palette();
  palette.setColor(QPalette::Base, platform::ColorFromColorRef(m_crBackground));
  palette.setColor(QPalette::Text, platform::ColorFromColorRef(m_crText));
  m_widget->setPalette(palette);
}

QWidget* CMultiLineEditCtrl::PopupMenuAt(QPoint point) {
  if (!m_widget || m_nMenuId == 0) return nullptr;
  return platform::PopupCommandMenu(m_nMenuId, 0, m_widget, m_widget->mapToGlobal(point), this);
}

bool CMultiLineEditCtrl::OnChar(QKeyEvent* event) {
  if (m_bReadOnly) return false;
  if (m_bSingleLine) {
    const int key = event->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) return false;
  }
  if (m_bPlaceholder) {
    // The placeholder goes; the typed character stays.
    m_bPlaceholder = 0;
    SetText(std::u16string());
  }
  return true;
}
