#include "launcher/app/main/PropertyChange.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include <stdexcept>

namespace velkorand::launcher {

void PropertyChange::Raise(QObject& model, const core::base::Signal<std::string>& mirror, const char* name) {
  const QMetaObject* meta = model.metaObject();
  const int index = meta->indexOfProperty(name);
  if (index < 0 || !meta->property(index).hasNotifySignal()) {
    throw std::logic_error(std::string("no notifying property ") + name + " on " + meta->className());
  }
  meta->property(index).notifySignal().invoke(&model, Qt::DirectConnection);
  mirror.Emit(name);
}

}  // namespace velkorand::launcher
