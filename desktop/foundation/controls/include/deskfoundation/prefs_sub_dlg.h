#pragma once
// The base of every options panel of the console. A panel is a dialog made
// from its own template that lives as a child inside the console's main
// window: the main window registers it (m_pHost), creates its window the
// first time its entry is chosen (Create), places and shows it, and hides
// it when another entry is chosen.
//
// The keys suit a page inside another dialog: Esc pressed anywhere in the
// panel does nothing (neither the panel nor the host sees it); Enter goes to
// a multi-line edit of the panel that takes it (a QPlainTextEdit or
// QTextEdit that is not read-only and whose template does not set the
// property wantReturn to false), and otherwise to the host's dialog handling
// (its default button), never to the panel's own.
//
// OK and Cancel (controls 1 and 2) end the panel without data exchange.
//
// Once created, the panel's window is a child widget of the host: the panel
// object must go before the host's window does (a member of the host, or
// deleted in the host's destructor, as the console does).

#include <QPointer>

#include "platform/resource_dialog.h"
#include "platform/wintypes.h"

class QKeyEvent;

class CPrefsSubDlg : public platform::ResourceDialog {
 public:
  // The template is loaded now, from the current resource source; the
  // parent is not used (the window is made by Create).
  explicit CPrefsSubDlg(platform::UINT templateId, QWidget* parent = nullptr);
  // Clears m_pHost; the window goes with the object.
  ~CPrefsSubDlg() override;

  // Makes the panel's window a child of the host (not shown) and runs
  // OnInitDialog. FALSE when the template is missing or the window exists.
  platform::BOOL Create(platform::UINT templateId, QWidget* host);
  // Whether the window was made (the host skips panels never shown).
  bool HasWindow() const { return m_bCreated; }

  // Reads the controls into the members (TRUE) or the members into the
  // controls (FALSE) through DoDataExchange; its result.
  platform::BOOL UpdateData(platform::BOOL saveAndValidate = platform::TRUE);

  // The key handling described above, for a key pressed in the panel;
  // TRUE when the key was handled (it goes nowhere else).
  virtual platform::BOOL PreTranslateMessage(QWidget* target, QKeyEvent* event);

  QWidget* m_pHost = nullptr;  // the hosting main window, not owned
  platform::UINT m_nTemplateID;

 protected:
  // Each panel brings its own exchange; the base exchanges nothing. FALSE
  // when a control holds a value that cannot be taken.
  virtual platform::BOOL DoDataExchange(platform::BOOL saveAndValidate);
  // Writes the members into the controls (UpdateData(FALSE)).
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool m_bCreated = false;
};
