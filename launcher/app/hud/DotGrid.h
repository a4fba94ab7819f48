#pragma once
// The dot-grid brush of plates and the backdrop: the 4 × 4 dot tile repeated from a phase that
// puts its dots on the window's 4-pixel grid, wherever the item that paints it sits. The tile
// is made once, on first use; brushes are made on the UI thread.
#include <QBrush>
#include <QImage>
#include <QPointF>

class QQuickItem;

namespace velkorand::launcher {

class DotGrid {
 public:
  // The brush for painting in `item`'s own coordinates.
  static QBrush For(const QQuickItem* item);
  // The brush for an item whose top-left corner sits at `scenePosition` in its window.
  static QBrush At(QPointF scenePosition);
  // Where the grid starts at coordinate c: ((−c mod 4) + 4) mod 4.
  static double First(double coordinate);
  static const QImage& Tile();
};

}  // namespace velkorand::launcher
