#pragma once
// The client's edits. They take over an edit control of a dialog template
// (Attach: a one-line or a multi-line edit) and add the clipboard commands
// with their enabled states, the input panel raised while they have the
// focus, and, for CMultiLineEditCtrl, colours, a placeholder text that the
// first typed character replaces, a one-line mode and a tap-and-hold menu.

#include <QObject>
#include <QPoint>

#include <string>
#include <string_view>

#include "pdashell/command_target.h"
#include "platform/syscolors.h"

class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

// The edits' commands (the same table serves the compose form's focused edit).
constexpr platform::UINT ID_EDIT_UNDO = 4075;
constexpr platform::UINT ID_EDIT_CUT = 4076;
constexpr platform::UINT ID_EDIT_COPY = 4073;
constexpr platform::UINT ID_EDIT_PASTE = 4077;
constexpr platform::UINT ID_EDIT_CLEAR = 4074;
constexpr platform::UINT ID_EDIT_SELECT_TEXT = 4020;
constexpr platform::UINT ID_EDIT_REMOVE_SELECTION = 4021;
// Whether the command is one of the seven above.
constexpr bool IsEditCommand(platform::UINT id) {
  return id == ID_EDIT_UNDO || id == ID_EDIT_CUT || id == ID_EDIT_COPY || id == ID_EDIT_PASTE || id == ID_EDIT_CLEAR ||
         id == ID_EDIT_SELECT_TEXT || id == ID_EDIT_REMOVE_SELECTION;
}

// A text typed into a multi-line edit as the system's other texts keep it:
// each line break (the edit gives "\n") as CR LF.
std::u16string TextWithCrLf(std::u16string_view typed);

// The automatic-input-panel option of the client (the settings record's
// option bit 15, loaded at each database open): the edits read it.
bool GetAutoInputPanel();
void SetAutoInputPanel(bool on);

class CEditCtrl : public QObject, public platform::CommandTarget {
 public:
  CEditCtrl();
  ~CEditCtrl() override;

  // Takes over the edit (a QLineEdit or a QPlainTextEdit); false for any
  // other widget or none.
  virtual bool Attach(QWidget* edit);
  QWidget* GetWidget() const { return m_widget; }
  QLineEdit* LineEdit() const { return m_line; }
  QPlainTextEdit* TextEdit() const { return m_text; }

  // The text as the person left it. A text the person did not change is
  // the one given to SetText, byte for byte (the edit itself shows CR LF
  // and a lone CR as one line break, a non-breaking space as a space); a
  // changed one comes with CR LF line breaks (TextWithCrLf) from a
  // multi-line edit.
  std::u16string GetText() const;
  void SetText(const std::u16string& text);
  void SetSel(int start, int end);
  bool HasSelection() const;

  // While set, typed characters are ignored and the panel is not raised.
  platform::DWORD m_bReadOnly = 0;
  void SetReadOnly(bool readOnly);
  // Why the text cannot be changed: while the edit is read-only and this is
  // not empty, an attempt to change the text (cut, paste, clear, undo, an
  // inserted text, and the first typed key since the edit became read-only)
  // shows it at once.
  std::u16string m_strReadOnlyNote;
  // Shows the note (information icon) when there is one.
  void RefuseChange();

  bool OnCommand(platform::UINT id) override;
  bool OnUpdateCommand(platform::UINT id, platform::CommandState& state) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A typed character; false swallows it.
  virtual bool OnChar(QKeyEvent* event);

  QWidget* m_widget = nullptr;
  QLineEdit* m_line = nullptr;
  QPlainTextEdit* m_text = nullptr;

 private:
  // What the control shows now.
  std::u16string ShownText() const;

  // The text last given to SetText and what the control showed for it.
  std::u16string m_strGiven;
  std::u16string m_strShown;
  bool m_bGiven = false;
  // A typed key was refused with the note since the edit became read-only.
  bool m_bKeyRefused = false;
};

class CMultiLineEditCtrl : public CEditCtrl {
 public:
  CMultiLineEditCtrl();
  ~CMultiLineEditCtrl() override;

  bool Attach(QWidget* edit) override;

  platform::UINT m_nMenuId = 0;  // tap-and-hold menu (0: none)
  platform::COLORREF m_crBackground;
  platform::COLORREF m_crText;
  platform::DWORD m_bSingleLine = 0;   // Tab, Enter and Esc are ignored
  platform::DWORD m_bPlaceholder = 0;  // the first typed character clears the text
  std::u16string m_strText;

  // Applies m_crBackground and m_crText.
  void ApplyColours();
  // The tap-and-hold menu at a point of the edit (first pop-up of the menu),
  // its commands given to this edit; the menu is returned open (null
  // without a menu).
  QWidget* PopupMenuAt(QPoint point);

 protected:
  bool OnChar(QKeyEvent* event) override;
};
