import QtQuick
import Velkorand.Launcher

// The previous-launcher card: which launcher build starts next or why going back is off, the
// button to go back or to undo that, and the problem line of the last attempt.
SettingGrid {
    id: view
    objectName: "PreviousLauncher"

    required property PreviousLauncherViewModel viewModel

    glyph: PreviousLauncherIcons.GoBack
    title: "Launcher"

    HudText {
        objectName: "PreviousLauncherLine"
        width: parent.width
        dim: true
        wrapMode: Text.Wrap
        text: view.viewModel.Line
    }

    Flow {
        width: parent.width
        topPadding: 6

        OctButton {
            id: useButton
            objectName: "UsePreviousLauncherButton"
            command: view.viewModel.Use
            enabled: view.viewModel.CanUse
            visible: view.viewModel.ShowsUse
            contentItem: GlyphCaption {
                glyph: PreviousLauncherIcons.GoBack
                text: "Use the previous launcher"
                foreground: useButton.foreground
            }
        }

        OctButton {
            id: undoButton
            objectName: "UndoPreviousLauncherButton"
            command: view.viewModel.Undo
            enabled: view.viewModel.CanUndo
            visible: view.viewModel.ShowsUndo
            contentItem: GlyphCaption {
                glyph: PreviousLauncherIcons.GoForward
                text: "Undo"
                foreground: undoButton.foreground
            }
        }
    }

    WarningLine {
        objectName: "PreviousLauncherProblem"
        width: parent.width
        visible: view.viewModel.HasProblem
        text: view.viewModel.Problem
    }
}
