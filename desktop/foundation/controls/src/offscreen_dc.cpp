/*
 * Redirects painting aimed at a QPainter into a transparent pixmap that covers one rectangle, then
 * draws that pixmap onto the target when the object is destroyed. The constructor picks the
 * rectangle and sets up m_painter, and the destructor ends it and draws the result. Printers and
 * empty rectangles get no pixmap, so painting on them goes straight to the target.
 */
#include "deskfoundation/offscreen_dc.h"

#include <QPaintDevice>

COffscreenDC::COffscreenDC(QPainter* target, const QRect* rect) : m_target(target) {
  QPaintDevice* device = target ? target->device() : nullptr;
  if (!device) return;
  if (rect) {
    m_rect = *rect;
  } else if (target->hasClipping()) {
    m_rect = target->clipBoundingRect().toAlignedRect();
  } else {
    // With no rectangle and no clip, the whole device is mapped back into the target's logical
    // coordinates.
    m_rect = target->transform().inverted().mapRect(QRect(0, 0, device->width(), device->height()));
  }
  m_offscreen = device->devType() != QInternal::Printer;
  if (!m_offscreen || m_rect.isEmpty()) {
    m_offscreen = false;
    return;
  }
  m_deviceRect = target->transform().mapRect(m_rect);
  const qreal ratio = device->devicePixelRatioF();
  // The pixmap is sized in physical pixels, so a 100x50 device rectangle at ratio 2 gives 200x100
  // pixels, which then paint as 100x50.
  m_bitmap = QPixmap(m_deviceRect.size() * ratio);
  m_bitmap.setDevicePixelRatio(ratio);
  m_bitmap.fill(Qt::transparent);
  m_painter.begin(&m_bitmap);
  // The same logical coordinates as the target, moved so that the
  // rectangle's corner is the bitmap's.
  m_painter.setTransform(target->transform() * QTransform::fromTranslate(-m_deviceRect.x(), -m_deviceRect.y()));
  m_painter.setFont(target->font());
  m_painter.setBackground(target->background());
}

COffscreenDC::~COffscreenDC() {
  if (!m_offscreen) return;
  m_painter.end();
  m_target->save();
  // The pixmap is placed at device coordinates, so the target's transform must not move it a
  // second time.
  m_target->resetTransform();
  m_target->drawPixmap(m_deviceRect.topLeft(), m_bitmap);
  m_target->restore();
}
