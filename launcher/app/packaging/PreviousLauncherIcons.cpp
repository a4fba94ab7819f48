/*
 * Builds the two arrows on first request and gives C++ and QML callers the same object.
 */
#include "launcher/app/packaging/PreviousLauncherIcons.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace velkorand::launcher {

PreviousLauncherIcons::PreviousLauncherIcons()
    : goBack_(new IconGeometry("GoBack", GoBackData, this)),
      goForward_(new IconGeometry("GoForward", GoForwardData, this)) {}

PreviousLauncherIcons& PreviousLauncherIcons::Instance() {
  static PreviousLauncherIcons* icons = new PreviousLauncherIcons();
  return *icons;
}

PreviousLauncherIcons* PreviousLauncherIcons::create(QQmlEngine*, QJSEngine*) {
  PreviousLauncherIcons* icons = &Instance();
  // Without this the engine could take the parentless object for its own and delete it under the
  // C++ callers.
  QJSEngine::setObjectOwnership(icons, QJSEngine::CppOwnership);
  return icons;
}

}  // namespace velkorand::launcher
