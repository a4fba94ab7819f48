import QtQuick
import Velkorand.Launcher

// The Settings page's updates and game files rows over the install panel's model: check for
// updates with the last check's time, and repair with its hold, its Stop and its own progress.
Column {
    id: rows
    objectName: "SetupInstallRows"

    required property InstallViewModel install

    spacing: 16

    Column {
        objectName: "UpdatesRow"
        width: parent.width
        spacing: 16

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.Faint
        }

        SettingGrid {
            width: parent.width
            glyph: Icons.Refresh
            title: "Updates"

            HudText {
                width: parent.width
                dim: true
                wrapMode: Text.Wrap
                text: "The launcher checks when it starts and, when signed in, whenever the game closes."
            }

            Flow {
                width: parent.width
                topPadding: 6

                OctButton {
                    id: checkButton
                    objectName: "CheckForUpdatesButton"
                    command: rows.install.CheckForUpdates
                    enabled: rows.install.CanCheckForUpdates
                    contentItem: GlyphCaption {
                        glyph: Icons.Refresh
                        text: "Check for updates"
                        foreground: checkButton.foreground
                    }
                }
            }

            HudText {
                objectName: "LastCheckedText"
                width: parent.width
                dim: true
                wrapMode: Text.Wrap
                text: rows.install.LastCheckedText
            }
        }
    }

    Column {
        objectName: "RepairRow"
        width: parent.width
        spacing: 16

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.Faint
        }

        SettingGrid {
            width: parent.width
            glyph: Icons.Repair
            title: "Game files"

            HudText {
                width: parent.width
                dim: true
                wrapMode: Text.Wrap
                text: "Repair checks every file of the installed version and downloads again any that is damaged."
            }

            Flow {
                width: parent.width
                topPadding: 6
                spacing: 14

                OctButton {
                    id: repairButton
                    objectName: "RepairButton"
                    command: rows.install.Repair
                    enabled: rows.install.CanRepair
                    contentItem: GlyphCaption {
                        glyph: Icons.Repair
                        text: "Repair"
                        foreground: repairButton.foreground
                    }
                }

                OctButton {
                    id: stopButton
                    objectName: "RepairStopButton"
                    command: rows.install.Cancel
                    visible: rows.install.Repairing
                    contentItem: GlyphCaption {
                        glyph: Icons.Stop
                        text: "Stop"
                        foreground: stopButton.foreground
                    }
                }
            }

            HudText {
                objectName: "RepairHold"
                width: parent.width
                dim: true
                wrapMode: Text.Wrap
                visible: rows.install.HasRepairHold
                text: rows.install.RepairHold
            }

            Column {
                objectName: "RepairProgress"
                width: parent.width
                topPadding: 6
                spacing: 8
                visible: rows.install.ShowsRepairProgress

                HudText {
                    width: parent.width
                    wrapMode: Text.Wrap
                    foreground: Theme.Hud
                    text: rows.install.Message
                }

                NixiePips {
                    objectName: "RepairPips"
                    width: parent.width
                    fills: rows.install.Pips
                    checking: rows.install.Verifying
                }

                Item {
                    width: parent.width
                    implicitHeight: Math.max(repairBytes.implicitHeight, repairSpeed.implicitHeight)

                    HudText {
                        id: repairBytes
                        objectName: "RepairBytes"
                        width: Math.max(0, parent.width - repairSpeed.width)
                        foreground: Theme.Lit
                        text: rows.install.BytesText
                    }

                    HudText {
                        id: repairSpeed
                        objectName: "RepairSpeed"
                        x: parent.width - width
                        foreground: Theme.Lit
                        text: rows.install.SpeedText
                    }
                }
            }
        }
    }
}
