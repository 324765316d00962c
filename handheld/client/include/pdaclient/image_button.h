#pragma once
// CImageButton: an owner-drawn button with an image (a bitmap by id, or one
// icon of a shared image list), a caption and optionally a pop-up menu whose
// chosen entry becomes its caption. CClickLabel: a static text that acts as
// a button.

#include <QAbstractButton>
#include <QFont>
#include <QLabel>
#include <QPixmap>

#include <functional>
#include <memory>
#include <string>

#include "platform/image_list.h"
#include "platform/menu_text.h"
#include "platform/syscolors.h"

class QMenu;

// A template's push button shows image `index` of a bitmap strip of square
// images in place of its text. False, and the button as it was, when the
// bitmap or the image is missing.
bool SetButtonBitmap(QAbstractButton* button, platform::UINT bitmap, int index = 0);

// Image and caption layouts.
constexpr platform::WORD IMAGE_BUTTON_LEFT = 1;        // image left, caption after it
constexpr platform::WORD IMAGE_BUTTON_RIGHT = 2;       // image right, caption at 4
constexpr platform::WORD IMAGE_BUTTON_TOP = 3;         // image above the caption
constexpr platform::WORD IMAGE_BUTTON_BOTTOM = 4;      // image below the caption
constexpr platform::WORD IMAGE_BUTTON_CENTRE = 5;      // image only, centred
constexpr platform::WORD IMAGE_BUTTON_CORNER = 6;      // image only, top left
constexpr platform::WORD IMAGE_BUTTON_TEXT_LEFT = 8;   // caption at 4 (and image, if any)
// Styles: 1 with a pop-up menu (resource of the button's id), 2 a wider
// caption inset; 4 and 5 take a 32-pixel image width in layouts 3 and 4.
constexpr platform::DWORD IMAGE_BUTTON_MENU = 1;

class CImageButton : public QAbstractButton {
 public:
  CImageButton();
  ~CImageButton() override;

  // Creates the button's resources on first use, gives it its id and
  // parent, then ApplyButton. `image` is a bitmap id, or with an image list
  // set (SetImageList) the icon's index; `size` 0 measures the caption. A
  // template control of that id in the parent gives the place and the
  // caption (it is hidden).
  void SetButton(platform::UINT id, QWidget* parent, platform::UINT image, platform::WORD layout,
                 platform::DWORD style, int size = 0);
  void ApplyButton();
  // The icon of the shared 16 x 16 image list becomes the face.
  void SetImageList(const platform::ImageList* list) { m_pImageList = list; }
  void SetIcon(int index);
  // Appends a pop-up entry with command 500 + the entries before it; with
  // bSelect it becomes the selected one.
  void AddMenuEntry(const std::u16string& text, platform::UINT flags, bool bSelect);
  // Commands 500-599 (an entry chosen, or the button drawn pushed): the
  // selected entry's text becomes the caption, its check mark the only one,
  // and the parent gets message 0x553 with the button's id and the command.
  void OnMenuCommand(platform::UINT command);

  // What the parent does with message 0x553 (the button's id, the command).
  void SetChoiceHandler(std::function<void(platform::UINT id, platform::UINT command)> handler) {
    m_choiceHandler = std::move(handler);
  }
  platform::UINT GetId() const { return m_nId; }
  void SetCaption(const std::u16string& caption);
  std::u16string GetCaption() const { return m_strCaption; }
  // The font of the caption (by default MS Sans Serif 12, made on first use).
  void SetFont(const QFont& font);
  // Where the image and the caption go, for the layout (tests read them).
  QRect ImageRect() const;
  QRect CaptionRect() const;
  QMenu* GetMenu() const { return m_pMenu; }

  platform::DWORD m_dwFrameStyle = 0;
  platform::WORD m_wLayout = 0;
  bool m_bDropDownMark = false;
  platform::COLORREF m_crFace;
  platform::COLORREF m_crActive;
  platform::COLORREF m_crInactive;
  platform::COLORREF m_crHighlight;
  platform::COLORREF m_crHighlightText;
  platform::COLORREF m_crWhite = 0xFFFFFF;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  QSize sizeHint() const override;

 private:
  QSize imageSize() const;
  QSize captionSize() const;
  std::u16string m_strCaption;
  QFont m_font;
  bool m_bResources = false;
  platform::UINT m_nId = 0;
  QPixmap m_bitmap;
  const platform::ImageList* m_pImageList = nullptr;
  int m_nIcon = -1;
  int m_nImageWidth = 0;
  int m_nImageHeight = 0;
  QMenu* m_pMenu = nullptr;
  int m_nEntries = 0;
  platform::UINT m_nSelected = 0;
  int m_nFixedSize = 0;
  std::function<void(platform::UINT, platform::UINT)> m_choiceHandler;
};

class CClickLabel : public QObject {
 public:
  // Takes over a label of a dialog; its taps give `id` as a command to the
  // target.
  using Command = std::function<void(platform::UINT id)>;
  bool Attach(QLabel* label, platform::UINT id, Command command);
  platform::DWORD m_bPressed = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* m_label = nullptr;
  platform::UINT m_nId = 0;
  Command m_command;
};
