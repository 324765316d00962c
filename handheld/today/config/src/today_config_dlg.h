#pragma once
// CTodayConfigDlg: todayconfig's dialog 102, six buttons that register the
// four Today items or take them out. It stays open after a button until the
// user closes it.

#include <string>

#include "platform/resource_dialog.h"

constexpr platform::UINT IDD_TODAY_CONFIG = 102;
constexpr platform::UINT IDI_TODAY_CONFIG = 128;
constexpr int IDC_REMOVE_ALL = 1000;
constexpr int IDC_REMOVE_APPOINTMENTS = 1001;
constexpr int IDC_REMOVE_TASKS = 1002;
constexpr int IDC_REMOVE_NOTES = 1003;
constexpr int IDC_REMOVE_MAIL = 1004;
constexpr int IDC_ADD_ALL = 1005;

class CTodayConfigDlg : public platform::ResourceDialog {
 public:
  // `directory`: where the item libraries lie, with a trailing "\".
  explicit CTodayConfigDlg(std::u16string directory, QWidget* parent = nullptr);

  void OnAddAll();
  void OnRemoveAll();
  // The single removals also post the refresh notice and delete the item's
  // key, so the Today screen drops the item at once.
  void RemoveAppointmentsItem();
  void RemoveTasksItem();
  void RemoveNotesItem();
  void RemoveMailItem();

 protected:
  bool OnInitDialog() override;

 private:
  std::u16string m_strDirectory;
};
