#pragma once
// CSystemTray: one icon in the desktop's notification area, with the pop-up
// menu of the menu resource numbered like the icon id (its sub-menu 0). The
// icon's mouse events arrive as the callback message at a hidden window of
// its own; a right click shows the menu (the default item in bold) and sends
// the chosen command to the target window as WM_COMMAND, a double click
// posts the default item's command there.
//
// Where the desktop has a tray, the icon is Qt's tray icon. Where it has none
// (the offscreen platform, a session without a tray) a silent stand-in takes
// its place: the same state machine runs, nothing is shown, and the icon, tip
// and menu are recorded. When the environment names a record file
// (KV_TRAY_RECORD), every change writes the whole state there (written
// beside it and renamed, so a reader sees whole records):
//   present 1|0          the icon is registered with the tray
//   hidden 1|0
//   icon <resource id>   the last icon set by number (0: by handle)
//   tip <text>
//   item <id> <enabled 1|0> <default 1|0> <text>   one per command of the menu
//   balloon <count> <title>   the last balloon shown (ShowBalloon) and how
//   balloon-text <text>       many were; absent before the first
// The stand-in never fails to add the icon: a program must not end because
// the desktop has no tray.

#include <functional>
#include <memory>
#include <string>

#include <QIcon>

#include "platform/messages.h"
#include "platform/module.h"
#include "platform/wintypes.h"

class QMenu;
class QSystemTrayIcon;
class QWidget;

// The mouse events the callback carries in lParam's low word.
constexpr platform::UINT WM_LBUTTONDBLCLK_EVENT = 0x0203;
constexpr platform::UINT WM_RBUTTONUP_EVENT = 0x0205;
// The work area changed (WM_SETTINGCHANGE's wParam).
constexpr platform::WPARAM SPI_SETWORKAREA_CODE = 47;
// The broadcast that tells notification icons the tray has started again.
constexpr platform::UINT WM_TASKBAR_CREATED = 0xC0A0;
// The longest tip the icon shows (one byte less than the record's field).
constexpr size_t kTrayTipLimit = 127;

class CSystemTray : public platform::Window {
 public:
  CSystemTray();
  // Removes the icon.
  ~CSystemTray() override;

  // Adds the icon: the callback message arrives at this object's window with
  // wParam = icon id and lParam = mouse event. The target of menu and
  // commands is `parent` (0: the program's main window). With `hidden` the
  // icon is registered but not shown. A balloon text (even an empty one)
  // is shown as the icon's message once. FALSE when the tray refused the icon.
  platform::BOOL Create(platform::HWND parent, platform::UINT callbackMessage, const std::string& tip,
                        const QIcon& icon, platform::UINT iconId, platform::BOOL hidden,
                        const char* balloonText = nullptr, const char* balloonTitle = nullptr,
                        platform::DWORD balloonIconFlags = 0, platform::UINT balloonSeconds = 10);
  platform::BOOL RemoveIcon();
  // The icon by picture, or by number from the resource module (the language
  // library); FALSE when not created or the picture cannot be loaded.
  platform::BOOL SetIcon(const QIcon& icon);
  platform::BOOL SetIcon(platform::UINT resourceId);
  platform::BOOL SetDefaultMenuItem(platform::UINT item, platform::BOOL byPosition);
  // Shows a balloon message at the icon for about `seconds` (texts cut as
  // the tray keeps them: 255 and 63 bytes). FALSE when the icon is not
  // shown (not created, removed or hidden).
  platform::BOOL ShowBalloon(const std::string& text, const std::string& title, platform::UINT seconds);
  int BalloonCount() const { return m_nBalloons; }
  const std::string& BalloonTitle() const { return m_strBalloonTitle; }
  const std::string& BalloonText() const { return m_strBalloonText; }
  // The icon's tip from now on (cut as the tray keeps it: 127 bytes).
  platform::BOOL SetTooltipText(const std::string& tip);

  // Answers the callback: 1 handled, 0 not (another icon id, no target, no
  // menu).
  virtual platform::LRESULT OnTrayNotification(platform::WPARAM iconId, platform::LPARAM event);
  // Called with the pop-up before it shows; does nothing here.
  virtual void PrepareMenu(QMenu* menu);
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

  // Whether a command of the menu is enabled; the owner answers (the frame's
  // update handlers). Without an answer every command is enabled.
  void SetCommandEnabledQuery(std::function<bool(platform::UINT)> query) { m_commandEnabled = std::move(query); }
  // The pop-up menu as it shows now (sub-menu 0 of the menu numbered like
  // the icon id, default item in bold, enablement applied); null without that
  // menu. The caller owns it.
  QMenu* BuildPopupMenu(QWidget* parent = nullptr);
  // The command of the default item (resolving a default by position), 0
  // when there is none.
  platform::UINT DefaultCommand() const;

  bool IsCreated() const { return m_bEnabled; }
  bool IsHidden() const { return m_bHidden; }
  bool IsRemoved() const { return m_bRemoved; }
  // Whether Qt's tray icon is used (else the stand-in).
  bool UsesSystemTray() const { return m_pTrayIcon != nullptr; }
  platform::UINT IconResourceId() const { return m_nIconResource; }
  const std::string& Tip() const { return m_strTip; }
  // The target of the menu and the commands (the main window when none).
  platform::HWND GetNotifyTarget() const;

 protected:
  platform::LRESULT OnTaskbarCreated();
  void OnSettingChange(platform::WPARAM flag);
  void AddIconAgain();

 private:
  bool addIcon();
  void deleteIcon();
  void writeRecord();

  platform::HWND m_hTarget = 0;
  platform::UINT m_nIconId = 0;
  platform::UINT m_nCallbackMessage = 0;
  QIcon m_icon;
  platform::UINT m_nIconResource = 0;
  std::string m_strTip;
  std::string m_strBalloonText;
  std::string m_strBalloonTitle;
  platform::UINT m_nBalloonMs = 0;
  bool m_bBalloon = false;
  int m_nBalloons = 0;
  bool m_bEnabled = false;
  bool m_bHidden = true;
  bool m_bRemoved = true;
  bool m_bAddPending = false;
  platform::UINT m_nDefaultItem = 0;
  bool m_bDefaultByPosition = true;
  std::unique_ptr<QSystemTrayIcon> m_pTrayIcon;
  std::function<bool(platform::UINT)> m_commandEnabled;
};
