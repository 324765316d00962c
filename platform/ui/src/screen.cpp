/*
 * Reports the primary screen's pixel size and logical horizontal DPI through Qt. The facts are
 * reset first, so a failed call leaves them default-constructed.
 */
#include "platform/screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform {

bool GetPrimaryScreenFacts(ScreenFacts& facts) {
  facts = ScreenFacts{};
  // primaryScreen needs a GUI application; this cast fails when the instance is only a
  // QCoreApplication or there is none.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return false;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return false;
  facts.width = screen->geometry().width();
  facts.height = screen->geometry().height();
  // Rounds to the nearest integer: 95.6 becomes 96.
  facts.dpi = static_cast<int>(screen->logicalDotsPerInchX() + 0.5);
  return true;
}

}  // namespace platform
