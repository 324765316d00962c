#pragma once
// An owner-drawn push button of three kinds: a plain button with an
// optional bitmap in one of six layouts around its caption (kind 0), a
// drop-down button that opens a popup menu of choices when pressed and
// shows the chosen item's text as its caption (kind 1), and a button that
// stays sunken while toggled (kind 2). Nine frame styles (0 to 8) give
// raised 3-D edges of different weights, flat looks and bitmap-only looks.
//
// A drop-down button tells its owner about a choice with
// WM_MENUBUTTON_SELECT (wParam the button's control id, lParam the item's
// command id, 500 + its position in the menu), then WM_COMMAND (wParam the
// control id). Losing the focus to another window than its parent is
// passed on to the owner as WM_KILLFOCUS (the date picker closes on it).
//
// The owner sets the kind (and the menu position of a drop-down button),
// calls Setup, fills the menu with AddMenuItem and shows the current choice
// with OnMenuCommand. Bitmaps come from the resource source (the language
// library first, then the program's own); green, RGB(0, 255, 0), is
// transparent in them.

#include <QAbstractButton>
#include <QPixmap>

#include <memory>
#include <string>

#include "deskfoundation/control_support.h"

class QMenu;

constexpr platform::UINT WM_MENUBUTTON_SELECT = platform::WM_USER + 0x153;  // 0x553

// Menu flags of AddMenuItem (the system's AppendMenu flags).
constexpr platform::UINT MF_STRING = 0x0000;
constexpr platform::UINT MF_GRAYED = 0x0001;
constexpr platform::UINT MF_DISABLED = 0x0002;
constexpr platform::UINT MF_CHECKED = 0x0008;
constexpr platform::UINT MF_SEPARATOR = 0x0800;

// The first command id of a drop-down button's menu.
constexpr platform::UINT MENUBUTTON_FIRST_COMMAND = 500;

class CMenuButton : public QAbstractButton {
 public:
  explicit CMenuButton(QWidget* parent = nullptr);
  ~CMenuButton() override;

  // Binds the button to the control c<id> of the parent (when both are
  // given) and prepares it: frame style 0 to 8, the bitmap (and the ones
  // shown while pressed and tiled behind) by resource id (0: none), the
  // layout of bitmap and caption (0 caption centred, 1 bitmap left, 2
  // bitmap right, 3 bitmap above, 4 bitmap below, 5 bitmap centred, 6
  // bitmap at the corner), and the caption's size (measured when none is
  // given). FALSE when the control could not be bound.
  platform::BOOL Setup(platform::UINT id, QWidget* parent, platform::UINT bitmapId = 0, platform::WORD layout = 0,
                       int frameStyle = 1, const QSize* textSize = nullptr, platform::UINT pressedBitmapId = 0,
                       platform::UINT tileBitmapId = 0);
  // Appends a menu item with id 500 + the number of items already there (a
  // separator counts); with current set it becomes the current command.
  // Nothing without a menu (a button of another kind).
  void AddMenuItem(const std::string& text, platform::UINT unused, platform::UINT flags, platform::BOOL current);
  // Applies the current command: checks only its item, tells the owner,
  // shows the item's text as the caption. Nothing for command 0 or an item
  // without text.
  void OnMenuCommand();
  // Enabling restores the normal text colour.
  virtual void EnableButton(platform::BOOL enable);

  platform::UINT GetCurrentCommand() const { return m_nCurrentCommand; }
  void SetCurrentCommand(platform::UINT command) { m_nCurrentCommand = command; }
  std::string GetCaption() const { return m_strCaption; }
  void SetCaption(const std::string& caption);
  platform::BOOL IsToggled() const { return m_bToggled; }
  QMenu* GetMenu() const { return m_pMenu.get(); }

  // Set before Setup.
  int m_nKind = 0;          // 0 push button, 1 drop-down menu button, 2 toggle button
  int m_nMenuPosition = 0;  // 0 the menu opens below the button, 1 over it from its top-left corner
  COLORREF m_crFace = GetSysColor(COLOR_BTNFACE);
  COLORREF m_crText = GetSysColor(COLOR_BTNTEXT);
  COLORREF m_crNormalText = GetSysColor(COLOR_BTNTEXT);
  COLORREF m_crDisabledText = GetSysColor(COLOR_GRAYTEXT);
  COLORREF m_crLight = GetSysColor(COLOR_BTNHIGHLIGHT);

  QSize sizeHint() const override;

 protected:
  // Paints the button as the system's owner-drawn button does.
  virtual void DrawItem(QPainter* dc);

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void place();
  void eraseBackground(QPainter* dc);
  void openMenu();
  void drawArrow(QPainter* dc, const QRect& client);

  std::string m_strCaption;
  QSize m_textSize;
  bool m_bGivenTextSize = false;
  platform::WORD m_nLayout = 0;
  int m_nFrameStyle = 1;
  QPoint m_textOrigin;
  int m_nTextAlign = 6;  // the system's TA_CENTER (6) or TA_LEFT | TA_TOP (0)
  int m_nHalfText = 0;
  std::unique_ptr<QMenu> m_pMenu;
  platform::UINT m_nCurrentCommand = 0;
  platform::BOOL m_bHot = platform::FALSE;
  QPoint m_bitmapPos{-1, -1};
  platform::BOOL m_bToggled = platform::FALSE;
  platform::BOOL m_bObjectsMade = platform::FALSE;
  QPixmap m_bitmap;
  QPixmap m_pressedBitmap;
  QPixmap m_tileBitmap;
  bool m_bHasPressedBitmap = false;
  bool m_bHasTileBitmap = false;
  bool m_bMenuOpen = false;
};
