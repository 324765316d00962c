#pragma once
// Saves a picture of a window as it is now under $KV_PNG_DIR (when set), for
// people to look at.

#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <string>

inline void SavePicture(QWidget& window, const std::string& name) {
  const char* folder = std::getenv("KV_PNG_DIR");
  if (folder == nullptr || *folder == '\0') return;
  QDir().mkpath(folder);
  window.show();
  window.grab().save(QString::fromStdString(std::string(folder) + "/" + name));
}
