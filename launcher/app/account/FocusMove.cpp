/*
 * Posts a focus move to the event loop, so it runs after the current handler returns; the QPointer
 * turns null if the item is deleted before then.
 */
#include "launcher/app/account/FocusMove.h"

#include <QMetaObject>
#include <QPointer>

#include "launcher/core/base/Faults.h"

namespace velkorand::launcher {

void FocusMove::post(QQuickItem* item) {
  if (item == nullptr) return;
  QPointer<QQuickItem> target(item);
  QMetaObject::invokeMethod(
      item,
      [target] {
        core::base::RunReportingFaults("a focus move", [&] {
          if (!target || !target->isVisible() || !target->isEnabled()) return;
          target->forceActiveFocus(Qt::OtherFocusReason);
        });
      },
      Qt::QueuedConnection);
}

}  // namespace velkorand::launcher
