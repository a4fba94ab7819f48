#include "launcher/app/hud/PaintedItem.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <cmath>

#include "launcher/app/hud/PaintedPicture.h"

namespace velkorand::launcher {

PaintedItem::PaintedItem(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void PaintedItem::SetFillColor(const QColor& colour) {
  if (fill_ == colour) return;
  fill_ = colour;
  update();
}

void PaintedItem::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  // Showing again (or on a screen of another density) needs a picture at the right size.
  if (change == ItemVisibleHasChanged || change == ItemDevicePixelRatioHasChanged) update();
}

void PaintedItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) update();
}

namespace {

QSize RoundedSize(const QQuickItem& item) {
  return QSize(static_cast<int>(std::lround(item.width())), static_cast<int>(std::lround(item.height())));
}

}  // namespace

bool PaintedItem::Drawn() const { return window() != nullptr && isVisible() && !RoundedSize(*this).isEmpty(); }

QSGNode* PaintedItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  const QSize size = RoundedSize(*this);
  if (!Drawn()) {
    delete old;
    return nullptr;
  }
  const QSize pixels = size * window()->effectiveDevicePixelRatio();
  if (pixels.isEmpty()) {
    delete old;
    return nullptr;
  }
  const QImage picture = PaintedPicture::Paint(pixels, fill_, [&](QPainter& painter) {
    if (antialiasing()) {
      painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    }
    painter.scale(static_cast<double>(pixels.width()) / size.width(), static_cast<double>(pixels.height()) / size.height());
    paint(&painter);
  });
  if (picture.isNull()) {
    delete old;
    return nullptr;
  }
  auto* node = static_cast<QSGImageNode*>(old);
  if (node == nullptr) {
    node = window()->createImageNode();
    node->setOwnsTexture(true);
  }
  // The texture takes the picture over (this item keeps no reference to it) and the node owns the
  // texture: the one it replaces, and the last one with the node, go on the render thread.
  node->setTexture(window()->createTextureFromImage(picture));
  node->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
  node->setRect(QRectF(QPointF(0, 0), QSizeF(size)));
  return node;
}

}  // namespace velkorand::launcher
