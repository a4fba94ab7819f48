#pragma once
// The side pages' hosts in a test scene: the root takes the models as properties (null until the
// test sets them) and builds the hosts once `ready` is set, with `page` choosing the page shown
// (0 Play … 4 Setup). Items are found through the item tree, which also holds what repeaters
// and loaders make. UI thread only.
#include <QQuickItem>
#include <QString>

namespace velkorand::tests {

inline constexpr const char* PageHostsScene = R"qml(
import QtQuick
import Velkorand.Launcher
Item {
    id: root
    width: 1000
    height: 1600
    property LogsViewModel logs: null
    property LicencesViewModel licences: null
    property ServersViewModel servers: null
    property GrantCodeViewModel grantCode: null
    property LaunchOptionsViewModel launchOptions: null
    property DevicesViewModel devices: null
    property CodesActions codes: null
    property PreviousLauncherViewModel previousLauncher: null
    property UninstallViewModel uninstall: null
    property string settingsProblem: ""
    property int page: 0
    property bool ready: false
    Loader {
        width: root.width
        active: root.ready
        sourceComponent: PageHosts {
            logs: root.logs
            licences: root.licences
            servers: root.servers
            grantCode: root.grantCode
            launchOptions: root.launchOptions
            devices: root.devices
            codes: root.codes
            previousLauncher: root.previousLauncher
            uninstall: root.uninstall
            settingsProblem: root.settingsProblem
            isLogs: root.page === 1
            isDevices: root.page === 2
            isLegal: root.page === 3
            isSetup: root.page === 4
        }
    }
})qml";

// The item of that objectName at or below `item`, or null.
inline QQuickItem* FindItem(QQuickItem* item, const QString& name) {
  if (item == nullptr || item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = FindItem(child, name)) return found;
  }
  return nullptr;
}

}  // namespace velkorand::tests
