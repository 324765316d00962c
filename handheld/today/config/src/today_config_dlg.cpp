/*
 * Makes the Today items dialog a full-screen shell dialog whose title strip's OK closes it. Each
 * of its six buttons is wired to a member that adds every item, removes every item, or removes one
 * item through the registration functions.
 */
#include "today_config_dlg.h"

#include <QPushButton>

#include "pdashell/shell_dialog.h"
#include "platform/resources.h"
#include "today_registration.h"

CTodayConfigDlg::CTodayConfigDlg(std::u16string directory, QWidget* parent)
    : platform::ResourceDialog(IDD_TODAY_CONFIG, parent), m_strDirectory(std::move(directory)) {}

bool CTodayConfigDlg::OnInitDialog() {
  platform::ResourceDialog::OnInitDialog();
  setWindowIcon(platform::LoadIcon(IDI_TODAY_CONFIG));
  // The screen's dialog: its caption in the title strip, whose "ok" closes
  // it (the way out; nothing is changed but by the buttons).
  platform::SHInitDialog(this, platform::SHIDIF_SIZEDLG | platform::SHIDIF_DONEBUTTON);
  // Pairs each control id with its member function, so one loop wires all six; a button missing
  // from the template is skipped by the null check.
  const struct {
    int id;
    void (CTodayConfigDlg::*handler)();
  } buttons[] = {
      {IDC_REMOVE_ALL, &CTodayConfigDlg::OnRemoveAll},
      {IDC_REMOVE_APPOINTMENTS, &CTodayConfigDlg::RemoveAppointmentsItem},
      {IDC_REMOVE_TASKS, &CTodayConfigDlg::RemoveTasksItem},
      {IDC_REMOVE_NOTES, &CTodayConfigDlg::RemoveNotesItem},
      {IDC_REMOVE_MAIL, &CTodayConfigDlg::RemoveMailItem},
      {IDC_ADD_ALL, &CTodayConfigDlg::OnAddAll},
  };
  for (const auto& button : buttons) {
    if (auto* control = GetDlgItemAs<QPushButton>(button.id)) {
      // No button is the default one: Enter removes nothing by mistake.
      control->setAutoDefault(false);
      control->setDefault(false);
      connect(control, &QPushButton::clicked, this, [this, handler = button.handler] { (this->*handler)(); });
    }
  }
  return true;
}

// Adding needs m_strDirectory, the folder given to the constructor; removals take no path.
void CTodayConfigDlg::OnAddAll() { AddAllTodayItems(m_strDirectory); }
void CTodayConfigDlg::OnRemoveAll() { RemoveAllTodayItems(); }
// Each single removal passes true to RemoveTodayItem, while OnRemoveAll calls RemoveAllTodayItems,
// which takes no such flag.
void CTodayConfigDlg::RemoveAppointmentsItem() { RemoveTodayItem(TodayItem::Appointments, true); }
void CTodayConfigDlg::RemoveTasksItem() { RemoveTodayItem(TodayItem::Tasks, true); }
void CTodayConfigDlg::RemoveNotesItem() { RemoveTodayItem(TodayItem::Notes, true); }
void CTodayConfigDlg::RemoveMailItem() { RemoveTodayItem(TodayItem::Mail, true); }
