#pragma once
// The dialogs of the client's start-up and its About box: the first-run
// setup (template 147), the start-up password prompt (140) and the About
// dialog (100).

#include <memory>
#include <string>

#include "pdaclient/base_dialog.h"
#include "pdaclient/edit_ctrl.h"
#include "pdaclient/image_button.h"

class CDeviceUserRecord;

// Trims white space at both ends (the rule the settings record applies to
// the start-up password, used for the first run's texts too).
std::u16string TrimmedText(const std::u16string& text);

class CFirstRunSetupDlg : public CBaseDialog {
 public:
  explicit CFirstRunSetupDlg(QWidget* parent = nullptr);
  ~CFirstRunSetupDlg() override;

  CEditCtrl m_editDisplayName;  // control 1035
  CImageButton m_button;        // control 1044; its command does nothing
  std::u16string m_strDisplayName;
  std::u16string m_strMailboxDirectory;  // control 1025

  void DoDataExchange(bool bSave) override;
  bool OnCommand(platform::UINT id) override;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateOk();
};

class CPasswordPromptDlg : public CBaseDialog {
 public:
  // The settings record holds the password to match (its salted hash, or
  // the older scrambled form); the dialog never keeps a copy of its own.
  CPasswordPromptDlg(CDeviceUserRecord* settings, QWidget* parent = nullptr);
  ~CPasswordPromptDlg() override;

  CEditCtrl m_editPassword;        // control 1030
  platform::DWORD m_bMasked = 0;   // control 1032, from the settings record

  bool OnCommand(platform::UINT id) override;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void updateOk();
  CDeviceUserRecord* m_pSettings;
};

class CClientAboutDlg : public CBaseDialog {
 public:
  explicit CClientAboutDlg(QWidget* parent = nullptr);

 protected:
  bool OnInitDialog() override;
};
