#pragma once
// The older name of PropertyAnnouncer::Announce, kept for the view models that still call it.
// UI thread only.
#include <QObject>

#include <string>

#include "launcher/core/base/Signal.h"

namespace velkorand::launcher {

class PropertyChange {
 public:
  static void Raise(QObject& model, const core::base::Signal<std::string>& mirror, const char* name);
};

}  // namespace velkorand::launcher
