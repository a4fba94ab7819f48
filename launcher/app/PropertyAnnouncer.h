#pragma once
// How a view model announces one of its properties by name: the property's own notify signal
// for the QML bindings, then the same name on the model's C++ mirror, so a follower in C++ sees
// every announcement in the order the bindings did. UI thread only.
#include <QObject>

#include <string>
#include <string_view>

#include "launcher/core/base/Signal.h"

namespace velkorand::launcher {

class PropertyAnnouncer {
 public:
  // `name` must be a property of `object` with a notify signal; anything else is a programming
  // error and throws std::logic_error.
  static void Announce(QObject& object, const char* name, const core::base::Signal<std::string>& mirror);
  // For name lists that mix bound properties with names only C++ followers hear: a name without a
  // property (or without a notify signal) reaches the mirror only.
  static void AnnounceOrMirror(QObject& object, std::string_view name, const core::base::Signal<std::string>& mirror);
};

}  // namespace velkorand::launcher
