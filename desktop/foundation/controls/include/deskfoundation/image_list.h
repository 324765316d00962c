#pragma once
// A list of small images of one size, as the tree controls and the task
// panel keep their icons: a bitmap strip is cut into images of the list's
// width, with one colour of the strip treated as transparent.

#include <QPixmap>
#include <QPoint>
#include <QSize>

#include <vector>

#include "deskfoundation/control_support.h"

class QPainter;

constexpr platform::UINT ILC_MASK = 0x0001;
constexpr platform::UINT ILC_COLOR8 = 0x0008;
constexpr platform::UINT ILD_NORMAL = 0x0000;
constexpr platform::UINT ILD_BLEND50 = 0x0004;

class CImageList {
 public:
  // Images of cx by cy pixels; the flags, the initial count and the growth
  // are accepted as the system takes them (the list grows as needed).
  platform::BOOL Create(int cx, int cy, platform::UINT flags, int initial, int grow);
  // Cuts the bitmap into images of the list's width, left to right (a
  // narrower rest is dropped); pixels of the mask colour become
  // transparent (CLR_NONE: none do). Returns the index of the first image
  // added, -1 when nothing could be added.
  int Add(const QPixmap& bitmap, COLORREF mask);
  int GetImageCount() const { return static_cast<int>(m_images.size()); }
  QSize GetImageSize() const { return m_size; }
  // The image, transparent where the mask colour was; null for a bad index.
  QPixmap GetImage(int index) const;
  // The colour drawn behind every image (CLR_NONE: none); returns the old one.
  COLORREF SetBkColor(COLORREF color);
  COLORREF GetBkColor() const { return m_clrBk; }
  // Draws the image with its top-left corner at the point; ILD_BLEND50
  // blends it half with the highlight colour. FALSE for a bad index.
  platform::BOOL Draw(QPainter* dc, int index, QPoint point, platform::UINT style) const;

 private:
  QSize m_size;
  std::vector<QPixmap> m_images;
  COLORREF m_clrBk = CLR_NONE;
};
