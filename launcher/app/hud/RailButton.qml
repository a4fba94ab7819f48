import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher

// A page button of the main window's rail: its glyph and label over a transparent cell that
// takes the pointer. `cur` (the page shown) lights the accented plate; a disabled button shows
// the hatch. The side bar stays hidden unless the window shows it.
T.Button {
    id: control

    property Command command: null
    property IconGeometry glyph: null
    property bool cur: false
    readonly property color foreground: !control.enabled ? Theme.Faint
        : control.hovered ? Theme.Hud
        : control.cur ? Theme.Lit
        : Theme.Dim
    // The main window's own style shows the side bar of the page shown.
    property bool sideBarShown: false

    implicitWidth: Math.max(62, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(60, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 0
    rightPadding: 0
    topPadding: 6
    bottomPadding: 6
    hoverEnabled: true

    onClicked: if (control.command) control.command.execute()

    FocusMark { shown: control.visualFocus }

    PointerShape {
        anchors.fill: parent
        allowed: control.enabled
    }

    background: Rectangle {
        color: Qt.rgba(1, 1, 1, 0)

        OctBorder {
            objectName: "Hatch"
            visible: !control.enabled
            width: 62
            height: parent.height
            anchors.horizontalCenter: parent.horizontalCenter
            chamfer: 7
            edgeThickness: 0
            hatch: Theme.FaintHatch
        }
        OctBorder {
            objectName: "Plate"
            visible: control.cur
            width: 62
            height: parent.height
            anchors.horizontalCenter: parent.horizontalCenter
            chamfer: 7
            edgeThickness: 1
            edgeBrush: Theme.Accent
            fill: Theme.PlateSolid
            tint: Theme.AccentFill
        }
        Rectangle {
            objectName: "SideBar"
            visible: control.sideBarShown
            color: Theme.Accent
            width: 4
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.topMargin: 14
            anchors.bottomMargin: 14
        }
    }

    // The caption is small and tightly spaced, so "SETTINGS" stays inside the 62-px plate.
    contentItem: Column {
        objectName: "RailContent"
        spacing: 2
        Icon {
            objectName: "RailGlyph"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: control.glyph !== null
            width: 24
            height: 24
            path: control.glyph
            foreground: control.foreground
        }
        HudText {
            objectName: "RailCaption"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: control.text.length > 0
            text: control.text
            font.pixelSize: 11
            font.letterSpacing: 0.9
            color: control.foreground
        }
    }
}
