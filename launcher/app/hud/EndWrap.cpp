/*
 * Places the visible children with EndWrapLayout during the polish step. Changes of spacing,
 * width, children or their implicit sizes all go through Relayout, which only requests a polish,
 * so several changes before a frame cost one layout.
 */
#include "launcher/app/hud/EndWrap.h"

#include <limits>
#include <vector>

#include "launcher/core/hud/EndWrapLayout.h"

namespace velkorand::launcher {

using core::hud::EndWrapLayout;
using core::hud::WrapItem;

EndWrap::EndWrap(QQuickItem* parent) : QQuickItem(parent) {}

void EndWrap::SetItemSpacing(double value) {
  if (itemSpacing_ == value) return;
  itemSpacing_ = value;
  emit itemSpacingChanged();
  Relayout();
}

void EndWrap::SetLineSpacing(double value) {
  if (lineSpacing_ == value) return;
  lineSpacing_ = value;
  emit lineSpacingChanged();
  Relayout();
}

void EndWrap::Relayout() {
  // updatePolish changes this item's implicit size and its children, which can lead back here; the
  // flag keeps a layout from requesting the next one.
  if (!laying_) polish();
}

void EndWrap::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemChildAddedChange) {
    const auto again = [this] { Relayout(); };
    // Implicit sizes are watched, not actual ones, because updatePolish sets the actual sizes
    // itself.
    connect(value.item, &QQuickItem::implicitWidthChanged, this, again);
    connect(value.item, &QQuickItem::implicitHeightChanged, this, again);
    connect(value.item, &QQuickItem::visibleChanged, this, again);
    Relayout();
  } else if (change == ItemChildRemovedChange) {
    disconnect(value.item, nullptr, this, nullptr);
    Relayout();
  }
}

void EndWrap::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.width() != oldGeometry.width()) Relayout();
}

void EndWrap::updatePolish() {
  laying_ = true;
  std::vector<QQuickItem*> shown;
  std::vector<WrapItem> items;
  for (QQuickItem* child : childItems()) {
    if (!child->isVisible()) continue;
    shown.push_back(child);
    items.push_back({child->implicitWidth(), child->implicitHeight()});
  }
  const double unbounded = std::numeric_limits<double>::infinity();
  // Measured without a limit, so the wished width is that of one line and doesn't depend on the
  // current width.
  setImplicitWidth(EndWrapLayout::Place(items, unbounded, itemSpacing_, lineSpacing_).Width);
  const core::hud::WrapPlacement placement =
      EndWrapLayout::Place(items, widthValid() && width() > 0 ? width() : unbounded, itemSpacing_, lineSpacing_);
  setImplicitHeight(placement.Height);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // Slots are matched to children by index, so hidden children must be left out of both lists
    // alike.
    const core::hud::HudRect& slot = placement.Slots[i];
    shown[i]->setPosition(QPointF(slot.X, slot.Y));
    shown[i]->setSize(QSizeF(slot.Width, slot.Height));
  }
  laying_ = false;
}

}  // namespace velkorand::launcher
