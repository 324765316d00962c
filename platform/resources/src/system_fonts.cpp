/*
 * Maps font families often named in dialog templates onto freely available ones, then builds fonts
 * from those names. MapSystemFonts registers the substitutions once per process, and
 * MakeSystemFont calls it first so every font it returns resolves through them. A pixel height of
 * zero or less becomes 1.
 */
#include "platform/system_fonts.h"

#include <mutex>

#include <QStringList>

namespace platform {

void MapSystemFonts() {
  static std::once_flag once;
  std::call_once(once, [] {
    const QStringList sans = {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                              QStringLiteral("Noto Sans"), QStringLiteral("FreeSans")};
    const QStringList mono = {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                              QStringLiteral("Noto Mono"), QStringLiteral("FreeMono")};
    for (const char* face : {"Tahoma", "MS Sans Serif", "MS Shell Dlg", "System", "Arial"}) {
      QFont::insertSubstitutions(QString::fromLatin1(face), sans);
    }
    QFont::insertSubstitutions(QStringLiteral("Courier New"), mono);
  });
}

QFont MakeSystemFont(const std::u16string& faceName, int pixelHeight, bool bold) {
  MapSystemFonts();
  QFont font(QString::fromStdU16String(faceName));
  font.setPixelSize(pixelHeight > 0 ? pixelHeight : 1);
  font.setBold(bold);
  // The sans-serif hint guides Qt's matching when neither the named family nor a substitute is
  // installed.
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace platform
