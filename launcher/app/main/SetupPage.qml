import QtQuick
import Velkorand.Launcher

// The Settings page: one panel of rows, at most 1060 wide and centred. From the top: the title
// with the launcher's version, the settings problem, the channel and server pickers with the
// grant-code entry, the install location, updates and game files, the launch options, the log
// location with the folder error, and the previous-launcher and uninstall cards. The window's
// model hands in the side models and the plain values it holds for the page.
OctBorder {
    id: page
    objectName: "SetupPage"

    required property ServersViewModel servers
    required property GrantCodeViewModel grantCode
    required property LaunchOptionsViewModel launchOptions
    // Held only where this launcher offers them.
    property PreviousLauncherViewModel previousLauncher: null
    property UninstallViewModel uninstall: null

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
    // The updates and game files rows, over the install panel's model; shown only while the
    // install machinery is attached (never in checkout mode).
    property bool showsInstallRows: false
    property InstallViewModel install: null

    panel: true
    leftPadding: 26
    topPadding: 22
    rightPadding: 26
    bottomPadding: 26
    width: parent ? Math.min(1060, parent.width) : implicitWidth
    x: parent ? Math.max(0, (parent.width - width) / 2) : 0

    Column {
        objectName: "SetupRows"
        spacing: 16

        // The title, with the version line 8 closer to it than the rows are to each other.
        Column {
            width: parent.width
            spacing: 8

            Row {
                spacing: 12

                Icon {
                    width: 30
                    height: 30
                    path: Icons.Settings
                    foreground: Theme.Hud
                }

                HudText {
                    objectName: "SettingsTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    font.pixelSize: 22
                    font.letterSpacing: 1.6
                    foreground: Theme.Hud
                    text: "Settings"
                }
            }

            HudText {
                objectName: "LauncherVersion"
                width: parent.width
                dim: true
                wrapMode: Text.Wrap
                text: page.launcherVersion
            }
        }

        WarningLine {
            objectName: "SettingsProblem"
            width: parent.width
            visible: page.settingsProblem !== ""
            text: page.settingsProblem
        }

        Column {
            objectName: "SetupServers"
            width: parent.width
            spacing: 16

            ChannelServerPicker {
                width: parent.width
                servers: page.servers
            }

            GrantCodeEntry {
                width: parent.width
                visible: page.servers.IsSignedIn
                grantCode: page.grantCode
            }

            Rectangle {
                objectName: "ServersSeparator"
                width: parent.width
                height: 1
                color: Theme.Faint
            }
        }

        SettingGrid {
            objectName: "InstallLocationRow"
            width: parent.width
            topMargin: 4
            glyph: Icons.Disk
            title: "Install location"

            HudText {
                objectName: "SetupInstallPath"
                width: parent.width
                mono: true
                wrapMode: Text.Wrap
                foreground: Theme.Hud
                text: page.installPath
            }

            Item {
                width: parent.width
                implicitHeight: Math.max(openInstallButton.height, installReasonText.implicitHeight) + 6

                OctButton {
                    id: openInstallButton
                    objectName: "OpenInstallButton"
                    y: 6
                    command: page.openInstall
                    enabled: page.canOpenInstall
                    contentItem: GlyphCaption {
                        glyph: Icons.Open
                        text: "Open"
                        letterSpacing: 1
                        foreground: openInstallButton.foreground
                    }
                }

                HudText {
                    id: installReasonText
                    objectName: "InstallReason"
                    x: openInstallButton.width + 14
                    y: 6 + Math.max(0, (openInstallButton.height - height) / 2)
                    width: Math.max(0, parent.width - x)
                    dim: true
                    wrapMode: Text.Wrap
                    text: page.installReason
                }
            }
        }

        // The rows exist only while there is an install panel to show.
        Repeater {
            objectName: "InstallRows"
            model: page.showsInstallRows && page.install !== null ? [page.install] : []
            delegate: SetupInstallRows {
                required property InstallViewModel modelData
                width: parent ? parent.width : 0
                install: modelData
            }
        }

        Column {
            objectName: "LaunchOptionsRow"
            width: parent.width
            spacing: 16

            Rectangle {
                width: parent.width
                height: 1
                color: Theme.Faint
            }

            SettingGrid {
                width: parent.width
                glyph: Icons.Play
                title: "Launch options"

                HudText {
                    width: parent.width
                    dim: true
                    wrapMode: Text.Wrap
                    text: "Added to the game's command line every time it starts, such as --disable-vsync. Spaces separate them; put one with spaces in double quotes."
                }

                HudTextField {
                    objectName: "LaunchOptionsBox"
                    Accessible.name: "Launch options"
                    width: parent.width
                    mono: true
                    text: page.launchOptions.Text
                    onTextEdited: page.launchOptions.Text = text
                }

                WarningLine {
                    objectName: "LaunchOptionsProblem"
                    width: parent.width
                    visible: page.launchOptions.IsProblem
                    text: page.launchOptions.Message
                }

                HudText {
                    objectName: "LaunchOptionsSaved"
                    width: parent.width
                    wrapMode: Text.Wrap
                    foreground: Theme.Hud
                    visible: page.launchOptions.HasSavedMessage
                    text: page.launchOptions.Message
                }

                Flow {
                    width: parent.width
                    topPadding: 6

                    OctButton {
                        objectName: "LaunchOptionsSave"
                        command: page.launchOptions.Save
                        text: "Save"
                    }
                }
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.Faint
        }

        SettingGrid {
            objectName: "LogLocationRow"
            width: parent.width
            glyph: Icons.Logs
            title: "Log location"

            HudText {
                objectName: "SetupLogsPath"
                width: parent.width
                mono: true
                wrapMode: Text.Wrap
                foreground: Theme.Hud
                text: page.logsPath
            }

            Row {
                topPadding: 6
                spacing: 14

                OctButton {
                    id: openLogsButton
                    objectName: "OpenLogsButton"
                    command: page.openLogs
                    enabled: page.canOpenLogs
                    contentItem: GlyphCaption {
                        glyph: Icons.Open
                        text: "Open"
                        letterSpacing: 1
                        foreground: openLogsButton.foreground
                    }
                }

                HudText {
                    objectName: "LogsReason"
                    anchors.verticalCenter: openLogsButton.verticalCenter
                    dim: true
                    text: page.logsReason
                }
            }
        }

        HudText {
            objectName: "OpenError"
            width: parent.width
            wrapMode: Text.Wrap
            foreground: Theme.ThreatReadout
            visible: page.openError !== ""
            text: page.openError
        }

        Column {
            objectName: "PreviousLauncherRow"
            width: parent.width
            spacing: 16
            visible: page.previousLauncher !== null

            Rectangle {
                width: parent.width
                height: 1
                color: Theme.Faint
            }

            // One card while the model is held, none otherwise.
            Repeater {
                model: page.previousLauncher !== null ? [page.previousLauncher] : []
                delegate: PreviousLauncherView {
                    required property PreviousLauncherViewModel modelData
                    width: parent ? parent.width : 0
                    viewModel: modelData
                }
            }
        }

        Column {
            objectName: "UninstallRow"
            width: parent.width
            spacing: 16
            visible: page.uninstall !== null

            Rectangle {
                width: parent.width
                height: 1
                color: Theme.Faint
            }

            Repeater {
                model: page.uninstall !== null ? [page.uninstall] : []
                delegate: UninstallView {
                    required property UninstallViewModel modelData
                    width: parent ? parent.width : 0
                    viewModel: modelData
                }
            }
        }
    }
}
