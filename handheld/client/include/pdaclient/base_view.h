#pragma once
// CBaseView: the base of the client's views. It carries the view id, the
// owning frame and the view date, answers the messages every view answers,
// and defines the operations through which the frame walks and re-selects
// items without knowing the view's kind. Its window (an HWND without a
// directory entry) receives the frame's posted messages.
//
// CPlaceholderView stands in for a view whose list or calendar is not built
// yet: it says which view it is and what it will show, for the folder and
// the date the frame gives it, and shows no items.

#include <QWidget>

#include <memory>
#include <string>

#include "platform/datetime.h"
#include "platform/messages.h"

class CMainFrame;
class CItemRecord;

class CBaseView : public QWidget {
 public:
  CBaseView(CMainFrame* frame, platform::UINT id, QWidget* parent);
  ~CBaseView() override;

  platform::HWND GetSafeHwnd() const;
  CMainFrame* GetFrame() const { return m_pFrame; }
  platform::UINT GetViewId() const { return m_nViewId; }
  // The id the frame gives the view it treats as active (the first pane) or
  // the view's own.
  platform::UINT GetDlgCtrlID() const { return m_nCtrlId; }
  void SetDlgCtrlID(platform::UINT id) { m_nCtrlId = id; }

  platform::COleDateTime m_dtViewDate;  // invalid until the frame sets it
  platform::DWORD m_dwFlag = 1;

  // The operations the frame relies on; the base does nothing.
  virtual void RemoveRowAt(int row);
  virtual void RestoreSelection(int& row);
  virtual int GetCurrentIndex();
  virtual CItemRecord* GetNextItem(int& position, bool bFocusedFallback, bool bAllRows);
  virtual CItemRecord* GetFocusedItem();
  virtual void SetFiltered(bool bOn);
  virtual void Repaint();
  virtual void Reload();
  // The frame stored an item: the record that was at `oldPosition` is now
  // `stored` (rewritten in place, or whole at a new position with the
  // primary entry `entry`; kNoEntry when the entry did not change). A row or
  // block of the view that shows that record takes the stored item, so a
  // later command on it acts on what is stored. The base shows no items.
  static constexpr platform::DWORD kNoEntry = 0xFFFFFFFFu;
  virtual void ItemStored(platform::DWORD oldPosition, const CItemRecord& stored, platform::DWORD entry);

  // Every message of the view's window.
  virtual platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);

 private:
  class ViewWindow;
  CMainFrame* m_pFrame;
  platform::UINT m_nViewId;
  platform::UINT m_nCtrlId;
  std::unique_ptr<ViewWindow> m_pWindow;
};

class CPlaceholderView : public CBaseView {
 public:
  CPlaceholderView(CMainFrame* frame, platform::UINT id, QWidget* parent);

  void SetFiltered(bool bOn) override;
  void Repaint() override;
  void Reload() override;
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

  // What the view says (tests read it).
  std::u16string GetDescription() const;
  // How often it was asked to load its items.
  int GetLoadCount() const { return m_nLoads; }
  bool IsFiltered() const { return m_bFiltered; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int m_nLoads = 0;
  bool m_bFiltered = false;
};
