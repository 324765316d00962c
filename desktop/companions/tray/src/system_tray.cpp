// The notification-area icon: Qt's tray icon where the desktop has a tray,
// a recording stand-in where it has none.

#include "companions/system_tray.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <QCursor>
#include <QFont>
#include <QMenu>
#include <QSystemTrayIcon>

#include "deskfoundation/message_box.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/window_directory.h"

using platform::BOOL;
using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

namespace {

// The pop-up: sub-menu 0 of the menu description numbered like the icon id.
const platform::MenuItem* PopupOf(const std::vector<platform::MenuItem>& menu) {
  // Only a description whose first top-level entry is a pop-up yields a menu; an empty one or one
  // starting with a command gives null, which every caller here reads as no menu.
  if (menu.empty() || menu.front().kind != platform::MenuItem::Kind::Popup) return nullptr;
  return &menu.front();
}

}  // namespace

CSystemTray::CSystemTray() = default;

// RemoveIcon returns at once for an icon never created or already removed, so destroying after an
// explicit removal writes no second record.
CSystemTray::~CSystemTray() { RemoveIcon(); }

HWND CSystemTray::GetNotifyTarget() const {
  // A zero parent in Create makes the target follow whatever the main window is at each call, and
  // it is still 0 before the program sets one.
  return m_hTarget != 0 ? m_hTarget : static_cast<HWND>(GetMainWindow());
}

BOOL CSystemTray::Create(HWND parent, UINT callbackMessage, const std::string& tip, const QIcon& icon, UINT iconId,
                         BOOL hidden, const char* balloonText, const char* balloonTitle, platform::DWORD,
                         UINT balloonSeconds) {
  // Set first so that the record written at the end of Create, which needs a created icon, is not
  // skipped.
  m_bEnabled = true;
  m_hTarget = parent;
  m_nIconId = iconId;
  m_nCallbackMessage = callbackMessage;
  m_icon = icon;
  // Cut by bytes: a 200-byte tip keeps its first 127 bytes.
  m_strTip = tip.substr(0, kTrayTipLimit);
  m_bBalloon = balloonText != nullptr;
  if (m_bBalloon) {
    m_strBalloonText = std::string(balloonText).substr(0, 255);
    m_strBalloonTitle = balloonTitle != nullptr ? std::string(balloonTitle).substr(0, 63) : std::string();
    // Seconds become the milliseconds Qt's message takes: 20 gives 20000.
    m_nBalloonMs = balloonSeconds * 1000;
  }
  m_bHidden = hidden != 0;
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    m_pTrayIcon = std::make_unique<QSystemTrayIcon>();
    // The tray's clicks come back through the callback message, as the
    // shell's notifications would.
    const HWND self = GetSafeHwnd();
    // The handler posts rather than calls, so clicks are answered in WindowProc like any other
    // callback; the tray icon as context object ends the connection when the icon is destroyed.
    QObject::connect(m_pTrayIcon.get(), &QSystemTrayIcon::activated, m_pTrayIcon.get(),
                     [self, this](QSystemTrayIcon::ActivationReason reason) {
                       UINT event = 0;
                       if (reason == QSystemTrayIcon::Context) event = WM_RBUTTONUP_EVENT;
                       // Only context requests and double clicks map to events; a single or middle
                       // click posts nothing.
                       if (reason == QSystemTrayIcon::DoubleClick) event = WM_LBUTTONDBLCLK_EVENT;
                       if (event != 0) platform::PostMessage(self, m_nCallbackMessage, m_nIconId, event);
                     });
  }
  const bool added = addIcon();
  m_bRemoved = !added;
  m_bAddPending = !added;
  if (!added) m_bHidden = true;
  // The balloon shows once, with the first add.
  m_bBalloon = false;
  writeRecord();
  return added ? platform::TRUE : platform::FALSE;
}

bool CSystemTray::addIcon() {
  if (m_pTrayIcon) {
    m_pTrayIcon->setIcon(m_icon);
    m_pTrayIcon->setToolTip(QString::fromStdString(m_strTip));
    if (!m_bHidden) m_pTrayIcon->show();
    // A balloon needs text and a visible icon; an empty text passed to Create shows nothing here.
    if (m_bBalloon && !m_bHidden && !m_strBalloonText.empty()) {
      m_pTrayIcon->showMessage(QString::fromStdString(m_strBalloonTitle), QString::fromStdString(m_strBalloonText),
                               QSystemTrayIcon::Information, static_cast<int>(m_nBalloonMs));
    }
  }
  return true;
}

void CSystemTray::deleteIcon() {
  if (m_pTrayIcon) m_pTrayIcon->hide();
}

BOOL CSystemTray::RemoveIcon() {
  m_bAddPending = false;
  // The pending flag is cleared even when there is nothing to remove, so a work-area change does
  // not bring back a removed icon.
  if (!m_bEnabled || m_bRemoved) return platform::TRUE;
  deleteIcon();
  m_bHidden = true;
  m_bRemoved = true;
  writeRecord();
  return platform::TRUE;
}

BOOL CSystemTray::SetIcon(const QIcon& icon) {
  if (!m_bEnabled) return platform::FALSE;
  m_icon = icon;
  // Reset so the record says the icon was set by handle; the numbered overload sets the number
  // after this call and writes the record again.
  m_nIconResource = 0;
  // A hidden icon only keeps the picture; the next addIcon applies it.
  if (m_pTrayIcon && !m_bHidden) m_pTrayIcon->setIcon(m_icon);
  writeRecord();
  return platform::TRUE;
}

BOOL CSystemTray::SetIcon(UINT resourceId) {
  const QIcon icon = platform::LoadIcon(resourceId);
  if (icon.isNull()) return platform::FALSE;
  const BOOL result = SetIcon(icon);
  if (result) {
    m_nIconResource = resourceId;
    writeRecord();
  }
  return result;
}

BOOL CSystemTray::SetDefaultMenuItem(UINT item, BOOL byPosition) {
  // The same item in the same mode returns without writing a record.
  if (m_nDefaultItem == item && m_bDefaultByPosition == (byPosition != 0)) return platform::TRUE;
  m_nDefaultItem = item;
  m_bDefaultByPosition = byPosition != 0;
  const auto menu = platform::LoadMenuDescription(m_nIconId);
  writeRecord();
  // The default is stored either way; FALSE only tells that no pop-up menu exists for the icon id.
  return menu && PopupOf(*menu) != nullptr ? platform::TRUE : platform::FALSE;
}

BOOL CSystemTray::ShowBalloon(const std::string& text, const std::string& title, UINT seconds) {
  if (!m_bEnabled || m_bRemoved || m_bHidden) return platform::FALSE;
  // Cut on a character boundary, unlike Create's byte cut.
  m_strBalloonText = text.substr(0, platform::Utf8PrefixLength(text, 255));
  m_strBalloonTitle = title.substr(0, platform::Utf8PrefixLength(title, 63));
  m_nBalloonMs = seconds * 1000;
  ++m_nBalloons;
  if (m_pTrayIcon) {
    m_pTrayIcon->showMessage(QString::fromStdString(m_strBalloonTitle), QString::fromStdString(m_strBalloonText),
                             QSystemTrayIcon::Information, static_cast<int>(m_nBalloonMs));
  }
  writeRecord();
  return platform::TRUE;
}

BOOL CSystemTray::SetTooltipText(const std::string& tip) {
  if (!m_bEnabled) return platform::FALSE;
  m_strTip = tip.substr(0, platform::Utf8PrefixLength(tip, kTrayTipLimit));
  if (m_pTrayIcon) m_pTrayIcon->setToolTip(QString::fromStdString(m_strTip));
  writeRecord();
  return platform::TRUE;
}

UINT CSystemTray::DefaultCommand() const {
  // By command the stored value is the command itself; by position it indexes the pop-up's
  // entries, so position 2 gives the third entry's id, and 0 when out of range.
  if (!m_bDefaultByPosition) return m_nDefaultItem;
  const auto menu = platform::LoadMenuDescription(m_nIconId);
  const platform::MenuItem* popup = menu ? PopupOf(*menu) : nullptr;
  if (popup == nullptr || m_nDefaultItem >= popup->items.size()) return 0;
  return popup->items[m_nDefaultItem].id;
}

QMenu* CSystemTray::BuildPopupMenu(QWidget* parent) {
  const auto menu = platform::LoadMenuDescription(m_nIconId);
  const platform::MenuItem* popup = menu ? PopupOf(*menu) : nullptr;
  if (popup == nullptr) return nullptr;
  QMenu* result = platform::CreateMenuFromDescription(popup->items, parent);
  const UINT defaultCommand = DefaultCommand();
  for (QAction* action : result->actions()) {
    const UINT id = action->data().toUInt();
    // Actions whose data reads as 0 carry no command and keep their built state.
    if (id == 0) continue;
    if (m_commandEnabled && !m_commandEnabled(id)) action->setEnabled(false);
    if (id == defaultCommand) {
      QFont bold = action->font();
      bold.setBold(true);
      action->setFont(bold);
      result->setDefaultAction(action);
    }
  }
  PrepareMenu(result);
  return result;
}

LRESULT CSystemTray::OnTrayNotification(WPARAM iconId, LPARAM event) {
  if (iconId != m_nIconId) return 0;
  const HWND target = GetNotifyTarget();
  if (target == 0) return 0;
  // Only the low word of lParam holds the mouse event.
  const UINT mouse = static_cast<UINT>(event & 0xFFFF);
  if (mouse == WM_RBUTTONUP_EVENT) {
    std::unique_ptr<QMenu> menu(BuildPopupMenu());
    if (!menu) return 0;
    platform::SetForegroundWindow(target);
    // exec runs a nested event loop until an item is chosen or the menu is dismissed, returning
    // null on dismissal.
    QAction* chosen = menu->exec(QCursor::pos());
    if (chosen != nullptr && chosen->data().toUInt() != 0) {
      platform::PostMessage(target, platform::WM_COMMAND, chosen->data().toUInt(), 0);
    }
    // Posted after every menu, whether or not a command was chosen.
    platform::PostMessage(target, platform::WM_NULL, 0, 0);
    return 1;
  }
  if (mouse == WM_LBUTTONDBLCLK_EVENT) {
    platform::SetForegroundWindow(target);
    const UINT command = DefaultCommand();
    if (command == 0) return 0;
    platform::PostMessage(target, platform::WM_COMMAND, command, 0);
    return 1;
  }
  // Other mouse events count as handled but do nothing.
  return 1;
}

void CSystemTray::PrepareMenu(QMenu*) {}

LRESULT CSystemTray::OnTaskbarCreated() {
  // Forcing pending still leaves a hidden icon alone: AddIconAgain skips it.
  m_bAddPending = true;
  AddIconAgain();
  return 0;
}

void CSystemTray::OnSettingChange(WPARAM flag) {
  if (flag == SPI_SETWORKAREA_CODE) {
    // A work-area change re-adds only a shown icon.
    m_bAddPending = !m_bHidden;
    AddIconAgain();
  }
}

void CSystemTray::AddIconAgain() {
  if (!m_bAddPending || m_bHidden) return;
  const bool added = addIcon();
  // A failed add would leave the icon hidden, removed and still pending.
  m_bHidden = !added;
  m_bAddPending = !added;
  m_bRemoved = !added;
  writeRecord();
}

LRESULT CSystemTray::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The zero check keeps message 0 from being taken as the callback before Create has set it.
  if (m_nCallbackMessage != 0 && message == m_nCallbackMessage) return OnTrayNotification(wParam, lParam);
  if (message == WM_TASKBAR_CREATED) return OnTaskbarCreated();
  if (message == platform::WM_SETTINGCHANGE) {
    OnSettingChange(wParam);
    return 0;
  }
  return platform::Window::WindowProc(message, wParam, lParam);
}

void CSystemTray::writeRecord() {
  const char* path = std::getenv("KV_TRAY_RECORD");
  // No record without the variable, with an empty one, or before Create.
  if (path == nullptr || *path == '\0' || !m_bEnabled) return;
  std::string text;
  text += "present " + std::string(m_bRemoved ? "0" : "1") + "\n";
  text += "hidden " + std::string(m_bHidden ? "1" : "0") + "\n";
  text += "icon " + std::to_string(m_nIconResource) + "\n";
  text += "tip " + m_strTip + "\n";
  const auto menu = platform::LoadMenuDescription(m_nIconId);
  if (const platform::MenuItem* popup = menu ? PopupOf(*menu) : nullptr) {
    const UINT defaultCommand = DefaultCommand();
    for (const platform::MenuItem& item : popup->items) {
      if (item.kind != platform::MenuItem::Kind::Command) continue;
      // A command is enabled only when its description does not gray it and the owner's query, if
      // any, agrees.
      const bool enabled = !item.grayed && (!m_commandEnabled || m_commandEnabled(item.id));
      text += "item " + std::to_string(item.id) + " " + (enabled ? "1" : "0") + " " +
              (item.id == defaultCommand ? "1" : "0") + " " + item.text + "\n";
    }
  }
  // Only ShowBalloon raises the count, so the balloon shown by Create writes no balloon lines.
  if (m_nBalloons > 0) {
    text += "balloon " + std::to_string(m_nBalloons) + " " + m_strBalloonTitle + "\n";
    text += "balloon-text " + m_strBalloonText + "\n";
  }
  // Written beside the record, e.g. "/tmp/rec.part" for "/tmp/rec"; if it cannot be opened or
  // flushed the earlier record stays as it was.
  const std::string temporary = std::string(path) + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out << text;
    if (!out.flush()) return;
  }
  // The stream's block has closed the file before the rename replaces the record in one step.
  std::rename(temporary.c_str(), path);
}
