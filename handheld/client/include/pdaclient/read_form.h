#pragma once
// CReadItemDlg (template 138): one received, sent or posted item shown
// full-screen (caption with kind and sender, the kind's header rows,
// subject and text) with a menu bar whose item commands act on this form's
// item through the frame. The item stays the caller's; the form changes
// only its show-as value and completed bit (on OK), and the frame decides
// afterwards what to store.
//
// CItemPropertiesDlg (template 139): ten texts about an item.

#include <array>
#include <string>

#include "pdaclient/base_dialog.h"
#include "pdaclient/edit_ctrl.h"
#include "pdaclient/image_button.h"

class CItemRecord;
class CMainFrame;

constexpr platform::UINT IDD_READ_ITEM = 138;
constexpr platform::UINT IDD_ITEM_PROPERTIES = 139;
constexpr platform::UINT IDR_READ_APPOINTMENT = 158;
constexpr platform::UINT IDR_READ_SENT_APPOINTMENT = 160;
constexpr platform::UINT IDR_READ_ITEM = 139;
constexpr platform::UINT IDR_READ_SENT_ITEM = 159;

class CReadItemDlg : public CBaseDialog {
 public:
  CReadItemDlg(CMainFrame* frame, CItemRecord* item, QWidget* parent = nullptr);
  ~CReadItemDlg() override;

  std::u16string m_strSender, m_strTo, m_strBC, m_strCC, m_strMessage, m_strSubject, m_strPlace, m_strTaskPriority,
      m_strStartTime, m_strEndTime, m_strStartDate, m_strEndDate, m_strSentDate;
  // Under the To line: how many recipients the handheld's list lacks
  // (MoreRecipientsText); empty hides it.
  std::u16string m_strMoreRecipients;
  platform::DWORD m_bCompleted = 0;
  platform::DWORD m_bExpanded = 0;
  platform::DWORD m_dwKind = 3;
  platform::DWORD m_dwShowAs = 1;
  // An item command of the frame chosen in the form: the form ended with
  // IDCANCEL, and the frame runs the command on the form's item (0: none).
  platform::UINT m_nFrameCommand = 0;

  std::u16string Caption() const;
  void LayOutFields();
  void DoDataExchange(bool bSave) override;
  bool OnCommand(platform::UINT id) override;
  bool OnUpdateCommand(platform::UINT id, platform::CommandState& state) override;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void showHeaderLine(int label);
  CEditCtrl* focusedEdit();

  CMainFrame* m_pFrame;
  CItemRecord* m_pItem;  // not owned
  std::array<CMultiLineEditCtrl, 12> m_fields;
  CMultiLineEditCtrl m_editMessage;
  std::array<CClickLabel, 5> m_labels;
};

class CItemPropertiesDlg : public CBaseDialog {
 public:
  explicit CItemPropertiesDlg(QWidget* parent = nullptr);
  // Controls 1021, 1012, 1027, 1020, 1028, 1029, 1011, 1030, 1034, 1031.
  std::array<std::u16string, 10> m_texts;
  static constexpr int kControls[10] = {1021, 1012, 1027, 1020, 1028, 1029, 1011, 1030, 1034, 1031};

 protected:
  bool OnInitDialog() override;
};
