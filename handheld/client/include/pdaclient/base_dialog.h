#pragma once
// The bases of the client's dialogs and forms. CBaseDialog: every dialog,
// in the handheld's button-face colours, laid out for the handheld's screen
// when its shell flag is set. CBaseMenuDialog: dialogs with a menu bar of
// their own, on the header colour. Both are command targets: their buttons
// (other than OK and Cancel) and menu-bar entries give WM_COMMAND ids to
// OnCommand.

#include <QColor>
#include <QFontMetrics>
#include <QString>

class QListWidget;

#include <initializer_list>
#include <string>

#include "pdashell/command_target.h"
#include "platform/resource_dialog.h"
#include "platform/syscolors.h"

// What both bases share: the template's buttons and the menu bar give their
// commands to OnCommand, which handles OK and Cancel.
class CClientDialog : public platform::ResourceDialog, public platform::CommandTarget {
 public:
  CClientDialog(platform::UINT templateId, QWidget* parent);
  bool OnCommand(platform::UINT id) override;
  bool OnUpdateCommand(platform::UINT id, platform::CommandState& state) override;
  // Gives the command to OnCommand from the event loop, once the dialog is
  // shown (as a posted WM_COMMAND arrives): showing a dialog focuses its
  // first field as a tab would, which selects a line's text, so removing
  // the selection (ID_EDIT_REMOVE_SELECTION) must come after.
  void PostCommand(platform::UINT id);
  // The control of the dialog that has the keyboard focus, or takes it as
  // soon as the dialog is the active window: a dialog just shown becomes
  // the active one only later, and until then the application's focus is
  // elsewhere, though the dialog's first field has been given the focus
  // (and, by the tab's focus event of the showing, its text selected).
  QWidget* FocusedControl() const { return focusWidget(); }
};

class CBaseDialog : public CClientDialog {
 public:
  CBaseDialog(platform::UINT templateId, QWidget* parent = nullptr);
  ~CBaseDialog() override;

  // A u32 and the colours, in the order the dialog keeps them.
  platform::DWORD m_dwValue0 = 0;
  platform::COLORREF m_crBackground;
  platform::COLORREF m_crText;
  // Set: the dialog covers the screen (the shell's dialog adjustment).
  platform::DWORD m_bShell = 1;
  platform::DWORD m_dwValue1 = 0;

  // The dialog's exchange with its controls (bSave: controls -> members);
  // the base does nothing, every derived exchange calls it first.
  virtual void DoDataExchange(bool bSave);

 protected:
  bool OnInitDialog() override;
  void paintEvent(QPaintEvent* event) override;
};

class CBaseMenuDialog : public CClientDialog {
 public:
  CBaseMenuDialog(platform::UINT templateId, QWidget* parent = nullptr);
  ~CBaseMenuDialog() override;

  platform::DWORD m_bFirstSize = 1;
  platform::COLORREF m_crHeaderBackground = 0x5C5C5C;
  platform::COLORREF m_crHeaderText = 0xFFFFFF;

  // Fills the dialog's menu bar from resources (menu 0: none).
  bool SetMenuBar(platform::UINT menuId, const std::vector<platform::UINT>& toolBars = {});

 protected:
  bool OnInitDialog() override;
  void done(int result) override;
  void paintEvent(QPaintEvent* event) override;
};

// Gives every push button and check box of the dialog's template whose id
// is not OK or Cancel to the target as a command when clicked.
void ConnectDialogCommands(platform::ResourceDialog* dialog, platform::CommandTarget* target);
// Shows each row of the list whole: a row longer than the list wraps at its
// blanks (so an address after a name goes to a second line) rather than
// running behind a side scroll bar; the list is as wide as the screen.
// Every other row is shaded, so rows of two lines stay apart.
void WrapListRows(QListWidget* list);
// Shows each row on one line: a row longer than the list ends in "..."
// rather than running on to a second line or behind a side scroll bar.
void OneLineListRows(QListWidget* list);
// The text in lines no wider than `width` in the font: broken after a blank,
// else after ".", "@", "-" or "_" (an address), else anywhere, so a word
// wider than a screen still shows whole.
QString LinesWithin(const QString& text, const QFontMetrics& metrics, int width);
// Colours the template's static texts (labels, group boxes, check boxes)
// with the text colour on the background colour.
void ColourDialogTexts(platform::ResourceDialog* dialog, platform::COLORREF background, platform::COLORREF text);

// The data exchange of one template control with one member, as a dialog's
// DoDataExchange makes it (bSave: control -> member). A control the template
// lacks leaves the member as it is.
// A check box: 1 checked, 0 not.
void DDX_Check(platform::ResourceDialog* dialog, int id, platform::DWORD& value, bool bSave);
// A combo box or drop-down list: the selected index; an index out of range
// selects nothing, and saving with nothing selected keeps the member.
void DDX_CBIndex(platform::ResourceDialog* dialog, int id, int& index, bool bSave);
void DDX_CBIndex(platform::ResourceDialog* dialog, int id, platform::DWORD& index, bool bSave);
// A radio group: the radio buttons inside the widget named c<groupId>, in
// their order, stand for the choices 0, 1, ...; -1 when none is checked.
void DDX_Radio(platform::ResourceDialog* dialog, int groupId, int& index, bool bSave);
// Shows or hides the template's controls of the ids.
void ShowDlgItems(platform::ResourceDialog* dialog, std::initializer_list<int> ids, bool visible);

// A one-line edit's text.
void DDX_Text(platform::ResourceDialog* dialog, int id, std::u16string& text, bool bSave);
