#pragma once
// The view filter (template 130) and the identity filter (154) that the
// main frame runs for its filter commands.

#include <memory>

#include "pdaclient/base_dialog.h"
#include "platform/image_list.h"
#include "platform/messages.h"

class UserIdentityList;

constexpr platform::UINT IDD_VIEW_FILTER = 130;
constexpr platform::UINT IDD_IDENTITY_FILTER = 154;

class CViewFilterDlg : public CBaseDialog {
 public:
  explicit CViewFilterDlg(QWidget* parent = nullptr);

  // The frame fills them before DoModal and reads them after IDOK.
  platform::DWORD m_bSaveDefault = 0;  // check box 1018
  platform::DWORD m_nKind = 0;         // drop-down list 1015
  platform::DWORD m_nBox = 5;          // drop-down list 1016
  platform::DWORD m_nStatus = 2;       // drop-down list 1017

  void DoDataExchange(bool bSave) override;
  bool OnCommand(platform::UINT id) override;
  bool OnUpdateCommand(platform::UINT id, platform::CommandState& state) override;
  // Where command 3 posts the clear-filter command (the main window).
  platform::HWND m_hMainWnd = 0;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
};

class CIdentityFilterDlg : public CBaseDialog {
 public:
  // The identities (not owned) and the user's own name and address (the
  // settings record's texts 1 and 2).
  CIdentityFilterDlg(UserIdentityList* identities, std::u16string ownName, std::u16string ownAddress,
                     QWidget* parent = nullptr);
  ~CIdentityFilterDlg() override;

  platform::DWORD m_bSaveDefault = 0;  // check box 1018

  void DoDataExchange(bool bSave) override;
  bool OnCommand(platform::UINT id) override;
  bool OnUpdateCommand(platform::UINT id, platform::CommandState& state) override;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void done(int result) override;

 private:
  int ownIdentityRow() const;
  UserIdentityList* m_pIdentities;
  std::u16string m_strOwnName;
  std::u16string m_strOwnAddress;
  platform::ImageList m_images;
};

// The identity flag bits the filter works with.
constexpr platform::DWORD IDENTITY_ICON = 0x01;
constexpr platform::DWORD IDENTITY_FILTER_DEFAULT = 0x20;
constexpr platform::DWORD IDENTITY_FILTER_STATE = 0x40;
