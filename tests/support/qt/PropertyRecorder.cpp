#include "tests/support/qt/PropertyRecorder.h"

#include <QMetaMethod>
#include <QMetaProperty>

namespace velkorand::tests {

// One listener per property: a slot of no arguments takes any notify signal.
class PropertyRecorder::Tap : public QObject {
 public:
  Tap(QStringList& names, QString name) : names_(names), name_(std::move(name)) {}

  int qt_metacall(QMetaObject::Call call, int id, void** arguments) override {
    id = QObject::qt_metacall(call, id, arguments);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod) return id;
    names_.append(name_);
    return -1;
  }

 private:
  QStringList& names_;
  QString name_;
};

PropertyRecorder::PropertyRecorder(QObject* object) {
  const QMetaObject* meta = object->metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    if (!property.hasNotifySignal()) continue;
    auto tap = std::make_unique<Tap>(names_, QString::fromLatin1(property.name()));
    // The first method past QObject's own is the tap's: qt_metacall above answers it.
    QMetaObject::connect(object, property.notifySignalIndex(), tap.get(), QObject::staticMetaObject.methodCount());
    taps_.push_back(std::move(tap));
  }
}

PropertyRecorder::~PropertyRecorder() = default;

}  // namespace velkorand::tests
