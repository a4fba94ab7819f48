#include "launcher/app/QtUiInvoker.h"

#include <QMetaObject>

#include "launcher/core/base/Faults.h"

namespace velkorand::launcher {

void QtUiInvoker::Post(std::function<void()> fn) {
  QObject* context = context_.data();
  if (context == nullptr) return;
  QMetaObject::invokeMethod(
      context, [fn = std::move(fn)]() { core::base::RunReportingFaults("a posted UI step", fn); },
      Qt::QueuedConnection);
}

}  // namespace velkorand::launcher
