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
#include <QTextDocument>

#include <algorithm>
#include <atomic>
#include <climits>
#include <string>

#include "pdafoundation/message_box.h"
#include "pdashell/input_panel.h"
#include "pdashell/popup_menu.h"
#include "pdashell/tap_and_hold.h"
#include "platform/messagebox.h"
#include "platform/text.h"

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
  if (m_text) m_text->document()->disconnect(this);
  m_widget = edit;
  m_line = line;
  m_text = text;
  edit->installEventFilter(this);
  setParent(edit);
  if (m_text) {
    // What the template's edit holds counts as typed.
    m_chars.clear();
    m_takenOut.clear();
    m_bTakingOut = false;
    for (const char16_t c : ShownText()) m_chars.push_back({c, -1, 0});
    QObject::connect(m_text->document(), &QTextDocument::contentsChange, this,
                     [this](int position, int removed, int added) { FollowChange(position, removed, added); });
  }
  return true;
}

namespace {
// A multi-line edit's document holds a line break as one character, U+2029
// (the plain-text export would give "\n" for it, and a space for a
// non-breaking space: the text is read from the document itself).
constexpr char16_t kShownBreak = 0x2029;
constexpr char16_t kLineSeparator = 0x2028;

// How many characters of the text at i the document shows as one line
// break: CR LF, a lone CR or LF, and the characters it takes for breaks
// itself; 0 for any other character.
size_t breakLength(std::u16string_view text, size_t i) {
  switch (text[i]) {
    case u'\r': return i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
    case u'\n':
    case kShownBreak:
    case 0xFDD0:  // the document's frame marks
    case 0xFDD1: return 1;
    default: return 0;
  }
}
}  // namespace

std::u16string CEditCtrl::ShownText() const {
  if (m_line) return m_line->text().toStdU16String();
  if (m_text) return m_text->document()->toRawText().toStdU16String();
  return {};
}

std::u16string CEditCtrl::GetText() const {
  std::u16string shown = ShownText();
  if (m_bGiven && shown == m_strShown) return m_strGiven;
  if (!m_text) return shown;
  std::u16string text;
  text.reserve(shown.size() + shown.size() / 16);
  for (const ShownChar& c : m_chars) {
    if (c.from >= 0) {
      text.append(m_strGiven, static_cast<size_t>(c.from), static_cast<size_t>(c.length));
    } else if (c.shown == kShownBreak || c.shown == kLineSeparator) {
      text += u"\r\n";
    } else {
      text += c.shown;
    }
  }
  return text;
}

void CEditCtrl::SetText(const std::u16string& text) {
  m_strGiven = text;
  if (m_line) m_line->setText(QString::fromStdU16String(text));
  if (m_text) ShowGiven(text);
  m_strShown = ShownText();
  m_bGiven = m_widget != nullptr;
}

void CEditCtrl::ShowGiven(const std::u16string& text) {
  std::u16string shown;
  shown.reserve(text.size());
  m_chars.clear();
  m_chars.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t lineBreak = breakLength(text, i);
    const char16_t c = lineBreak > 0 ? kShownBreak : text[i];
    const size_t length = std::max<size_t>(lineBreak, 1);
    m_chars.push_back({c, static_cast<int32_t>(i), static_cast<int32_t>(length)});
    shown += lineBreak > 0 ? u'\n' : c;
    i += length;
  }
  m_bSetting = true;
  m_text->setPlainText(QString::fromStdU16String(shown));
  m_bSetting = false;
  // Should the document have laid out a character otherwise, what differs
  // counts as typed (and the text as changed only once the person changes
  // it: m_strShown is what the document holds).
  const int held = m_text->document()->characterCount() - 1;
  FollowChange(0, static_cast<int>(m_chars.size()), held);
  m_takenOut.clear();
  m_bTakingOut = false;
}

void CEditCtrl::FollowChange(int position, int removed, int added) {
  if (m_bSetting || !m_text) return;
  QTextDocument* document = m_text->document();
  const int before = static_cast<int>(m_chars.size());
  const int after = document->characterCount() - 1;  // without the closing separator
  // Some reports count the document's closing separator; a report that
  // does not add up is taken as a change of everything.
  removed = std::clamp(removed, 0, std::max(0, before - position));
  added = std::clamp(added, 0, std::max(0, after - position));
  if (position < 0 || position > before || before - removed + added != after) {
    position = 0;
    removed = before;
    added = after;
  }
  QTextCursor range(document);
  range.setPosition(position);
  range.setPosition(position + added, QTextCursor::KeepAnchor);
  QString now = range.selectedText();
  if (now.size() != added) {
    position = 0;
    removed = before;
    now = document->toRawText();
    added = static_cast<int>(now.size());
  }
  // Characters at either end of the range that are what they were keep
  // their origin (a change of format reports characters it did not change).
  int head = 0;
  while (head < removed && head < added && m_chars[position + head].shown == now[head].unicode()) ++head;
  int tail = 0;
  while (tail < removed - head && tail < added - head &&
         m_chars[position + removed - 1 - tail].shown == now[added - 1 - tail].unicode()) {
    ++tail;
  }
  const int at = position + head;
  const auto first = m_chars.begin() + at;
  const auto last = m_chars.begin() + position + removed - tail;
  std::vector<ShownChar> out(first, last);
  m_chars.erase(first, last);
  const QStringView put = QStringView(now).mid(head, added - head - tail);
  // A removal next to the one before it (keys held down, Delete or
  // Backspace again) adds to what that one took out, as the undo that puts
  // them back may do it in one step.
  const bool removal = put.empty() && !out.empty();
  TakenOut* joined = nullptr;
  if (removal && m_bTakingOut && !m_takenOut.empty()) {
    TakenOut& latest = m_takenOut.back();
    if (latest.position == at) {
      latest.chars.insert(latest.chars.end(), out.begin(), out.end());
      joined = &latest;
    } else if (latest.position == at + static_cast<int>(out.size())) {
      latest.chars.insert(latest.chars.begin(), out.begin(), out.end());
      latest.position = at;
      joined = &latest;
    }
  }
  // What was taken out further on moves with the text.
  const int moved = static_cast<int>(put.size()) - static_cast<int>(out.size());
  for (TakenOut& taken : m_takenOut) {
    if (&taken != joined && taken.position > at) taken.position = std::max(at, taken.position + moved);
  }
  const std::vector<ShownChar> in = PutBack(at, put);
  m_chars.insert(m_chars.begin() + at, in.begin(), in.end());
  if (!out.empty() && joined == nullptr) m_takenOut.push_back({at, std::move(out)});
  m_bTakingOut = removal;
}

std::vector<CEditCtrl::ShownChar> CEditCtrl::PutBack(int at, QStringView put) {
  std::vector<ShownChar> chars;
  const auto n = static_cast<size_t>(put.size());
  auto same = [put](std::vector<ShownChar>::const_iterator from) {
    return std::equal(put.begin(), put.end(), from, [](QChar a, const ShownChar& b) { return a.unicode() == b.shown; });
  };
  // The latest removal at this place first: an undo puts back the first or
  // the last characters of it, or all of them.
  for (auto taken = m_takenOut.rbegin(); n > 0 && taken != m_takenOut.rend(); ++taken) {
    std::vector<ShownChar>& held = taken->chars;
    if (taken->position != at || n > held.size()) continue;
    if (same(held.begin())) {
      chars.assign(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(n));
      held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(n));
      taken->position += static_cast<int>(n);
    } else if (same(held.end() - static_cast<std::ptrdiff_t>(n))) {
      chars.assign(held.end() - static_cast<std::ptrdiff_t>(n), held.end());
      held.erase(held.end() - static_cast<std::ptrdiff_t>(n), held.end());
    } else {
      continue;
    }
    if (held.empty()) m_takenOut.erase(std::next(taken).base());
    return chars;
  }
  for (const QChar c : put) chars.push_back({c.unicode(), -1, 0});
  return chars;
}

void CEditCtrl::SetLimit(size_t units) {
  m_nLimit = units;
  // The toolkit's own limit of a one-line edit is 32767 characters.
  if (m_line) m_line->setMaxLength(units == 0 ? 32767 : static_cast<int>(std::min<size_t>(units, INT_MAX)));
}

bool CEditCtrl::TextFits() {
  if (m_nLimit == 0) return true;
  const size_t length = GetText().size();
  if (length <= m_nLimit) return true;
  const auto number = [](size_t n) { return platform::Utf8ToUtf16(std::to_string(n)); };
  PdaMessageBox(u"This text has " + number(length) + u" characters, and an item holds at most " + number(m_nLimit) +
                    u" here: shorten it by " + number(length - m_nLimit) + u" characters.",
                platform::MB_OK | platform::MB_ICONINFORMATION);
  if (m_widget) m_widget->setFocus();
  return false;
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
