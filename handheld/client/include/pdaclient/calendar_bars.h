#pragma once
// The two strips above every calendar view. CCalendarFolderBar (24 pixels,
// in the header colours) holds the "Calendar " folder button, which opens
// the folder tree, and the filter button. CCalendarHeaderBar (22 pixels)
// shows the view's date on its title button, the today, back and forward
// buttons and, in the day and agenda views, one button per weekday with the
// weekday of its date highlighted.
//
// The bars do not act on the views: their buttons post commands and
// messages to the main frame, which moves the date or switches folders and
// then tells the current view; the view's date-changed handling refreshes
// the header bar.

#include <QFrame>
#include <QWidget>

#include <array>
#include <memory>
#include <string>

#include "platform/datetime.h"
#include "platform/image_list.h"
#include "platform/messages.h"
#include "platform/syscolors.h"

class CImageButton;
class CMainFrame;
class CFolderTreePopup;

class CCalendarHeaderBar : public QFrame {
 public:
  CCalendarHeaderBar(CMainFrame* frame, QWidget* parent);
  ~CCalendarHeaderBar() override;

  // Set before Create: the title's style (0 the date in two-digit month,
  // day and year; 1 the month name and year) and whether the seven weekday
  // buttons exist. The day and agenda views keep the defaults.
  platform::DWORD m_bTitleStyle = 0;
  platform::DWORD m_bWeekdayButtons = 1;

  // Makes the buttons for the date (the bar's geometry must be set): from
  // the right, forward, back and today, the weekday buttons, then the title
  // button over the rest.
  void Create(const platform::COleDateTime& date);
  const platform::COleDateTime& GetDate() const { return m_dtDate; }
  void SetDate(const platform::COleDateTime& date);
  // The title button's text, repainted.
  void SetTitle(const std::u16string& text);
  std::u16string GetTitle() const;
  // The weekday button of the bar's date becomes the highlighted one.
  void UpdateWeekdayButtons();
  // 1 (Sunday) to 7 (Saturday) of the highlighted button, 0 before the first.
  int GetCurrentWeekday() const { return m_nCurrentWeekday; }
  CImageButton* GetButton(platform::UINT id) const;

  // The title in the bar's style.
  std::u16string FormatTitle(const platform::COleDateTime& date) const;

 private:
  void onButton(platform::UINT id);
  void paintWeekday(int weekday, bool bCurrent);

  CMainFrame* m_pFrame;
  platform::COleDateTime m_dtDate;
  int m_nCurrentWeekday = 0;
  platform::COLORREF m_crButtonText;
  platform::COLORREF m_crButtonFace;
  platform::COLORREF m_crHighlightText;
  platform::COLORREF m_crHighlight;
  CImageButton* m_pTitle = nullptr;  // the buttons are the bar's children
  CImageButton* m_pToday = nullptr;
  CImageButton* m_pBack = nullptr;
  CImageButton* m_pForward = nullptr;
  std::array<CImageButton*, 7> m_weekdays{};  // Sunday to Saturday
};

class CCalendarFolderBar : public QWidget {
 public:
  CCalendarFolderBar(CMainFrame* frame, QWidget* parent);
  ~CCalendarFolderBar() override;

  // Builds the image lists and the buttons (the bar's geometry must be
  // set); false when a bitmap is missing.
  bool Create();
  // The filter button shows icon n (0 unfiltered, 1 filtered).
  void SetFiltered(int n);
  int GetFilterIcon() const { return m_nFilterIcon; }
  CImageButton* GetButton(platform::UINT id) const;
  // The folder tree under the folder button, while it is open.
  CFolderTreePopup* GetFolderTree() const { return m_pPopup; }
  // The bar's window: the folder tree reports to it.
  platform::HWND GetSafeHwnd() const;
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  class BarWindow;
  void onButton(platform::UINT id);
  void openFolderTree();
  void closeFolderTree();
  void onFolderTreeClosed();

  CMainFrame* m_pFrame;
  platform::ImageList m_folderImages;  // bitmap 130, icons 16 wide
  platform::ImageList m_filterImages;  // bitmap 131, icons 18 wide
  platform::ImageList m_sortImages;    // bitmap 205, icons 16 wide: made with the others, no button shows it
  CFolderTreePopup* m_pPopup = nullptr;
  CImageButton* m_pFolderButton = nullptr;
  CImageButton* m_pFilterButton = nullptr;
  int m_nFilterIcon = 0;
  std::unique_ptr<BarWindow> m_pWindow;
};
