#pragma once
// Raises a view model's change notification for one property by its name: the property's own
// NOTIFY signal for the bindings, then the C++ mirror for followers outside QML. UI thread.
#include <QObject>

#include <string>
#include <string_view>

#include "launcher/core/base/Signal.h"

namespace velkorand::launcher {

class PropertyNotice {
 public:
  // A name without a property of that name (or without a NOTIFY signal) reaches the mirror only.
  static void Raise(QObject& model, std::string_view name, const core::base::Signal<std::string>& mirror);
};

}  // namespace velkorand::launcher
