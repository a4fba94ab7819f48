#pragma once
// The glowing glass streak beside the navigation rail: one 18 × 256 bitmap, made once for the
// process, stretched over the control with smoothing; bright at the top, or, turned
// horizontal, bright at the left with its profile across the control's height. Takes no input.
// UI thread (drawing on the render thread).
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace velkorand::launcher {

class RailStreak : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(Orientation orientation READ GetOrientation WRITE SetOrientation NOTIFY orientationChanged)

 public:
  enum class Orientation : std::int32_t { Vertical = 0, Horizontal = 1 };
  Q_ENUM(Orientation)

  explicit RailStreak(QQuickItem* parent = nullptr);

  Orientation GetOrientation() const { return orientation_; }
  void SetOrientation(Orientation orientation);

  // The streak, vertical (18 wide) or turned (18 tall): painted once for the process, each call
  // handing out a copy of its own. Safe from any thread.
  static QImage Bitmap(Orientation orientation);

 signals:
  void orientationChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  Orientation orientation_ = Orientation::Vertical;
  // The orientation of the node's texture (render thread, with the UI thread waiting).
  Orientation textureOrientation_ = Orientation::Vertical;
};

}  // namespace velkorand::launcher
