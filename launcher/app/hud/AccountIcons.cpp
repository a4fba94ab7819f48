/*
 * Builds the account icons from IconData::Account() in its order and gives C++ and QML the same
 * instance.
 */
#include "launcher/app/hud/AccountIcons.h"

#include <QJSEngine>
#include <QQmlEngine>

#include "launcher/core/hud/IconData.h"

namespace velkorand::launcher {

AccountIcons::AccountIcons() {
  for (const core::hud::IconDatum& icon : core::hud::IconData::Account()) {
    icons_.push_back(new IconGeometry(icon.Name, icon.Data, this));
  }
}

AccountIcons& AccountIcons::Instance() {
  // Never deleted, so the icon pointers stay valid even while other statics are destroyed at exit.
  static AccountIcons* icons = new AccountIcons();
  return *icons;
}

AccountIcons* AccountIcons::create(QQmlEngine*, QJSEngine*) {
  AccountIcons* icons = &Instance();
  QJSEngine::setObjectOwnership(icons, QJSEngine::CppOwnership);
  return icons;
}

}  // namespace velkorand::launcher
