#include "launcher/app/hud/DotLayer.h"

#include <QPainter>
#include <QQuickWindow>

#include "launcher/app/hud/DotGrid.h"

namespace velkorand::launcher {

DotLayer::DotLayer(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setFillColor(Qt::transparent);
  setSmooth(false);
  setAcceptedMouseButtons(Qt::NoButton);
}

void DotLayer::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickPaintedItem::itemChange(change, value);
  if (change != ItemSceneChange) return;
  disconnect(frameWatch_);
  if (value.window != nullptr) frameWatch_ = connect(value.window, &QQuickWindow::afterAnimating, this, &DotLayer::CheckPhase);
}

void DotLayer::CheckPhase() {
  const QPointF corner = mapToScene(QPointF(0, 0));
  if (QPointF(DotGrid::First(corner.x()), DotGrid::First(corner.y())) != phase_) update();
}

void DotLayer::paint(QPainter* painter) {
  const QPointF corner = window() != nullptr ? mapToScene(QPointF(0, 0)) : QPointF(0, 0);
  phase_ = QPointF(DotGrid::First(corner.x()), DotGrid::First(corner.y()));
  painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter->fillRect(QRectF(0, 0, width(), height()), DotGrid::At(corner));
}

}  // namespace velkorand::launcher
