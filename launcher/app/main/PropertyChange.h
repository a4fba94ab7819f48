#pragma once
// Announces a view model's property by name: its own Qt notify signal (what QML bindings follow)
// and the model's C++ mirror of every announcement, in the same order. The names a view model
// announces are fixed lists, so a name without a notifying property is a fault of the code and
// throws. UI thread only.
#include <QObject>

#include <string>

#include "launcher/core/base/Signal.h"

namespace velkorand::launcher {

class PropertyChange {
 public:
  static void Raise(QObject& model, const core::base::Signal<std::string>& mirror, const char* name);
};

}  // namespace velkorand::launcher
