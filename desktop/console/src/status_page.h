#pragma once
// The Status panel (template 10021): a header with the handheld's name and
// the connection icon, one row per step of the run (LogEntry records held by
// the rows), and a progress bar. The start of a run fills the rows; the
// engine's progress messages, relayed by the worker, change the current row
// and the bar through the main window.

#include <QPixmap>
#include <QTreeWidget>

#include "console/log_entry.h"
#include "deskfoundation/color_label.h"
#include "deskfoundation/image_list.h"
#include "deskfoundation/prefs_sub_dlg.h"
#include "deskfoundation/text_progress_ctrl.h"

class CConsoleDlg;

class COptionsStatusPage : public CPrefsSubDlg {
 public:
  static constexpr platform::UINT kTemplateId = 10021;

  explicit COptionsStatusPage(const std::string& deviceName);
  ~COptionsStatusPage() override;

  void ClearEntries();
  void AddEntry(LogEntry* entry);  // the row takes the entry
  LogEntry* GetCurrentEntry() const { return m_pCurrent; }
  LogEntry* NextEntry();
  void UpdateEntry(LogEntry* entry);

  // The connection state the header shows (the main window's watcher state).
  void SetConnectionState(int state);
  void SetDeviceName(const std::string& name);

  // For the tests and the picture: the list, the bar and the rows' texts.
  QTreeWidget* List() const { return m_pList; }
  CTextProgressCtrl& Progress() { return m_progress; }
  int RowCount() const;
  std::string RowText(int row, int column) const;
  const LogEntry* EntryAt(int row) const;

 protected:
  bool OnInitDialog() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int rowOf(const LogEntry* entry) const;

  std::string m_strDeviceName;
  CTextProgressCtrl m_progress;
  CColorLabel m_device{1};
  CColorLabel m_state{1};
  CColorLabel m_note{1};
  QTreeWidget* m_pList = nullptr;
  QPixmap m_header;
  QPixmap m_connected;
  QPixmap m_notConnected;
  CImageList m_images;
  uint8_t m_nCurrent = 0;
  LogEntry* m_pCurrent = nullptr;
  int m_nConnectionState = 0;
};
