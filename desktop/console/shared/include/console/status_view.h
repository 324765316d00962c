#pragma once
// The status view of a run, as the console's Status panel and the sync
// agent's main window both show it: a white header (control 4000) with the
// handheld's name (4002), the connection line (4003), an empty note (4004),
// a banner bitmap and the connection icon; the row list (4001), one row per
// step of the run with its LogEntry record held by the row; and the
// progress bar (1011). The view takes over those controls of the dialog
// that holds them and paints the header from the dialog's paint event.
//
// The engine's progress messages, relayed by the worker to the window,
// change the current row and the bar through ApplyProgress.

#include <QPixmap>
#include <QTreeWidget>

#include <string>

#include "console/log_entry.h"
#include "deskfoundation/color_label.h"
#include "deskfoundation/image_list.h"
#include "deskfoundation/text_progress_ctrl.h"
#include "platform/resource_dialog.h"

class QPainter;

// The bitmaps of the view, by number in the program's language library.
struct StatusViewBitmaps {
  platform::UINT header = 0;       // banner at fewer than 120 pixels per inch
  platform::UINT headerLarge = 0;  // banner at 120 pixels per inch or more
  platform::UINT connected = 0;
  platform::UINT notConnected = 0;
  platform::UINT rowImages = 0;    // strip of 24 x 18 images, one per row kind
};

class CStatusView {
 public:
  explicit CStatusView(const StatusViewBitmaps& bitmaps);
  ~CStatusView();
  CStatusView(const CStatusView&) = delete;
  CStatusView& operator=(const CStatusView&) = delete;

  // Takes over the controls of the dialog (after its template is loaded).
  void Attach(platform::ResourceDialog& dialog);
  bool IsAttached() const { return m_pDialog != nullptr; }
  // Paints the header over the dialog's own painting.
  void PaintHeader(QPainter& dc) const;

  void ClearEntries();
  void AddEntry(LogEntry* entry);  // the row takes the entry
  LogEntry* GetCurrentEntry() const { return m_pCurrent; }
  LogEntry* NextEntry();
  void UpdateEntry(LogEntry* entry);

  // One progress message of the engine (WM_SYNC_SET_TOTAL ..
  // WM_SYNC_PROGRESS_STEP); `stepText` is the shared block's step text for
  // WM_SYNC_STEP_TEXT. Nothing before the view is attached.
  void ApplyProgress(platform::UINT message, platform::LPARAM value, const std::string& stepText);

  // The connection state (the window's watcher state) and the handheld's name.
  void SetConnectionState(int state);
  int GetConnectionState() const { return m_nConnectionState; }
  void SetDeviceName(const std::string& name);

  QTreeWidget* List() const { return m_pList; }
  CTextProgressCtrl& Progress() { return m_progress; }
  int RowCount() const;
  std::string RowText(int row, int column) const;

 private:
  int rowOf(const LogEntry* entry) const;

  platform::ResourceDialog* m_pDialog = nullptr;
  std::string m_strDeviceName;
  CTextProgressCtrl m_progress;
  CColorLabel m_device{1};
  CColorLabel m_state{1};
  CColorLabel m_note{1};
  QTreeWidget* m_pList = nullptr;
  QPixmap m_header;
  QPixmap m_connected;
  QPixmap m_notConnected;
  platform::UINT m_nRowImages = 0;
  CImageList m_images;
  uint8_t m_nCurrent = 0;
  LogEntry* m_pCurrent = nullptr;
  int m_nConnectionState = 0;
};
