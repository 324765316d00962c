#pragma once
// Flicker-free painting: the picture is composed in a bitmap and copied to
// the target in one piece when the off-screen painter goes. The task panel
// and the text progress bar paint through it.
//
//   void paintEvent(QPaintEvent*) override {
//     QPainter target(this);
//     COffscreenDC dc(&target);          // covers the target's clip box
//     dc->fillRect(rect(), Qt::white);   // drawn off-screen
//   }                                    // copied to the widget here
//
// Logical coordinates stay those of the target (its transformation is taken
// over). For a printer the painter draws straight into the target.

#include <QPainter>
#include <QPixmap>
#include <QRect>

class COffscreenDC {
 public:
  // Covers the rectangle (logical units of the target), or the target's clip
  // box when none is given (its whole device without clipping).
  explicit COffscreenDC(QPainter* target, const QRect* rect = nullptr);
  // Copies the picture to the target and leaves the target as it was.
  ~COffscreenDC();
  COffscreenDC(const COffscreenDC&) = delete;
  COffscreenDC& operator=(const COffscreenDC&) = delete;

  QPainter* operator->() { return m_offscreen ? &m_painter : m_target; }
  QPainter& operator*() { return *operator->(); }
  QPainter* dc() { return operator->(); }

  // The rectangle covered, in logical units.
  const QRect& Rect() const { return m_rect; }
  // False when the painter draws straight into the target (a printer).
  bool IsOffscreen() const { return m_offscreen; }

 private:
  QPainter* m_target;
  QRect m_rect;
  QRect m_deviceRect;
  QPixmap m_bitmap;
  QPainter m_painter;
  bool m_offscreen = false;
};
