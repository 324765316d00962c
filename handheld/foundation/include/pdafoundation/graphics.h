#pragma once
// Fonts, text measuring, masked bitmaps, cursors, the clipboard and the
// single-instance application base of the handheld utility library, drawn
// with Qt.

#include <QCursor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <optional>
#include <string>

#include "platform/mutex.h"
#include "platform/wintypes.h"

// A font as the handheld creates it: a character height, a weight, three
// style flags, the character set, the pitch and family, and a face name.
struct PdaFontSpec {
  int height = 0;           // negative: a character height in pixels
  int weight = 400;         // 700 bold, 400 normal
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  int charSet = 1;          // the default character set
  int pitchAndFamily = 32;  // variable pitch, Swiss family
  std::u16string faceName;

  QFont ToQFont() const;
};

// The font object the drawing code holds; empty until a font is created.
struct CPdaFont {
  std::optional<PdaFontSpec> spec;
  QFont Get() const { return spec ? spec->ToQFont() : QFont(); }
};

// Replaces the font object's font with one of height -size, weight 700 when
// bold else 400, and the style flags; nothing when there is no font object.
void PdaCreateFont(CPdaFont* font, const std::u16string& faceName, int size, bool bold, bool italic,
                   bool strikeOut, bool underline);

// Text formatting flags of the measuring (the originals' numbers).
constexpr unsigned DT_LEFT = 0x0000;
constexpr unsigned DT_CENTER = 0x0001;
constexpr unsigned DT_RIGHT = 0x0002;
constexpr unsigned DT_WORDBREAK = 0x0010;
constexpr unsigned DT_SINGLELINE = 0x0020;
constexpr unsigned DT_CALCRECT = 0x0400;
constexpr unsigned DT_NOPREFIX = 0x0800;

// The rectangle the text needs, starting at the rectangle's top left: word
// wrapped within its width when bWordBreak is set, one line otherwise. The
// font is used when given, else the painter's.
QRect PdaMeasureText(QPainter* dc, const QRect& rect, const std::u16string& text, unsigned flags, bool bWordBreak,
                     const CPdaFont* font = nullptr);

// Draws a bitmap at (x, y): mode 1 leaves the pixels of the transparent
// colour showing the background; mode 0 draws the disabled look (the
// bitmap's non-white pixels in the button-shadow colour). Returns 1.
constexpr QRgb PDA_BUTTON_SHADOW = 0xFF808080;
int PdaDrawMaskedBitmap(QPainter* dc, const QImage& bitmap, int x, int y, QRgb transparent, int mode);

// The cursor of a resource id from the current resource module (or the
// program's own); false when neither has it.
bool PdaLoadCursor(platform::UINT id, QCursor& cursor);

// The clipboard's text (empty when none), and setting it (false without a
// clipboard).
std::u16string PdaGetClipboardText();
bool PdaSetClipboardText(const std::u16string& text);

// An application base that allows one running instance per name: the first
// instance holds a named lock; a second one brings forward the first
// top-level window whose title begins with the name and refuses to start.
class CPdaSingleInstanceApp {
 public:
  explicit CPdaSingleInstanceApp(std::u16string name) : m_name(std::move(name)) {}
  ~CPdaSingleInstanceApp();
  CPdaSingleInstanceApp(const CPdaSingleInstanceApp&) = delete;
  CPdaSingleInstanceApp& operator=(const CPdaSingleInstanceApp&) = delete;

  // True when this is the first instance (it may start).
  bool InitInstance();

 private:
  std::u16string m_name;
  platform::HMUTEX m_mutex = nullptr;
};
