#pragma once
// The client's edits. They take over an edit control of a dialog template
// (Attach: a one-line or a multi-line edit) and add the clipboard commands
// with their enabled states, the input panel raised while they have the
// focus, and, for CMultiLineEditCtrl, colours, a placeholder text that the
// first typed character replaces, a one-line mode and a tap-and-hold menu.

#include <QObject>
#include <QPoint>
#include <QStringView>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

  // The text as the person left it: every character of the text given to
  // SetText that the person did not touch as it was given (a multi-line
  // edit shows CR LF, a lone CR and a lone LF alike as one line break), and
  // what the person typed or pasted, its line breaks as CR LF in a
  // multi-line edit. A text nobody changed is the given one, byte for byte.
  std::u16string GetText() const;
  void SetText(const std::u16string& text);
  void SetSel(int start, int end);
  bool HasSelection() const;

  // The most UTF-16 units the text may hold as GetText gives it: the limit
  // of the record's text the edit shows (0: the toolkit's own). A one-line
  // edit shows a text up to it whole and takes no more; a multi-line edit
  // shows and takes any text, and its form asks TextFits before keeping it.
  void SetLimit(size_t units);
  size_t GetLimit() const { return m_nLimit; }
  // True when the text is within the limit; else the person is told by how
  // much it is too long (information icon), the edit takes the focus, and
  // false.
  bool TextFits();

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

  // A multi-line edit's characters, one for each character of its document
  // (a line break is one there): where it came from in the given text (its
  // first character and how many it stands for), or -1 when the person
  // typed it.
  struct ShownChar {
    char16_t shown;
    int32_t from;
    int32_t length;
  };
  // Lays the given text out as the document holds it, line breaks of every
  // kind as one, and remembers where each character came from.
  void ShowGiven(const std::u16string& text);
  // Follows a change of the document (Qt's contentsChange): the characters
  // in the changed range that stayed what they were keep their origin,
  // those put in are typed, unless they are what a removal took out there
  // (an undo puts them back).
  void FollowChange(int position, int removed, int added);
  // The characters put in at `at`: those a removal there took out when
  // they are the same (its first or last ones, or all of them), else typed
  // ones.
  std::vector<ShownChar> PutBack(int at, QStringView put);

  // The text last given to SetText and what the control showed for it.
  std::u16string m_strGiven;
  std::u16string m_strShown;
  bool m_bGiven = false;
  std::vector<ShownChar> m_chars;
  // The characters the person took out, where they stood, so an undo that
  // puts them back gives them back as they were; the latest last.
  struct TakenOut {
    int position;
    std::vector<ShownChar> chars;
  };
  std::vector<TakenOut> m_takenOut;
  // The last change was a removal (the next one next to it joins it).
  bool m_bTakingOut = false;
  bool m_bSetting = false;
  // A typed key was refused with the note since the edit became read-only.
  bool m_bKeyRefused = false;
  size_t m_nLimit = 0;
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
