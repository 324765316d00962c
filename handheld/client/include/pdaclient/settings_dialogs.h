#pragma once
// The options menu (template 131) and the settings dialogs it opens:
// general settings (133), default priority (134), password (135) and
// calendar settings (136). They edit the settings record of the mailbox
// database, mark it changed, and it is written with the user store.

#include <string>

#include "pdaclient/base_dialog.h"
#include "pdaclient/edit_ctrl.h"
#include "pdaclient/image_button.h"
#include "platform/datetime.h"

class CDeviceUserRecord;

constexpr platform::UINT IDD_OPTIONS_MENU = 131;
constexpr platform::UINT IDD_GENERAL_SETTINGS = 133;
constexpr platform::UINT IDD_DEFAULT_PRIORITY = 134;
constexpr platform::UINT IDD_SET_PASSWORD = 135;
constexpr platform::UINT IDD_CALENDAR_SETTINGS = 136;

// The settings record of the running client (null without an open database).
CDeviceUserRecord* GetClientSettings();

class COptionsMenuDlg : public CBaseDialog {
 public:
  explicit COptionsMenuDlg(QWidget* parent = nullptr);
  ~COptionsMenuDlg() override;

  CImageButton m_btnPassword;  // control 1021
  CImageButton m_btnCalendar;  // control 1022
  CImageButton m_btnPriority;  // control 1020
  CImageButton m_btnGeneral;   // control 1019
  // Set when the general settings moved the mailbox database (or reopened
  // it after a failed move): the views must load again.
  bool m_bDatabaseReopened = false;

  bool OnCommand(platform::UINT id) override;
  bool OnUpdateCommand(platform::UINT id, platform::CommandState& state) override;

 protected:
  bool OnInitDialog() override;
};

class CGeneralSettingsDlg : public CBaseDialog {
 public:
  explicit CGeneralSettingsDlg(QWidget* parent = nullptr);
  ~CGeneralSettingsDlg() override;

  CImageButton m_btnLogo;                 // control 1044, no command
  std::u16string m_strDisplayName;        // control 1021
  platform::DWORD m_bGeneralOption = 0;   // check box 1023: option bit 4
  int m_nOpenSentItems = 0;               // radio group 1022
  std::u16string m_strMailboxDirectory;   // control 1025
  platform::DWORD m_bAutoInputPanel = 0;  // check box 1026: option bit 15
  // What became of the mailbox: 0 it stayed, 1 it moved, -1 a move failed
  // and it was opened again where it was.
  int m_nMoved = 0;

  void DoDataExchange(bool bSave) override;
  bool OnCommand(platform::UINT id) override;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void moveMailbox();
  // The name and the mailbox folder raise the input panel.
  CEditCtrl m_editName;       // control 1021
  CEditCtrl m_editDirectory;  // control 1025
};

class CDefaultPriorityDlg : public CBaseDialog {
 public:
  explicit CDefaultPriorityDlg(QWidget* parent = nullptr);

  int m_nPriority = 1;  // drop-down list 1028: 0 Low, 1 Standard, 2 High

  void DoDataExchange(bool bSave) override;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
};

class CSetPasswordDlg : public CBaseDialog {
 public:
  explicit CSetPasswordDlg(QWidget* parent = nullptr);
  ~CSetPasswordDlg() override;

  platform::DWORD m_bMasked = 0;  // check box 1032
  CEditCtrl m_editNew;            // control 1030
  CEditCtrl m_editConfirm;        // control 1031
  platform::DWORD m_bSet = 0;     // a password was set

  // The longest password the dialog takes.
  static constexpr int MAX_LENGTH = 15;

  void DoDataExchange(bool bSave) override;
  bool OnCommand(platform::UINT id) override;
  bool OnUpdateCommand(platform::UINT id, platform::CommandState& state) override;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void applyMasking();
};

class CCalendarSettingsDlg : public CBaseDialog {
 public:
  explicit CCalendarSettingsDlg(QWidget* parent = nullptr);

  platform::DWORD m_nLengthCode = 0;       // drop-down list 1029: default appointment length
  platform::DWORD m_bAlarms = 0;           // check box 1025: option bit 3
  platform::DWORD m_bNameInAppointments = 0;  // check box 1024
  platform::DWORD m_bSecondAlarm = 0;      // check box 1026
  int m_nLeadIndex = 3;                    // drop-down list 1028: 1, 5, 10, 15, 20, 30, 60 minutes
  int m_nEndHour = 17;                     // combo box 1036: the hour - 1
  int m_nStartHour = 7;                    // combo box 1037: the hour - 1

  void DoDataExchange(bool bSave) override;

  // The lead-time choice of a lead time (15 minutes, and any time not in the
  // list, is choice 3) and the minutes of a choice.
  static int LeadIndexOf(const platform::COleDateTimeSpan& lead);
  static int LeadMinutes(int index);
  // The hour choice of a time of day: the hour - 1, one more when it has
  // minutes; the choices run from 1:00 to 24:00 (midnight, stored as 00:00).
  static int HourIndexOf(const platform::COleDateTime& time);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
};
