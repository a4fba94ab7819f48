import QtQuick
import Velkorand.Launcher

// The uninstall card: what uninstalling would do or why it is off, the Uninstall button, and
// the confirmation with its two choices, the red Uninstall and Cancel; the problem line under it.
SettingGrid {
    id: view
    objectName: "Uninstall"

    required property UninstallViewModel viewModel

    glyph: UninstallIcons.Trash
    title: "Uninstall"

    HudText {
        objectName: "UninstallLine"
        width: parent.width
        dim: true
        wrapMode: Text.Wrap
        text: view.viewModel.Line
    }

    Flow {
        width: parent.width
        topPadding: 6
        visible: view.viewModel.ShowsBegin

        OctButton {
            id: uninstallButton
            objectName: "UninstallButton"
            command: view.viewModel.Begin
            enabled: view.viewModel.CanBegin
            contentItem: GlyphCaption {
                glyph: UninstallIcons.Trash
                text: "Uninstall"
                foreground: uninstallButton.foreground
            }
        }
    }

    Column {
        objectName: "UninstallConfirmation"
        width: parent.width
        topPadding: 6
        spacing: 6
        visible: view.viewModel.Confirming

        HudCheckBox {
            objectName: "UninstallLogsBox"
            text: "Also remove the logs"
            checked: view.viewModel.AlsoLogs
            enabled: !view.viewModel.IsBusy
            onToggled: view.viewModel.AlsoLogs = checked
        }

        HudCheckBox {
            objectName: "UninstallSettingsBox"
            text: "Also remove the settings, with the remembered sign-in"
            checked: view.viewModel.AlsoSettings
            enabled: !view.viewModel.IsBusy
            onToggled: view.viewModel.AlsoSettings = checked
        }

        Flow {
            width: parent.width
            topPadding: 6
            spacing: 14

            OctButton {
                id: confirmButton
                objectName: "UninstallConfirmButton"
                danger: true
                command: view.viewModel.Confirm
                enabled: view.viewModel.CanConfirm
                contentItem: GlyphCaption {
                    glyph: UninstallIcons.Trash
                    text: "Uninstall"
                    foreground: confirmButton.foreground
                }
            }

            OctButton {
                id: cancelButton
                objectName: "UninstallCancelButton"
                command: view.viewModel.Cancel
                enabled: !view.viewModel.IsBusy
                contentItem: GlyphCaption {
                    glyph: Icons.Cross
                    text: "Cancel"
                    foreground: cancelButton.foreground
                }
            }
        }
    }

    WarningLine {
        objectName: "UninstallProblem"
        width: parent.width
        visible: view.viewModel.HasProblem
        text: view.viewModel.Problem
    }
}
