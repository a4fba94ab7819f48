/*
 * Builds the shared icon list in the order of the data table and hands the same object to C++ and
 * QML.
 */
#include "launcher/app/hud/Icons.h"

#include <QJSEngine>
#include <QQmlEngine>

#include "launcher/core/hud/IconData.h"

namespace velkorand::launcher {

Icons::Icons() {
  for (const core::hud::IconDatum& icon : core::hud::IconData::General()) {
    icons_.push_back(new IconGeometry(icon.Name, icon.Data, this));
  }
}

Icons& Icons::Instance() {
  // Never deleted, so geometries handed out stay valid until the process ends.
  static Icons* icons = new Icons();
  return *icons;
}

Icons* Icons::create(QQmlEngine*, QJSEngine*) {
  Icons* icons = &Instance();
  // Without this the engine could delete the set while C++ still uses it.
  QJSEngine::setObjectOwnership(icons, QJSEngine::CppOwnership);
  return icons;
}

}  // namespace velkorand::launcher
