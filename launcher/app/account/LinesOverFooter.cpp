#include "launcher/app/account/LinesOverFooter.h"

#include <algorithm>

#include "launcher/app/hud/StepFooter.h"

namespace velkorand::launcher {

LinesOverFooter::LinesOverFooter(QQuickItem* parent) : MeasuringPanel(parent) {}

void LinesOverFooter::Footers(QQuickItem* item, QList<StepFooter*>& found) {
  for (QQuickItem* child : item->childItems()) {
    if (auto* footer = qobject_cast<StepFooter*>(child)) {
      found.push_back(footer);
    } else {
      Footers(child, found);
    }
  }
}

void LinesOverFooter::Layout() {
  const QList<QQuickItem*> children = childItems();
  if (children.size() != 2) {
    setImplicitSize(0, 0);
    return;
  }
  QQuickItem* steps = children[0];
  QQuickItem* lines = children[1];
  const double h = lines->height();
  const double room = FooterRoom(h);
  QList<StepFooter*> footers;
  Footers(steps, footers);
  for (StepFooter* footer : footers) {
    if (footer->TopMargin() != room) footer->SetTopMargin(room);
    // Its place in the panel moves with it and with every item between them (a scrolled
    // content item among them).
    for (QQuickItem* at = footer; at != nullptr && at != this; at = at->parentItem()) Follow(at);
  }
  setImplicitSize(steps->implicitWidth(), steps->implicitHeight());
  steps->setPosition(QPointF(0, 0));
  steps->setSize(size());
  double top = height() - h;
  for (StepFooter* footer : footers) {
    if (!footer->isVisible()) continue;
    top = footer->mapToItem(this, QPointF(0, footer->TopMargin())).y() - 4 - h;
    break;
  }
  // Kept inside the panel when the footer is scrolled below or above the visible part.
  top = std::clamp(top, 0.0, std::max(0.0, height() - h));
  lines->setPosition(QPointF(0, top));
  lines->setWidth(width());
}

}  // namespace velkorand::launcher
