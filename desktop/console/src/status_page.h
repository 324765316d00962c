#pragma once
// The Status panel (template 10021): the status view of a run (header with
// the handheld's name and the connection icon, one row per step of the run,
// a progress bar; console/status_view.h) as a panel of the console's main
// window. The start of a run fills the rows; the engine's progress
// messages, relayed by the worker, change the current row and the bar
// through the main window.

#include "console/status_view.h"
#include "deskfoundation/prefs_sub_dlg.h"

class CConsoleDlg;

class COptionsStatusPage : public CPrefsSubDlg {
 public:
  static constexpr platform::UINT kTemplateId = 10021;

  explicit COptionsStatusPage(const std::string& deviceName);
  ~COptionsStatusPage() override;

  void ClearEntries() { m_view.ClearEntries(); }
  void AddEntry(LogEntry* entry) { m_view.AddEntry(entry); }  // the row takes the entry
  LogEntry* GetCurrentEntry() const { return m_view.GetCurrentEntry(); }
  LogEntry* NextEntry() { return m_view.NextEntry(); }
  void UpdateEntry(LogEntry* entry) { m_view.UpdateEntry(entry); }

  // The connection state the header shows (the main window's watcher state).
  void SetConnectionState(int state, bool linkRefused = false) { m_view.SetConnectionState(state, linkRefused); }
  void SetDeviceName(const std::string& name) { m_view.SetDeviceName(name); }

  // The rows, the bar and the progress messages of a run.
  CStatusView& View() { return m_view; }
  QTreeWidget* List() const { return m_view.List(); }
  CTextProgressCtrl& Progress() { return m_view.Progress(); }
  int RowCount() const { return m_view.RowCount(); }
  std::string RowText(int row, int column) const { return m_view.RowText(row, column); }
  const LogEntry* EntryAt(int row) const { return m_view.EntryAt(row); }

 protected:
  bool OnInitDialog() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  CStatusView m_view;
};
