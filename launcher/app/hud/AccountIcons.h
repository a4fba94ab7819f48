/*
 * Offers one fixed set of icon geometries to QML as constant properties and to C++ as static
 * functions. Each named accessor goes through Instance() and takes a fixed position in one vector,
 * so the order of IconData::Account() decides which drawing a name gets.
 */
#pragma once
// The account screens' own fourteen stroke icons (AccountIcons.Person … AccountIcons.Warning),
// drawn with Icon like the shared set and parsed once on first use. UI thread only.
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "launcher/app/hud/IconGeometry.h"

class QQmlEngine;
class QJSEngine;

namespace velkorand::launcher {

class AccountIcons : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(velkorand::launcher::IconGeometry* Person READ Person CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* SignOut READ SignOut CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Device READ Device CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Key READ Key CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Clock READ Clock CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Lock READ Lock CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Forward READ Forward CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Back READ Back CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Ticket READ Ticket CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Mail READ Mail CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Copy READ Copy CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Save READ Save CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* History READ History CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Warning READ Warning CONSTANT)

 public:
  static AccountIcons& Instance();
  // The QML engine's way to the set; the engine never owns it.
  static AccountIcons* create(QQmlEngine* engine, QJSEngine* script);

  // These numbers must follow the order of IconData::Account(). An entry inserted at position 3
  // would become Key, and Clock would then show the drawing that was Key's.
  static IconGeometry* Person() { return Instance().At(0); }
  static IconGeometry* SignOut() { return Instance().At(1); }
  static IconGeometry* Device() { return Instance().At(2); }
  static IconGeometry* Key() { return Instance().At(3); }
  static IconGeometry* Clock() { return Instance().At(4); }
  static IconGeometry* Lock() { return Instance().At(5); }
  static IconGeometry* Forward() { return Instance().At(6); }
  static IconGeometry* Back() { return Instance().At(7); }
  static IconGeometry* Ticket() { return Instance().At(8); }
  static IconGeometry* Mail() { return Instance().At(9); }
  static IconGeometry* Copy() { return Instance().At(10); }
  static IconGeometry* Save() { return Instance().At(11); }
  static IconGeometry* History() { return Instance().At(12); }
  static IconGeometry* Warning() { return Instance().At(13); }

  const std::vector<IconGeometry*>& All() const { return icons_; }
  // Unchecked: the index must be below All().size(), so the account data needs at least fourteen
  // entries for Warning().
  IconGeometry* At(std::size_t index) const { return icons_[index]; }

 private:
  // Private, so the QML engine can't construct a second set and has to go through create().
  AccountIcons();
  // Filled in the constructor and not changed afterwards, which is what lets the properties be
  // CONSTANT. The set is the QObject parent of the icons and owns them.
  std::vector<IconGeometry*> icons_;
};

}  // namespace velkorand::launcher
