import QtQuick
import QtQuick.Window
import Velkorand.Launcher

// The only window of a launcher started outside the Applications folder on macOS: it asks the
// user to move the launcher there. No buttons and no model; closing it ends the process.
Window {
    id: window
    objectName: "MoveToApplicationsWindow"

    title: "Velkorand Launcher"
    width: 560
    height: 300
    minimumWidth: 360
    minimumHeight: 220
    color: Theme.PlateSolid

    // Centred on its screen when it first opens.
    Component.onCompleted: {
        window.x = Screen.virtualX + (Screen.width - window.width) / 2;
        window.y = Screen.virtualY + (Screen.height - window.height) / 2;
    }

    OctBorder {
        id: panel
        objectName: "MovePanel"
        panel: true
        leftPadding: 28
        topPadding: 24
        rightPadding: 28
        bottomPadding: 24
        width: Math.min(560, Math.max(0, window.width - 40))
        height: Math.min(implicitHeight, Math.max(0, window.height - 40))
        x: (window.width - width) / 2
        y: (window.height - height) / 2

        HudText {
            objectName: "MoveInstruction"
            wrapMode: Text.Wrap
            font.pixelSize: 18
            foreground: Theme.Lit
            text: "Drag Velkorand Launcher onto Applications, then open it from your Applications folder."
        }
    }
}
