/*
 * Gives each icon a name over a position in one vector. QML reads a property, whose static getter
 * calls Instance, which builds the set on first use, and At then picks the geometry. The vector is
 * filled in the constructor and not changed after that, which is what lets the properties be
 * CONSTANT.
 */
#pragma once
// The shared set of nineteen stroke icons that the main window and the side pages draw with
// Icon (Icons.Play … Icons.News), parsed once when the set is first used; every read gives the
// same geometry. UI thread only.
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "launcher/app/hud/IconGeometry.h"

class QQmlEngine;
class QJSEngine;

namespace velkorand::launcher {

class Icons : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(velkorand::launcher::IconGeometry* Play READ Play CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Logs READ Logs CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Devices READ Devices CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Legal READ Legal CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Settings READ Settings CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Channel READ Channel CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Server READ Server CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Download READ Download CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Open READ Open CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Disk READ Disk CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Cross READ Cross CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Minimise READ Minimise CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Warning READ Warning CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Verify READ Verify CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Repair READ Repair CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Refresh READ Refresh CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Blocked READ Blocked CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* Stop READ Stop CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* News READ News CONSTANT)

 public:
  static Icons& Instance();
  // The QML engine's way to the set; the engine never owns it.
  static Icons* create(QQmlEngine* engine, QJSEngine* script);

  // Positions follow IconData::General(): Play is its first entry and News, at 18, its nineteenth.
  // An entry inserted or moved there shifts the ones after it, and the getters would return the
  // wrong drawings with no error, so change both together.
  static IconGeometry* Play() { return Instance().At(0); }
  static IconGeometry* Logs() { return Instance().At(1); }
  static IconGeometry* Devices() { return Instance().At(2); }
  static IconGeometry* Legal() { return Instance().At(3); }
  static IconGeometry* Settings() { return Instance().At(4); }
  static IconGeometry* Channel() { return Instance().At(5); }
  static IconGeometry* Server() { return Instance().At(6); }
  static IconGeometry* Download() { return Instance().At(7); }
  static IconGeometry* Open() { return Instance().At(8); }
  static IconGeometry* Disk() { return Instance().At(9); }
  static IconGeometry* Cross() { return Instance().At(10); }
  static IconGeometry* Minimise() { return Instance().At(11); }
  static IconGeometry* Warning() { return Instance().At(12); }
  static IconGeometry* Verify() { return Instance().At(13); }
  static IconGeometry* Repair() { return Instance().At(14); }
  static IconGeometry* Refresh() { return Instance().At(15); }
  static IconGeometry* Blocked() { return Instance().At(16); }
  static IconGeometry* Stop() { return Instance().At(17); }
  static IconGeometry* News() { return Instance().At(18); }

  const std::vector<IconGeometry*>& All() const { return icons_; }
  // Doesn't check the index: it must be below All().size(), so the table needs at least nineteen
  // entries for News to be readable.
  IconGeometry* At(std::size_t index) const { return icons_[index]; }

 private:
  // Private, so that the set is made through Instance alone and QML has to go through create.
  Icons();
  // The set is the QObject parent of these geometries and deletes them with itself; callers only
  // borrow the pointers.
  std::vector<IconGeometry*> icons_;
};

}  // namespace velkorand::launcher
