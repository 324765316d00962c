#pragma once
// The dialogs of one decision each that the frame's item commands ask:
// decline with a comment (template 148), the delete options (150), and the
// delete and purge confirmations (151, 152).

#include <string>

#include "pdaclient/base_dialog.h"
#include "pdaclient/edit_ctrl.h"

constexpr platform::UINT IDD_ACCEPT_DECLINE = 148;
constexpr platform::UINT IDD_DELETE_OPTIONS = 150;
constexpr platform::UINT IDD_CONFIRM_DELETE = 151;
constexpr platform::UINT IDD_CONFIRM_PURGE = 152;

class CAcceptDeclineDlg : public CBaseDialog {
 public:
  explicit CAcceptDeclineDlg(QWidget* parent = nullptr);
  ~CAcceptDeclineDlg() override;

  CMultiLineEditCtrl m_editComment;  // control 1037
  platform::DWORD m_bDelete = 1;     // check box 4022
  std::u16string m_strComment;

  void DoDataExchange(bool bSave) override;
  bool OnCommand(platform::UINT id) override;
  bool OnUpdateCommand(platform::UINT id, platform::CommandState& state) override;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
};

class CDeleteOptionsDlg : public CBaseDialog {
 public:
  explicit CDeleteOptionsDlg(QWidget* parent = nullptr);

  // Radio group 1041: the choice, 0 to 5 (2 deletes from this handheld only).
  int m_nChoice = 2;

  void DoDataExchange(bool bSave) override;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
};

// OK confirms, Cancel refuses; nothing of their own.
class CConfirmDeleteDlg : public CBaseDialog {
 public:
  explicit CConfirmDeleteDlg(QWidget* parent = nullptr);
};

class CConfirmPurgeDlg : public CBaseDialog {
 public:
  explicit CConfirmPurgeDlg(QWidget* parent = nullptr);
};
