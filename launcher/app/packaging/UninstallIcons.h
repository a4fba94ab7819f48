#pragma once
// The uninstall card's one icon, the trash can (UninstallIcons.Trash), drawn with Icon like the
// shared set and parsed once on first use. UI thread only.
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "launcher/app/hud/IconGeometry.h"

class QQmlEngine;
class QJSEngine;

namespace velkorand::launcher {

class UninstallIcons : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(velkorand::launcher::IconGeometry* Trash READ Trash CONSTANT)

 public:
  static constexpr const char* TrashData = "M4 6h16M9 6V3h6v3M6 6l1 15h10l1-15M10 10v7M14 10v7";

  static UninstallIcons& Instance();
  // The QML engine's way to the set; the engine never owns it.
  static UninstallIcons* create(QQmlEngine* engine, QJSEngine* script);

  static IconGeometry* Trash() { return Instance().trash_; }

 private:
  UninstallIcons();
  IconGeometry* trash_;
};

}  // namespace velkorand::launcher
