#pragma once
// The UiInvoker of the application: posts functions into the Qt event loop of the thread that
// owns `context` (the UI thread). Post may be called from any thread; a posted function whose
// context is gone by then is dropped.
#include <QObject>
#include <QPointer>

#include "launcher/core/base/UiInvoker.h"

namespace velkorand::launcher {

class QtUiInvoker final : public core::base::UiInvoker {
 public:
  explicit QtUiInvoker(QObject* context) : context_(context) {}

  void Post(std::function<void()> fn) override;

 private:
  QPointer<QObject> context_;
};

}  // namespace velkorand::launcher
