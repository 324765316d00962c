#include "platform/window_picture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPixmap>
#include <QSaveFile>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace platform {

bool SaveWindowPicture(QWidget& widget, const QString& path) {
  // Texts set just before (a count, a status) have asked for a new layout
  // that the event loop has not made yet: the picture shows it made.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (!widget.grab().save(&file, "PNG")) return false;
  return file.commit();
}

bool SaveRequestedWindowPicture(QWidget& widget, const char* program) {
  const char* path = std::getenv("KV_GRAB_PNG");
  if (path == nullptr || *path == '\0') return true;
  if (SaveWindowPicture(widget, QString::fromLocal8Bit(path))) return true;
  std::fprintf(stderr, "%s: cannot write the picture %s\n", program, path);
  return false;
}

}  // namespace platform
