#pragma once
// Fills itself with the window-aligned dot grid, so its dots line up with those of every plate
// in the window; it repaints when it moves relative to the window. The grid is one small block of
// dots (a whole number of tiles, so blocks join seamlessly) laid down as often as the item needs,
// not a picture of the whole item. Takes no input. UI thread (drawing on the render thread).
#include <QImage>
#include <QMetaObject>
#include <QPointF>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace velkorand::launcher {

class DotLayer : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT

 public:
  // The block's side in pixels: a multiple of the dot tile's.
  static constexpr int BlockSize = 256;

  explicit DotLayer(QQuickItem* parent = nullptr);

  // The block of dots for an item whose top-left corner sits at `scenePosition`.
  static QImage Block(QPointF scenePosition);

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  void CheckPhase();
  QMetaObject::Connection frameWatch_;
  QPointF phase_{-1, -1};
};

}  // namespace velkorand::launcher
