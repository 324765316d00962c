#pragma once
// Small text choices the item forms offer: the quick-text picker (template
// 142) with its one-line editor (146), and the reply options (149).

#include <string>
#include <vector>

#include "pdaclient/base_dialog.h"
#include "pdaclient/edit_ctrl.h"

constexpr platform::UINT IDD_QUICK_TEXT = 142;
constexpr platform::UINT IDD_QUICK_TEXT_EDIT = 146;
constexpr platform::UINT IDD_REPLY_OPTIONS = 149;

// The picker's built-in texts, in their order; every opening starts from
// them (texts added, edited or deleted live only while the picker is open).
const std::vector<std::u16string>& QuickTexts();

class CQuickTextDlg : public CBaseDialog {
 public:
  explicit CQuickTextDlg(QWidget* parent = nullptr);

  // The chosen text after IDOK.
  std::u16string m_strText;

  bool OnCommand(platform::UINT id) override;
  bool OnUpdateCommand(platform::UINT id, platform::CommandState& state) override;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void updateButtons();
  // Selects the entry of exactly this text, adding it when absent.
  void selectText(const std::u16string& text);
  int selectedRow() const;
};

class CQuickTextEditDlg : public CBaseDialog {
 public:
  explicit CQuickTextEditDlg(std::u16string text = {}, QWidget* parent = nullptr);

  std::u16string m_strText;  // control 1033

  void DoDataExchange(bool bSave) override;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void updateOk();
  CEditCtrl m_editText;  // control 1033: raises the input panel
};

class CReplyOptionsDlg : public CBaseDialog {
 public:
  explicit CReplyOptionsDlg(QWidget* parent = nullptr);

  platform::DWORD m_bIncludeText = 0;  // check box 4024
  int m_nRecipients = 0;               // radio group 1040: 0 the sender, 1 everyone

  void DoDataExchange(bool bSave) override;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
};
