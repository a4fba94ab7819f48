#pragma once
// A picture painted with a QPainter and handed over as plain pixels. A QImage that was painted
// keeps its raster paint engine for as long as its pixels live, and a texture made from it keeps
// those pixels until the render thread lets its upload go, frames later; the picture made here
// carries no engine, so what the texture holds is pixels only and the painting ended, engine and
// all, on the thread that painted. Any thread.
#include <QColor>
#include <QImage>
#include <QSize>

#include <functional>

class QPainter;

namespace velkorand::launcher {

class PaintedPicture {
 public:
  // `pixels` large, premultiplied ARGB32, cleared to `fill` and then painted by `paint`; a null
  // image when `pixels` is empty or the memory can't be had.
  static QImage Paint(QSize pixels, const QColor& fill, const std::function<void(QPainter&)>& paint);
};

}  // namespace velkorand::launcher
