#pragma once
// CConflictsDlg: the engine's modal dialog (template 12036) in which the user
// confirms the records an address-book synchronization is about to add (mode
// 2) or delete (mode 0): a check-box list of groupware entries (4001) and one
// of handheld contacts (2001), every row checked at first. It shows the
// engine's ConfirmRequest and answers with the rows left unchecked (OK: they
// are not written this time, and offered again at the next run); Cancel ends
// the contacts part. The engine applies the answer.
//
// It counts down: one second after it opens its title reads "<title> (59 )",
// and when the time-out is reached it presses OK by itself, unless the user
// touched it (a check, a button, a double click, the focus in a list), which
// freezes the countdown. The timer belongs to the dialog and goes with it, so
// no tick reaches a dialog that is gone. Its size and position are kept under
// HKCU Software\Zelvo\pdaclient\Kestrovane\Conflicts\Environment ("AppSize"
// "%04d %04d %04d %04d", "AppPosition", "AppMaximized").

#include <QTimer>

#include <string>

#include "platform/image_list.h"
#include "platform/resource_dialog.h"
#include "syncengine/engine_questions.h"

class CContactNode;
class QCheckBox;
class QTreeWidget;
class QTreeWidgetItem;

constexpr platform::UINT CONFLICTS_TEMPLATE = 12036;
constexpr const char* CONFLICTS_PLACEMENT_KEY = "Software\\Zelvo\\pdaclient\\Kestrovane\\Conflicts\\Environment";

class CConflictsDlg : public platform::ResourceDialog {
 public:
  explicit CConflictsDlg(const ConfirmRequest& request, QWidget* parent = nullptr);
  ~CConflictsDlg() override;

  // Runs the dialog with a countdown of that many seconds; its result.
  int DoModalCountdown(int seconds);
  // Freezes a running countdown (the title keeps its text), or ends one
  // that is not running.
  void StopCountdown();

  QTreeWidget* GroupwareList() const { return m_pGroupwareList; }
  QTreeWidget* DeviceList() const { return m_pDeviceList; }
  const CContactNode* NodeOf(QTreeWidgetItem* item) const;
  // The rows left unchecked by OK (valid once the dialog has ended with OK).
  const ConfirmAnswer& Answer() const { return m_answer; }
  bool IsFrozen() const { return m_bFrozen; }
  const QString& BaseTitle() const { return m_strBaseTitle; }
  // One countdown tick (the timer calls it every second).
  void Tick();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Fill();
  void AddGroupwareRow(const CContactNode& node);
  void AddDeviceRow(const CContactNode& node);
  void SetAllChecks(QTreeWidget* list, bool checked);
  void UpdateButtons();
  void OnResyncToggled(int id, bool checked);
  void RestorePlacement();
  void SavePlacement();

  const ConfirmRequest& m_request;
  int m_nMode;
  ConfirmAnswer m_answer;
  QTreeWidget* m_pGroupwareList = nullptr;
  QTreeWidget* m_pDeviceList = nullptr;
  QCheckBox* m_pResyncGroupware = nullptr;
  QCheckBox* m_pResyncDevice = nullptr;
  platform::ImageList m_rowImages;  // bitmap 14089: the rows' kinds, 16 wide
  QTimer m_timer;
  qint64 m_nTimeoutMs = 0;
  qint64 m_nStartTick = 0;
  bool m_bCounting = false;
  bool m_bFrozen = false;
  bool m_bEnded = false;
  bool m_bPlacementSaved = false;
  QString m_strBaseTitle;
  QString m_strUnits;  // text 1161, the seconds' unit: "(59 s)"; "(59)" without it
};
