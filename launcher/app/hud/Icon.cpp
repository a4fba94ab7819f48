/*
 * Paints a vector path in one colour, scaled from its design box to the item. The setters ignore
 * an unchanged value; otherwise they store it, signal and ask for a repaint, and paint reads the
 * state afresh.
 */
#include "launcher/app/hud/Icon.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

#include "launcher/app/hud/Theme.h"

namespace velkorand::launcher {

Icon::Icon(QQuickItem* parent) : PaintedItem(parent) {
  setAntialiasing(true);
  SetFillColor(Qt::transparent);
  setImplicitSize(22, 22);
  setSize(QSizeF(22, 22));
  connect(&Theme::Instance(), &Theme::Loaded, this, [this] {
    // A colour set on the icon hides the theme's, so only icons without one change when the theme
    // loads.
    if (!foreground_) {
      emit foregroundChanged();
      update();
    }
  });
}

void Icon::SetData(IconGeometry* data) {
  if (data_ == data) return;
  data_ = data;
  emit pathChanged();
  update();
}

// Every icon takes the dim colour unless its view sets another.
QColor Icon::Foreground() const { return foreground_.value_or(Theme::Instance().Dim()); }

void Icon::SetForeground(const QColor& colour) {
  // Setting the colour the theme already gives still counts: it pins the icon to it through later
  // theme loads.
  if (foreground_ && *foreground_ == colour) return;
  foreground_ = colour;
  emit foregroundChanged();
  update();
}

void Icon::ResetForeground() {
  foreground_.reset();
  emit foregroundChanged();
  update();
}

void Icon::SetFilled(bool filled) {
  if (filled_ == filled) return;
  filled_ = filled;
  emit filledChanged();
  update();
}

void Icon::paint(QPainter* painter) {
  const QColor colour = Foreground();
  if (data_.isNull() || !colour.isValid()) return;
  // At 22 × 22 this is 22 / 24, about 0.917, so the 1.7 stroke comes out about 1.56 wide.
  const double s = std::min(width(), height()) / DesignSize;
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->scale(s, s);
  if (filled_) {
    painter->fillPath(data_->Path(), colour);
  } else {
    QPen pen(colour, StrokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter->strokePath(data_->Path(), pen);
  }
}

}  // namespace velkorand::launcher
