/*
 * Lays out a back and a forward button and reports which of them currently answers as default or
 * cancel. Setting a button takes it in as a child and listens to its implicit size and visibility;
 * those signals, like a resize or a new top margin, end in Remeasure, which schedules
 * updatePolish. There StepFooterLayout measures the buttons, the footer publishes its implicit
 * size, and the arranged rectangles are applied. The flag laying_ covers that pass, because
 * measuring itself resizes the buttons.
 */
#include "launcher/app/hud/StepFooter.h"

#include <algorithm>
#include <cmath>

#include "launcher/app/hud/FooterKeys.h"
#include "launcher/core/hud/StepFooterLayout.h"

namespace velkorand::launcher {
namespace {

using core::hud::FooterButton;
using core::hud::HudSize;
using core::hud::StepFooterLayout;

// A button offered a width: unlimited gives its natural size; a narrower offer sets the width
// and reads the height its content takes there (its text wraps).
FooterButton Measured(QQuickItem* item) {
  if (item == nullptr || !item->isVisible()) return {false, {}};
  // Measuring changes the item: its width has to be set before its implicit height is read. With
  // an implicit width of 120, an offer of 80 sets 80 and reads the height there; an offer of 200
  // goes back to 120, undoing an earlier narrower try.
  return {true, [item](double width, double) -> HudSize {
            if (std::isinf(width) || width >= item->implicitWidth()) {
              item->setWidth(item->implicitWidth());
              return {item->implicitWidth(), item->implicitHeight()};
            }
            item->setWidth(width);
            return {width, item->implicitHeight()};
          }};
}

void Place(QQuickItem* item, const core::hud::HudRect& rect, double top) {
  if (item == nullptr) return;
  item->setPosition(QPointF(rect.X, rect.Y + top));
  item->setSize(QSizeF(rect.Width, rect.Height));
}

}  // namespace

StepFooter::StepFooter(QQuickItem* parent) : QQuickItem(parent) {
  connect(this, &QQuickItem::visibleChanged, this, &StepFooter::Remeasure);
}

// The buttons (and the footer's own base) still signal while the base destructor runs.
StepFooter::~StepFooter() {
  if (back_) disconnect(back_, nullptr, this, nullptr);
  if (forward_) disconnect(forward_, nullptr, this, nullptr);
  disconnect(this, nullptr, this, nullptr);
}

// The slot is back_ or forward_ itself, so the old button must be disconnected before it is
// overwritten. The old button isn't deleted, and it loses its parent only if that is still this
// footer.
void StepFooter::Adopt(QPointer<QQuickItem>& slot, QQuickItem* item) {
  if (slot) {
    disconnect(slot, nullptr, this, nullptr);
    if (slot->parentItem() == this) slot->setParentItem(nullptr);
  }
  slot = item;
  // Back first, then Forward, whatever order they were set in.
  if (back_) back_->setParentItem(this);
  if (forward_) {
    forward_->setParentItem(this);
    // Stacking works between siblings, so both must have been given this parent first.
    if (back_) back_->stackBefore(forward_);
  }
  if (item) {
    connect(item, &QQuickItem::implicitWidthChanged, this, &StepFooter::Remeasure);
    connect(item, &QQuickItem::implicitHeightChanged, this, &StepFooter::Remeasure);
    connect(item, &QQuickItem::visibleChanged, this, &StepFooter::Remeasure);
  }
  MarkButtons();
  Remeasure();
}

void StepFooter::SetBack(QQuickItem* item) {
  if (back_ == item) return;
  Adopt(back_, item);
  emit backChanged();
}

void StepFooter::SetForward(QQuickItem* item) {
  if (forward_ == item) return;
  Adopt(forward_, item);
  emit forwardChanged();
}

void StepFooter::SetForwardTakesEnter(bool value) {
  if (forwardTakesEnter_ == value) return;
  forwardTakesEnter_ = value;
  MarkButtons();
  emit forwardTakesEnterChanged();
}

void StepFooter::SetBackTakesEsc(bool value) {
  if (backTakesEsc_ == value) return;
  backTakesEsc_ = value;
  MarkButtons();
  emit backTakesEscChanged();
}

// Only takes effect at the next layout something else causes.
void StepFooter::SetBackWraps(bool value) {
  if (backWraps_ == value) return;
  backWraps_ = value;
  emit backWrapsChanged();
}

void StepFooter::SetTopMargin(double value) {
  if (topMargin_ == value) return;
  topMargin_ = value;
  emit topMarginChanged();
  Remeasure();
}

// The buttons show whether they are the default and cancel buttons, as their own property.
void StepFooter::MarkButtons() {
  // The property is looked up first because setProperty with an undeclared name would add a
  // dynamic property to the button.
  if (back_ && back_->metaObject()->indexOfProperty("isCancel") >= 0) back_->setProperty("isCancel", backTakesEsc_);
  if (forward_ && forward_->metaObject()->indexOfProperty("isDefault") >= 0) {
    forward_->setProperty("isDefault", forwardTakesEnter_);
  }
}

// Worked out at each call, so hiding or disabling the button takes effect without any signal.
QQuickItem* StepFooter::DefaultButton() const {
  if (!forwardTakesEnter_ || !forward_ || !forward_->isVisible() || !forward_->isEnabled()) return nullptr;
  return forward_;
}

QQuickItem* StepFooter::CancelButton() const {
  if (!backTakesEsc_ || !back_ || !back_->isVisible() || !back_->isEnabled()) return nullptr;
  return back_;
}

void StepFooter::Remeasure() {
  // Several requests before the next polish lead to one layout. Those raised by the layout's own
  // size changes are dropped; otherwise each pass could ask for another.
  if (!laying_) polish();
}

void StepFooter::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  // The window is null when the footer leaves a scene, and there is nothing to register with then.
  if (change == ItemSceneChange && value.window != nullptr) FooterKeys::Of(value.window).Add(this);
}

void StepFooter::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  // A mere move leaves the layout as it is.
  if (newGeometry.size() != oldGeometry.size()) Remeasure();
}

void StepFooter::updatePolish() {
  laying_ = true;
  // A footer nobody gave a width measures as if offered any width.
  const double offered = widthValid() ? width() : StepFooterLayout::Unlimited;
  const core::hud::FooterMeasure measured =
      StepFooterLayout::Measure(Measured(back_), Measured(forward_), offered, std::max(0.0, height() - topMargin_), backWraps_);
  // The layout knows nothing of the top margin: it is taken off the height going in, added back
  // here, and added to each button's y in Place. With a margin of 12, a height of 60 offers 48,
  // and a desired height of 40 is published as 52.
  setImplicitSize(measured.Desired.Width, measured.Desired.Height + topMargin_);
  const double w = widthValid() ? width() : measured.Desired.Width;
  const double h = heightValid() ? std::max(0.0, height() - topMargin_) : measured.Desired.Height;
  const core::hud::FooterArrange placed = StepFooterLayout::Arrange(measured, w, h, true, true);
  if (back_ && back_->isVisible()) Place(back_, placed.Back, topMargin_);
  if (forward_ && forward_->isVisible()) Place(forward_, placed.Forward, topMargin_);
  // Cleared before the signal, so a handler that changes the footer can still get a new layout.
  laying_ = false;
  if (measured.TwoRows != twoRows_) {
    twoRows_ = measured.TwoRows;
    emit twoRowsChanged();
  }
}

}  // namespace velkorand::launcher
