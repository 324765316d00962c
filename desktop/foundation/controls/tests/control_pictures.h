#pragma once
// What the control tests share: the application object, pictures of windows
// (kept in $KV_PNG_DIR when a person wants to look at them) and colour checks.

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "deskfoundation/control_support.h"
#include "platform/testing/qt_app.h"

namespace controls_test {

// Shows the window and draws it to a picture; with KV_PNG_DIR set the
// picture is also saved there as <name>.png.
inline QImage Picture(QWidget* window, const char* name) {
  if (!window->isVisible()) {
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
  }
  QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (const char* dir = std::getenv("KV_PNG_DIR"); dir && *dir) {
    QDir().mkpath(dir);
    image.save(QString::fromUtf8(dir) + "/" + name + ".png", "PNG");
  }
  return image;
}

inline COLORREF At(const QImage& image, int x, int y) { return RefFromColor(image.pixelColor(x, y)); }
inline COLORREF At(const QImage& image, QPoint point) { return At(image, point.x(), point.y()); }

// How many pixels of the rectangle have the colour.
inline int CountColor(const QImage& image, const QRect& rect, COLORREF color) {
  int count = 0;
  const QRect area = rect.intersected(image.rect());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) count += At(image, x, y) == color;
  }
  return count;
}

// How many pixels of the rectangle are within `tolerance` of the colour in
// every channel (text is drawn smoothed, so only its cores have the exact
// colour).
inline int CountNear(const QImage& image, const QRect& rect, COLORREF color, int tolerance = 60) {
  int count = 0;
  const QRect area = rect.intersected(image.rect());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const COLORREF pixel = At(image, x, y);
      count += std::abs(GetRValue(pixel) - GetRValue(color)) <= tolerance &&
               std::abs(GetGValue(pixel) - GetGValue(color)) <= tolerance &&
               std::abs(GetBValue(pixel) - GetBValue(color)) <= tolerance;
    }
  }
  return count;
}

// The columns (x, left to right) of the rectangle that hold the colour.
inline std::pair<int, int> ColumnsWith(const QImage& image, const QRect& rect, COLORREF color) {
  int first = -1, last = -1;
  const QRect area = rect.intersected(image.rect());
  for (int x = area.left(); x <= area.right(); ++x) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
      if (At(image, x, y) == color) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  return {first, last};
}

// A colour as text, for failure messages.
inline std::string Hex(COLORREF color) {
  char text[16];
  std::snprintf(text, sizeof text, "RGB(%d,%d,%d)", GetRValue(color), GetGValue(color), GetBValue(color));
  return text;
}

}  // namespace controls_test
