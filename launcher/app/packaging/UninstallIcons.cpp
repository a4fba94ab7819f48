/*
 * Builds the one-icon set on first request and gives C++ and QML callers the same object.
 */
#include "launcher/app/packaging/UninstallIcons.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace velkorand::launcher {

UninstallIcons::UninstallIcons() : trash_(new IconGeometry("Trash", TrashData, this)) {}

UninstallIcons& UninstallIcons::Instance() {
  static UninstallIcons* icons = new UninstallIcons();
  return *icons;
}

UninstallIcons* UninstallIcons::create(QQmlEngine*, QJSEngine*) {
  UninstallIcons* icons = &Instance();
  // Keeps the engine from deleting an object that C++ callers still use.
  QJSEngine::setObjectOwnership(icons, QJSEngine::CppOwnership);
  return icons;
}

}  // namespace velkorand::launcher
