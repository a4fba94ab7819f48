/*
 * Finds a property's notify signal in the object's meta-object and invokes it directly, so that
 * the signal has been raised before the mirror emits the same name.
 */
#include "launcher/app/PropertyAnnouncer.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include <stdexcept>

namespace velkorand::launcher {

void PropertyAnnouncer::Announce(QObject& object, const char* name, const core::base::Signal<std::string>& mirror) {
  const QMetaObject* meta = object.metaObject();
  const int index = meta->indexOfProperty(name);
  if (index < 0) throw std::logic_error(std::string("no property to announce: ") + name);
  const QMetaMethod notify = meta->property(index).notifySignal();
  // Both checks come before anything is raised, so a wrong name throws with neither the bindings
  // nor the mirror told.
  if (!notify.isValid()) throw std::logic_error(std::string("property without a notify signal: ") + name);
  notify.invoke(&object, Qt::DirectConnection);
  mirror.Emit(name);
}

void PropertyAnnouncer::AnnounceOrMirror(QObject& object, std::string_view name,
                                         const core::base::Signal<std::string>& mirror) {
  // A string_view needn't end in a null character, which the meta-object's lookup relies on, so
  // the name is copied first.
  const std::string key(name);
  const QMetaObject* meta = object.metaObject();
  const int index = meta->indexOfProperty(key.c_str());
  if (index >= 0) {
    const QMetaMethod notify = meta->property(index).notifySignal();
    if (notify.isValid()) notify.invoke(&object, Qt::DirectConnection);
  }
  mirror.Emit(key);
}

}  // namespace velkorand::launcher
