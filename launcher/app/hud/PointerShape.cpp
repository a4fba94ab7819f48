/*
 * Sets a cursor on an item that accepts no mouse buttons and swaps it when the allowed flag
 * changes.
 */
#include "launcher/app/hud/PointerShape.h"

#include <QCursor>

namespace velkorand::launcher {

PointerShape::PointerShape(QQuickItem* parent) : QQuickItem(parent) {
  setAcceptedMouseButtons(Qt::NoButton);
  // Matches the initial allowed_; SetAllowed(true) returns early and wouldn't set it.
  setCursor(Qt::PointingHandCursor);
}

void PointerShape::SetAllowed(bool allowed) {
  if (allowed_ == allowed) return;
  allowed_ = allowed;
  setCursor(allowed ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
  emit allowedChanged();
}

}  // namespace velkorand::launcher
