pragma ComponentBehavior: Bound
import QtQuick
import Velkorand.Launcher

// The hosts of the main window's side pages, after the header and the Play page in the page
// stack: the logs page, the devices page, the legal page and the Settings page. Every host lives
// as long as the window; a page switch only changes which one shows, and on the Play page none
// does. The window's code gives LogsPage its height while it shows.
Column {
    id: hosts
    objectName: "PageHosts"

    required property LogsViewModel logs
    required property LicencesViewModel licences
    required property ServersViewModel servers
    required property GrantCodeViewModel grantCode
    required property LaunchOptionsViewModel launchOptions
    // The devices page's model and the copy and save actions of its recovery codes.
    property DevicesViewModel devices: null
    property CodesActions codes: null

    property bool isLogs: false
    property bool isDevices: false
    property bool isLegal: false
    property bool isSetup: false
    property bool narrow: false

    // What the Settings page shows besides its models; see SetupPage.
    property PreviousLauncherViewModel previousLauncher: null
    property UninstallViewModel uninstall: null
    property InstallViewModel install: null
    property bool showsInstallRows: false
    property string launcherVersion: ""
    property string settingsProblem: ""
    property string installPath: ""
    property Command openInstall: null
    property bool canOpenInstall: false
    property string installReason: ""
    property string logsPath: ""
    property Command openLogs: null
    property bool canOpenLogs: false
    property string logsReason: ""
    property string openError: ""

    Item {
        id: logsPage
        objectName: "LogsPage"
        width: parent.width
        implicitHeight: logsView.implicitHeight
        visible: hosts.isLogs

        LogsView {
            id: logsView
            width: parent.width
            height: parent.height
            logs: hosts.logs
            narrow: hosts.narrow
        }
    }

    Column {
        objectName: "DevicesHost"
        width: parent.width
        visible: hosts.isDevices

        Repeater {
            model: hosts.devices !== null && hosts.codes !== null ? [hosts.devices] : []
            delegate: DevicesView {
                required property DevicesViewModel modelData
                model: modelData
                codes: hosts.codes
            }
        }
    }

    LicencesView {
        width: parent.width
        visible: hosts.isLegal
        viewModel: hosts.licences
        narrow: hosts.narrow
    }

    SetupPage {
        visible: hosts.isSetup
        servers: hosts.servers
        grantCode: hosts.grantCode
        launchOptions: hosts.launchOptions
        previousLauncher: hosts.previousLauncher
        uninstall: hosts.uninstall
        install: hosts.install
        showsInstallRows: hosts.showsInstallRows
        launcherVersion: hosts.launcherVersion
        settingsProblem: hosts.settingsProblem
        installPath: hosts.installPath
        openInstall: hosts.openInstall
        canOpenInstall: hosts.canOpenInstall
        installReason: hosts.installReason
        logsPath: hosts.logsPath
        openLogs: hosts.openLogs
        canOpenLogs: hosts.canOpenLogs
        logsReason: hosts.logsReason
        openError: hosts.openError
    }
}
