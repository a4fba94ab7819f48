import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher

// The main window's frame: the backdrop under its scrim and glass layers, the rail of page
// buttons with the glass streak beside it, and the body with the title strip, the foot, the
// checkout banner and the page stack. The wide layout puts the rail in an 84-px column at the
// left; at 916 px and less (the window's `narrow`) the rail is one row at the bottom and the
// body takes the full width. The window's code finds the named elements.
Item {
    id: frame

    required property MainWindow shell
    // The window's data context (the main view model); null while there is none.
    required property var model
    // The models of the pages that the main view model doesn't hold.
    property LicencesViewModel licences: null
    property PreviousLauncherViewModel previousLauncher: null
    property CodesActions codes: null

    readonly property bool narrow: frame.shell.narrow
    readonly property bool nativeChrome: frame.shell.nativeChrome

    objectName: "Frame"
    anchors.fill: parent

    Item {
        objectName: "Backdrop"
        anchors.fill: parent

        BackdropImage {
            anchors.fill: parent
            source: ":/Velkorand/Launcher/Assets/backdrop.jpg"
        }
        // Two scrim layers, not one: the backdrop stays a texture behind the panels.
        Rectangle { anchors.fill: parent; color: Theme.Scrim }
        Rectangle { anchors.fill: parent; color: Theme.Scrim }
        Rectangle { anchors.fill: parent; color: Theme.PlateGlass }
        DotLayer { anchors.fill: parent }
    }

    Item {
        id: shellGrid
        objectName: "Shell"
        anchors.fill: parent

        // Column 0 is 84 px wide (0 when narrow); row 1 holds the rail only when narrow.
        readonly property real railColumn: frame.narrow ? 0 : 84
        readonly property real railRow: frame.narrow ? rail.height : 0

        Rectangle {
            id: rail
            objectName: "Rail"
            color: Theme.PlateGlass
            x: 0
            y: frame.narrow ? shellGrid.height - rail.height : 0
            width: frame.narrow ? shellGrid.width : 84
            height: frame.narrow ? railItems.height + rail.topPadding + rail.bottomPadding : shellGrid.height

            readonly property real sidePadding: frame.narrow ? 4 : 0
            readonly property real topPadding: frame.narrow ? 4 : 18
            readonly property real bottomPadding: frame.narrow ? 4 : 18

            Item {
                id: railItems
                objectName: "RailItems"

                // Under the system's chrome the wide rail starts lower, clear of the title bar.
                readonly property real topMargin: frame.nativeChrome && !frame.narrow ? 24 : 0
                readonly property real cellWidth: frame.narrow ? railItems.width / 5 : railItems.width
                readonly property real rowHeight: Math.max(railPlay.implicitHeight, railLogs.implicitHeight,
                                                           railDevices.implicitHeight, railLegal.implicitHeight,
                                                           railSetup.implicitHeight)

                x: rail.sidePadding
                y: rail.topPadding + railItems.topMargin
                width: rail.width - 2 * rail.sidePadding
                height: frame.narrow ? railItems.rowHeight
                                     : rail.height - rail.topPadding - rail.bottomPadding - railItems.topMargin

                RailButton {
                    id: railPlay
                    objectName: "RailPlay"
                    readonly property int index: 0
                    x: frame.narrow ? railPlay.index * railItems.cellWidth : 0
                    y: frame.narrow ? 0 : 0
                    width: railItems.cellWidth
                    text: "PLAY"
                    glyph: Icons.Play
                    cur: frame.model?.IsPlay ?? false
                    command: frame.model?.ShowPlay ?? null
                    sideBarShown: railPlay.cur && !frame.narrow
                }
                RailButton {
                    id: railLogs
                    objectName: "RailLogs"
                    readonly property int index: 1
                    x: frame.narrow ? railLogs.index * railItems.cellWidth : 0
                    y: frame.narrow ? 0 : railPlay.y + railPlay.height + 8
                    width: railItems.cellWidth
                    text: "LOGS"
                    glyph: Icons.Logs
                    cur: frame.model?.IsLogs ?? false
                    command: frame.model?.ShowLogs ?? null
                    sideBarShown: railLogs.cur && !frame.narrow
                }
                RailButton {
                    id: railDevices
                    objectName: "RailDevices"
                    readonly property int index: 2
                    x: frame.narrow ? railDevices.index * railItems.cellWidth : 0
                    y: frame.narrow ? 0 : railLogs.y + railLogs.height + 8
                    width: railItems.cellWidth
                    text: "DEVICES"
                    glyph: Icons.Devices
                    enabled: frame.model?.RailReachable ?? false
                    cur: frame.model?.IsDevices ?? false
                    command: frame.model?.ShowDevices ?? null
                    sideBarShown: railDevices.cur && !frame.narrow
                }
                RailButton {
                    id: railLegal
                    objectName: "RailLegal"
                    readonly property int index: 3
                    x: frame.narrow ? railLegal.index * railItems.cellWidth : 0
                    y: frame.narrow ? 0 : railDevices.y + railDevices.height + 8
                    width: railItems.cellWidth
                    text: "LEGAL"
                    glyph: Icons.Legal
                    cur: frame.model?.IsLegal ?? false
                    command: frame.model?.ShowLegal ?? null
                    sideBarShown: railLegal.cur && !frame.narrow
                }
                RailButton {
                    id: railSetup
                    objectName: "RailSetup"
                    readonly property int index: 4
                    x: frame.narrow ? railSetup.index * railItems.cellWidth : 0
                    // Alone at the bottom of the wide rail, under the stretching row.
                    y: frame.narrow ? 0 : railItems.height - railSetup.height
                    width: railItems.cellWidth
                    text: "SETTINGS"
                    glyph: Icons.Settings
                    cur: frame.model?.IsSetup ?? false
                    command: frame.model?.ShowSetup ?? null
                    sideBarShown: railSetup.cur && !frame.narrow
                }
            }
        }

        // Centred on the edge between rail and body, 9 px to each side.
        RailStreak {
            objectName: "Streak"
            z: 2
            orientation: frame.narrow ? RailStreak.Horizontal : RailStreak.Vertical
            x: frame.narrow ? 0 : rail.width - 9
            y: frame.narrow ? rail.y - 9 : 0
            width: frame.narrow ? shellGrid.width : 18
            height: frame.narrow ? 18 : shellGrid.height
        }

        Item {
            id: body
            objectName: "Body"
            x: shellGrid.railColumn
            y: 0
            width: shellGrid.width - shellGrid.railColumn
            height: shellGrid.height - shellGrid.railRow

            ChromeHandle {
                id: titleStrip
                objectName: "TitleStrip"
                x: 0
                y: 0
                width: body.width
                height: 36

                Row {
                    objectName: "Caption"
                    visible: !frame.nativeChrome
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.rightMargin: 4
                    anchors.topMargin: 4

                    CaptionButton {
                        objectName: "WindowMinimise"
                        glyph: Icons.Minimise
                        Accessible.name: "Minimise"
                        HudToolTip { objectName: "WindowMinimiseTip"; text: "Minimise" }
                    }
                    CaptionButton {
                        objectName: "WindowClose"
                        glyph: Icons.Cross
                        Accessible.name: "Close"
                        HudToolTip { objectName: "WindowCloseTip"; text: "Close" }
                    }
                }
            }

            Rectangle {
                id: checkoutBanner
                objectName: "CheckoutBanner"
                visible: frame.model?.HasCheckoutBanner ?? false
                x: 0
                y: titleStrip.height
                width: body.width - 26
                height: checkoutBanner.visible ? bannerText.implicitHeight + 16 : 0
                color: "transparent"
                border.width: 1
                border.color: Theme.ThreatReadout

                Icon {
                    id: bannerIcon
                    x: 12
                    y: 8
                    path: Icons.Warning
                    foreground: Theme.ThreatReadout
                }
                Text {
                    id: bannerText
                    objectName: "CheckoutBannerText"
                    x: bannerIcon.x + bannerIcon.width + 10
                    y: 8
                    width: checkoutBanner.width - bannerText.x - 12
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.ThreatReadout
                    font.family: Theme.fontFamily
                    font.pixelSize: 16
                    text: frame.model?.CheckoutBanner ?? ""
                }
            }

            Item {
                id: foot
                objectName: "Foot"

                readonly property real leftMargin: frame.narrow ? 20 : 24
                readonly property real rightMargin: frame.narrow ? 20 : 24
                readonly property real topMargin: frame.narrow ? 6 : 2
                readonly property real bottomMargin: frame.narrow ? 10 : 8
                // Row 0 holds the game line only when narrow; row 1 the version and the path.
                readonly property real row0: frame.narrow && footGame.visible ? footGame.implicitHeight + 4 : 0
                readonly property real row1: Math.max(footVersion.implicitHeight, installPath.visible ? installPath.implicitHeight : 0,
                                                      !frame.narrow && footGame.visible ? footGame.implicitHeight : 0)

                x: foot.leftMargin
                width: body.width - foot.leftMargin - foot.rightMargin
                height: foot.row0 + foot.row1
                y: body.height - foot.bottomMargin - foot.height

                HudText {
                    id: footVersion
                    objectName: "FootVersion"
                    dim: true
                    font.pixelSize: 14
                    x: 0
                    y: foot.row0 + (foot.row1 - footVersion.implicitHeight) / 2
                    text: frame.model?.FootVersion ?? ""
                }
                HudText {
                    id: footGame
                    objectName: "FootGame"
                    dim: true
                    font.pixelSize: 14
                    elide: Text.ElideRight
                    visible: frame.model?.Install?.HasFootLine ?? false
                    x: frame.narrow ? 0 : footVersion.implicitWidth + 16
                    y: frame.narrow ? 0 : (foot.row1 - footGame.implicitHeight) / 2
                    width: frame.narrow ? foot.width : Math.min(footGame.implicitWidth, Math.max(0, foot.width - footGame.x))
                    text: frame.model?.Install?.FootLine ?? ""
                    // The last run's words and when the game was last checked.
                    HudToolTip { objectName: "FootGameTip"; text: frame.model?.Install?.FootTip ?? "" }
                }
                HudText {
                    id: installPath
                    objectName: "InstallPathText"
                    mono: true
                    dim: true
                    font.pixelSize: 14
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignRight
                    visible: frame.model?.ShowsInstallLocation ?? false
                    readonly property real startX: frame.narrow || !footGame.visible
                        ? footVersion.implicitWidth + 16 : footGame.x + footGame.width + 16
                    x: installPath.startX
                    y: foot.row0 + (foot.row1 - installPath.implicitHeight) / 2
                    width: Math.max(0, foot.width - installPath.startX)
                    text: frame.model?.InstallPath ?? ""
                    HudToolTip { objectName: "InstallPathTip"; text: "Where the game is installed" }
                }
            }

            Flickable {
                id: page
                objectName: "Page"
                x: 0
                y: checkoutBanner.y + checkoutBanner.height + (checkoutBanner.visible ? 12 : 0)
                width: body.width - (frame.nativeChrome ? 0 : 4)
                height: Math.max(0, foot.y - foot.topMargin - page.y)
                clip: true
                contentWidth: page.width
                contentHeight: bodyScroll.height + bodyScroll.topMargin + bodyScroll.bottomMargin
                flickableDirection: Flickable.VerticalFlick
                boundsBehavior: Flickable.StopAtBounds
                // Shown while the page is taller than the view, in the page's right margin (under
                // own chrome with 4 px free beside it).
                T.ScrollBar.vertical: HudScrollBar {
                    objectName: "PageScrollBar"
                    visible: page.contentHeight > page.height
                }

                Column {
                    id: bodyScroll
                    objectName: "BodyScroll"

                    readonly property real leftMargin: frame.narrow ? 20 : 24
                    readonly property real rightMargin: frame.narrow ? 20 : 24
                    readonly property real topMargin: frame.narrow ? 12 : 4
                    readonly property real bottomMargin: frame.narrow ? 12 : 0

                    x: bodyScroll.leftMargin
                    y: bodyScroll.topMargin
                    width: page.width - bodyScroll.leftMargin - bodyScroll.rightMargin
                    spacing: 18

                    // The header, the Play page's columns and the hosts of the side pages, once
                    // the window has the models they show. Their component reads this file's ids,
                    // as every component made inside it may; the linter of Qt 6.4 doesn't follow
                    // ids into an inline component.
                    // qmllint disable unqualified
                    Loader {
                        id: pages
                        width: bodyScroll.width
                        active: frame.model?.Logs !== undefined && frame.licences !== null
                        sourceComponent: Column {
                            width: bodyScroll.width
                            spacing: 18

                            PlayHeader {
                                width: parent.width
                                main: frame.model
                                narrow: frame.narrow
                            }
                            PlayPage {
                                width: parent.width
                                visible: frame.model.IsPlay
                                main: frame.model
                                codes: frame.codes
                                narrow: frame.narrow
                            }
                            PageHosts {
                                width: parent.width
                                logs: frame.model.Logs
                                licences: frame.licences
                                servers: frame.model.Servers
                                grantCode: frame.model.GrantCode
                                launchOptions: frame.model.LaunchOptions
                                devices: frame.model.Devices
                                codes: frame.codes
                                isLogs: frame.model.IsLogs
                                isDevices: frame.model.IsDevices
                                isLegal: frame.model.IsLegal
                                isSetup: frame.model.IsSetup
                                narrow: frame.narrow
                                previousLauncher: frame.model.PreviousLauncher
                                uninstall: frame.model.Uninstall
                                install: frame.model.Install
                                showsInstallRows: frame.model.ShowsInstallRows
                                launcherVersion: frame.model.LauncherVersion
                                settingsProblem: frame.model.SettingsProblem
                                installPath: frame.model.InstallPath
                                openInstall: frame.model.OpenInstall
                                canOpenInstall: frame.model.CanOpenInstall
                                installReason: frame.model.InstallReason
                                logsPath: frame.model.LogsPath
                                openLogs: frame.model.OpenLogs
                                canOpenLogs: frame.model.CanOpenLogs
                                logsReason: frame.model.LogsReason
                                openError: frame.model.OpenError
                            }
                        }
                    }
                    // qmllint enable unqualified
                }
            }
        }
    }

    ResizeGrips {
        objectName: "ResizeGrips"
        anchors.fill: parent
        visible: frame.shell.showsGrips
    }
}
