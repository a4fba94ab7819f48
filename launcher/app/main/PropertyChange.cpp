/*
 * Forwards each call unchanged to PropertyAnnouncer::Announce, putting the last two arguments in
 * the order it takes.
 */
#include "launcher/app/main/PropertyChange.h"

#include "launcher/app/PropertyAnnouncer.h"

namespace velkorand::launcher {

void PropertyChange::Raise(QObject& model, const core::base::Signal<std::string>& mirror, const char* name) {
  PropertyAnnouncer::Announce(model, name, mirror);
}

}  // namespace velkorand::launcher
