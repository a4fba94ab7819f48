#pragma once
// Draws one stroke icon: its geometry scaled to fit the shorter side (design box at the top
// left), stroked 1.7 design units wide with round caps and joins in the foreground colour, or
// filled. Defaults to 22 × 22 and the theme's dim colour. Draws nothing without a geometry or a
// colour. UI thread only.
#include <QColor>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "launcher/app/hud/IconGeometry.h"
#include "launcher/app/hud/PaintedItem.h"

namespace velkorand::launcher {

class Icon : public velkorand::launcher::PaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(velkorand::launcher::IconGeometry* path READ Data WRITE SetData NOTIFY pathChanged)
  Q_PROPERTY(QColor foreground READ Foreground WRITE SetForeground RESET ResetForeground NOTIFY foregroundChanged)
  Q_PROPERTY(bool filled READ Filled WRITE SetFilled NOTIFY filledChanged)

 public:
  static constexpr double StrokeWidth = 1.7;
  static constexpr double DesignSize = 24;

  explicit Icon(QQuickItem* parent = nullptr);

  IconGeometry* Data() const { return data_; }
  void SetData(IconGeometry* data);
  QColor Foreground() const;
  void SetForeground(const QColor& colour);
  void ResetForeground();
  bool Filled() const { return filled_; }
  void SetFilled(bool filled);

  void paint(QPainter* painter) override;

 signals:
  void pathChanged();
  void foregroundChanged();
  void filledChanged();

 private:
  QPointer<IconGeometry> data_;
  std::optional<QColor> foreground_;
  bool filled_ = false;
};

}  // namespace velkorand::launcher
