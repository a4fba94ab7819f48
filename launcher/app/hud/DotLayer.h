#pragma once
// Fills itself with the window-aligned dot grid, so its dots line up with those of every plate
// in the window; it repaints when it moves relative to the window. Takes no input. UI thread.
#include <QMetaObject>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace velkorand::launcher {

class DotLayer : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit DotLayer(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

 protected:
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  void CheckPhase();
  QMetaObject::Connection frameWatch_;
  QPointF phase_{-1, -1};
};

}  // namespace velkorand::launcher
