/*
 * Looks the property up by name at run time and invokes its NOTIFY signal directly, so bindings
 * have been told before the mirror's followers hear the same name.
 */
#include "launcher/app/account/PropertyNotice.h"

#include <QMetaMethod>
#include <QMetaProperty>

namespace velkorand::launcher {

void PropertyNotice::Raise(QObject& model, std::string_view name, const core::base::Signal<std::string>& mirror) {
  const std::string key(name);
  const QMetaObject* meta = model.metaObject();
  const int index = meta->indexOfProperty(key.c_str());
  if (index >= 0) {
    const QMetaMethod notify = meta->property(index).notifySignal();
    if (notify.isValid()) notify.invoke(&model, Qt::DirectConnection);
  }
  mirror.Emit(key);
}

}  // namespace velkorand::launcher
