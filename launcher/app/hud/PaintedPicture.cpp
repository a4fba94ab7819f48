/*
 * Paints into a malloc'ed buffer through a temporary QImage, then wraps the same buffer in the
 * image it returns.
 */
#include "launcher/app/hud/PaintedPicture.h"

#include <QPainter>

#include <cstdlib>

namespace velkorand::launcher {

QImage PaintedPicture::Paint(QSize pixels, const QColor& fill, const std::function<void(QPainter&)>& paint) {
  if (pixels.isEmpty()) return QImage();
  // Widened before multiplying; rows are packed, so 10 pixels make 40 bytes.
  const qsizetype stride = static_cast<qsizetype>(pixels.width()) * 4;
  auto* buffer = static_cast<uchar*>(std::malloc(static_cast<std::size_t>(stride) * static_cast<std::size_t>(pixels.height())));
  if (buffer == nullptr) return QImage();
  {
    // Painted through an image that only borrows the buffer: its engine goes with it, here.
    QImage canvas(buffer, pixels.width(), pixels.height(), stride, QImage::Format_ARGB32_Premultiplied);
    // malloc leaves the memory uninitialised, and the callback may not cover every pixel.
    canvas.fill(fill);
    QPainter painter(&canvas);
    paint(painter);
  }
  // The buffer is freed when the last image sharing it goes.
  return QImage(
      buffer, pixels.width(), pixels.height(), stride, QImage::Format_ARGB32_Premultiplied,
      [](void* data) { std::free(data); }, buffer);
}

}  // namespace velkorand::launcher
