import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher

// One of the main window's own caption buttons: a 46 × 32 cell that takes the pointer over its
// whole area, its glyph centred, brightening with an accent cell under the pointer.
T.Button {
    id: control

    property Command command: null
    property IconGeometry glyph: null
    readonly property color foreground: control.hovered ? Theme.Lit : Theme.Dim

    implicitWidth: 46
    implicitHeight: 32
    padding: 0
    hoverEnabled: true

    onClicked: if (control.command) control.command.execute()

    // Inside the cell: the caption buttons sit against the window's edge.
    FocusMark { shown: control.visualFocus; outset: -2 }

    background: Rectangle {
        objectName: "Cell"
        color: control.hovered ? Theme.AccentHover : Qt.rgba(1, 1, 1, 0)
    }

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            width: 16
            height: 16
            path: control.glyph
            foreground: control.foreground
        }
    }
}
