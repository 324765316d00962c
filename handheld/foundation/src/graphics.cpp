/*
 * Graphics, clipboard and single-instance helpers that sit between Windows-style parameters and
 * Qt. PdaCreateFont stores a PdaFontSpec in a CPdaFont, and ToQFont turns such a spec into a
 * QFont. PdaMeasureText maps DT_ alignment flags onto Qt flags to size text. CPdaSingleInstanceApp
 * holds a named mutex from InitInstance until destruction.
 */
#include "pdafoundation/graphics.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QString>

#include "platform/error.h"
#include "platform/resources.h"
#include "platform/system_fonts.h"
#include "platform/window_directory.h"

QFont PdaFontSpec::ToQFont() const {
  // Called before the QFont is built, so face names are resolved through the platform's font
  // mapping.
  platform::MapSystemFonts();
  QFont font(QString::fromStdU16String(faceName));
  // Height may be negative, Windows-style; its magnitude is the pixel size, and 0 becomes 1.
  font.setPixelSize(std::max(1, height < 0 ? -height : height));
  font.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
  font.setItalic(italic);
  font.setUnderline(underline);
  font.setStrikeOut(strikeOut);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

void PdaCreateFont(CPdaFont* font, const std::u16string& faceName, int size, bool bold, bool italic,
                   bool strikeOut, bool underline) {
  if (!font) return;
  PdaFontSpec spec;
  // Stored negative so ToQFont reads it as a pixel size: 12 gives height -12, then 12 px.
  spec.height = -size;
  spec.weight = bold ? 700 : 400;
  spec.italic = italic;
  spec.strikeOut = strikeOut;
  spec.underline = underline;
  spec.faceName = faceName;
  font->spec = spec;
}

QRect PdaMeasureText(QPainter* dc, const QRect& rect, const std::u16string& text, unsigned flags, bool bWordBreak,
                     const CPdaFont* font) {
  // A font with a spec wins, then the painter's font, then a default QFont.
  const QFont used = font && font->spec ? font->Get() : (dc ? dc->font() : QFont());
  const QFontMetrics metrics(used);
  int qtFlags = 0;
  // Centering beats right alignment when both flags are set.
  if (flags & DT_CENTER) qtFlags |= Qt::AlignHCenter;
  else if (flags & DT_RIGHT) qtFlags |= Qt::AlignRight;
  else qtFlags |= Qt::AlignLeft;
  qtFlags |= bWordBreak ? Qt::TextWordWrap : Qt::TextSingleLine;
  // Without word breaks, a 2^20-pixel width lets the line run its full length.
  const int width = bWordBreak ? std::max(1, rect.width()) : 1 << 20;
  const QRect needed = metrics.boundingRect(QRect(0, 0, width, 1 << 20), qtFlags | Qt::AlignTop,
                                            QString::fromStdU16String(text));
  // Calculating only: the rectangle keeps its top left and gets the size.
  return QRect(rect.topLeft(), needed.size());
}

// Always returns 1. Every pixel is forced opaque first. In mode 1, pixels of the transparent
// colour become fully clear. In other modes, white becomes clear and every other pixel becomes
// PDA_BUTTON_SHADOW, giving a one-colour silhouette.
int PdaDrawMaskedBitmap(QPainter* dc, const QImage& bitmap, int x, int y, QRgb transparent, int mode) {
  if (!dc || bitmap.isNull()) return 1;
  QImage image = bitmap.convertToFormat(QImage::Format_ARGB32);
  for (int row = 0; row < image.height(); ++row) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
    for (int col = 0; col < image.width(); ++col) {
      const QRgb pixel = line[col] | 0xFF000000u;
      if (mode == 1) {
        line[col] = (pixel & 0x00FFFFFFu) == (transparent & 0x00FFFFFFu) ? 0u : pixel;
      } else {
        line[col] = (pixel & 0x00FFFFFFu) == 0x00FFFFFFu ? 0u : PDA_BUTTON_SHADOW;
      }
    }
  }
  dc->drawImage(x, y, image);
  return 1;
}

bool PdaLoadCursor(platform::UINT id, QCursor& cursor) {
  // The resource module is tried first, then the program module.
  QIcon icon = platform::LoadIcon(platform::GetResourceModule(), id);
  if (icon.isNull()) icon = platform::LoadIcon(platform::ProgramModule(), id);
  if (icon.isNull()) return false;
  const QList<QSize> sizes = icon.availableSizes();
  // The first size the icon offers is used, or 32x32 when it lists none.
  cursor = QCursor(icon.pixmap(sizes.isEmpty() ? QSize(32, 32) : sizes.first()));
  return true;
}

std::u16string PdaGetClipboardText() {
  // The clipboard is reachable only under a QGuiApplication; otherwise text is empty.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
  return QGuiApplication::clipboard()->text().toStdU16String();
}

bool PdaSetClipboardText(const std::u16string& text) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  QGuiApplication::clipboard()->setText(QString::fromStdU16String(text));
  return true;
}

CPdaSingleInstanceApp::~CPdaSingleInstanceApp() {
  if (m_mutex) platform::CloseHandle(m_mutex);
}

bool CPdaSingleInstanceApp::InitInstance() {
  // A repeated call while the mutex is held succeeds without creating another.
  if (m_mutex) return true;
  m_mutex = platform::CreateMutex(m_name, false);
  if (!m_mutex) return false;
  // A new mutex means this is the first instance; it is kept until destruction.
  if (platform::GetLastError() != platform::ERROR_ALREADY_EXISTS) return true;
  // Another instance owns the name, so this handle is released and the window found by that name
  // is restored and brought forward before reporting failure.
  platform::CloseHandle(m_mutex);
  m_mutex = nullptr;
  const platform::HWND first = platform::FindWindowPrefix(m_name);
  if (first) {
    platform::ShowWindowRestore(first);
    platform::SetForegroundWindow(first);
  }
  return false;
}
