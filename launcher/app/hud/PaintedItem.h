#pragma once
// An item drawn with a QPainter, as QQuickPaintedItem draws, that holds one picture of itself
// instead of two and none while it doesn't show. Qt's painted item keeps the picture it paints
// in and a second one behind its texture (the software renderer copies the first on every
// repaint); here each repaint goes into a fresh picture that the texture takes over. The
// picture is as large as the item's rounded size times the device pixel ratio, cleared to the
// fill colour; antialiasing turns on smooth painting, `smooth` linear filtering. An item hidden
// itself or by an ancestor gives its texture up and paints again when it shows. UI thread
// (painting on the render thread, with the UI thread waiting).
#include <QColor>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace velkorand::launcher {

class PaintedItem : public QQuickItem {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  explicit PaintedItem(QQuickItem* parent = nullptr);

  const QColor& FillColor() const { return fill_; }
  void SetFillColor(const QColor& colour);

  // Paints the item in its own coordinates, over the fill colour.
  virtual void paint(QPainter* painter) = 0;

 protected:
  // Whether the item is painted at all: in a window, shown, and at least a pixel across.
  bool Drawn() const;
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  QColor fill_ = Qt::transparent;
};

}  // namespace velkorand::launcher
