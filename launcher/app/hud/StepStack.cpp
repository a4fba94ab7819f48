#include "launcher/app/hud/StepStack.h"

#include <algorithm>
#include <vector>

#include "launcher/app/hud/OctBorder.h"
#include "launcher/app/hud/StepFooter.h"
#include "launcher/core/hud/StackLayouts.h"

namespace velkorand::launcher {
namespace {

using core::hud::StackLayouts;

// Children tell their container when their implicit size or visibility changes.
void Watch(QQuickItem* container, QQuickItem* child, void (*relayout)(QQuickItem*)) {
  const auto again = [container, relayout] { relayout(container); };
  QObject::connect(child, &QQuickItem::implicitWidthChanged, container, again);
  QObject::connect(child, &QQuickItem::implicitHeightChanged, container, again);
  QObject::connect(child, &QQuickItem::visibleChanged, container, again);
}

// Children outlive the container's own part while it is destroyed (their signals still fire
// from the base destructor), so the container lets go of them first.
void Unwatch(QQuickItem* container) {
  for (QQuickItem* child : container->childItems()) QObject::disconnect(child, nullptr, container, nullptr);
}

}  // namespace

StepStack::StepStack(QQuickItem* parent) : QQuickItem(parent) {}

StepStack::~StepStack() { Unwatch(this); }

void StepStack::SetSpacing(double value) {
  if (spacing_ == value) return;
  spacing_ = value;
  emit spacingChanged();
  Relayout();
}

void StepStack::Relayout() {
  if (!laying_) polish();
}

void StepStack::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemChildAddedChange) {
    Watch(this, value.item, [](QQuickItem* self) { static_cast<StepStack*>(self)->Relayout(); });
    Relayout();
  } else if (change == ItemChildRemovedChange) {
    disconnect(value.item, nullptr, this, nullptr);
    Relayout();
  }
}

void StepStack::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) Relayout();
}

void StepStack::updatePolish() {
  laying_ = true;
  const QList<QQuickItem*> items = childItems();
  // A stack nobody gave a width is as wide as its widest child, and gives each child its own
  // width: handing it our width, which follows theirs, would never settle.
  double w = width();
  if (!widthValid()) {
    w = 0;
    for (QQuickItem* item : items) {
      if (item->isVisible()) w = std::max(w, item->implicitWidth());
    }
  }
  std::vector<core::hud::StackChild> children;
  double y = 0;
  double widest = 0;
  bool first = true;
  for (QQuickItem* item : items) {
    core::hud::StackChild child;
    child.Visible = item->isVisible();
    child.Footer = qobject_cast<StepFooter*>(item) != nullptr;
    if (child.Visible) {
      if (!first) y += spacing_;
      first = false;
      // The width first: a child's height may follow from it (wrapped text).
      item->setWidth(w);
      child.Slot = {0, y, w, item->implicitHeight()};
      y += child.Slot.Height;
      widest = std::max(widest, item->implicitWidth());
    } else {
      child.Slot = {0, y, w, 0};
    }
    children.push_back(child);
  }
  setImplicitSize(widest, y);
  const double finalHeight = heightValid() ? height() : y;
  const std::vector<core::hud::HudRect> placed = StackLayouts::SpreadStep(children, finalHeight, y, 0, 0);
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (!children[static_cast<std::size_t>(i)].Visible) continue;
    const core::hud::HudRect& place = placed[static_cast<std::size_t>(i)];
    items[i]->setPosition(QPointF(place.X, place.Y));
    items[i]->setSize(QSizeF(place.Width, place.Height));
  }
  laying_ = false;
}

PlateColumn::PlateColumn(QQuickItem* parent) : QQuickItem(parent) {}

PlateColumn::~PlateColumn() { Unwatch(this); }

namespace {

// The free space a child keeps under itself in the column (its `bottomMargin`, where it has one).
double BottomMargin(const QQuickItem* item) {
  const QVariant margin = item->property("bottomMargin");
  return margin.isValid() ? std::max(0.0, margin.toDouble()) : 0.0;
}

}  // namespace

void PlateColumn::Relayout() {
  if (!laying_) polish();
}

void PlateColumn::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemChildAddedChange) {
    Watch(this, value.item, [](QQuickItem* self) { static_cast<PlateColumn*>(self)->Relayout(); });
    if (auto* border = qobject_cast<OctBorder*>(value.item)) {
      connect(border, &OctBorder::panelChanged, this, &PlateColumn::Relayout);
    }
    Relayout();
  } else if (change == ItemChildRemovedChange) {
    disconnect(value.item, nullptr, this, nullptr);
    Relayout();
  }
}

void PlateColumn::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) Relayout();
}

void PlateColumn::updatePolish() {
  laying_ = true;
  const QList<QQuickItem*> items = childItems();
  const double w = width();
  std::vector<core::hud::PlateChild> children;
  double widest = 0;
  for (QQuickItem* item : items) {
    core::hud::PlateChild child;
    child.Visible = item->isVisible();
    const auto* border = qobject_cast<OctBorder*>(item);
    child.Panel = border != nullptr && border->Panel();
    if (child.Visible) {
      // Setting the width drops the child's own width binding, which it needs again once it
      // moves to a column that doesn't size it (the narrow window's); a binding to this column's
      // width already holds the value.
      if (item->width() != w) item->setWidth(w);
      child.DesiredHeight = item->implicitHeight() + BottomMargin(item);
      widest = std::max(widest, item->implicitWidth());
    }
    children.push_back(child);
  }
  setImplicitSize(widest, 0);
  const std::vector<core::hud::PlateSlot> placed = StackLayouts::PlateColumn(children, height());
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (!children[static_cast<std::size_t>(i)].Visible) continue;
    const core::hud::PlateSlot& place = placed[static_cast<std::size_t>(i)];
    items[i]->setPosition(QPointF(0, place.Y));
    items[i]->setSize(QSizeF(w, std::max(0.0, place.Height - BottomMargin(items[i]))));
  }
  laying_ = false;
}

GivenWidth::GivenWidth(QQuickItem* parent) : QQuickItem(parent) {}

GivenWidth::~GivenWidth() { Unwatch(this); }

void GivenWidth::SetChild(QQuickItem* child) {
  if (child_ == child) return;
  if (child_ != nullptr) {
    disconnect(child_, nullptr, this, nullptr);
    child_->setParentItem(nullptr);
  }
  child_ = child;
  if (child_ != nullptr) {
    child_->setParentItem(this);
    Watch(this, child_, [](QQuickItem* self) { static_cast<GivenWidth*>(self)->Relayout(); });
    // A height given to the child (a binding of the window's) is what it asks for.
    connect(child_, &QQuickItem::heightChanged, this, &GivenWidth::Relayout);
    connect(child_, &QObject::destroyed, this, [this] { child_ = nullptr; });
  }
  Relayout();
  emit childChanged();
}

void GivenWidth::Relayout() {
  if (!laying_) polish();
}

void GivenWidth::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) Relayout();
}

void GivenWidth::updatePolish() {
  if (child_ == nullptr) {
    setImplicitSize(0, 0);
    return;
  }
  laying_ = true;
  const double offered = widthValid() ? width() : std::numeric_limits<double>::infinity();
  setImplicitWidth(StackLayouts::GivenWidth(child_->implicitWidth(), offered));
  child_->setPosition(QPointF(0, 0));
  child_->setWidth(widthValid() ? width() : implicitWidth());
  // Setting the child's height would drop a height it was given, so it is set only when this
  // holder was given one; otherwise the child keeps its own (its implicit height when it has
  // none) and this holder reports it.
  if (heightValid()) child_->setHeight(height());
  setImplicitHeight(child_->height());
  laying_ = false;
}

}  // namespace velkorand::launcher
