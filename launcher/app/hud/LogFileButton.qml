import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher

// A file row of the logs page: the standard face with the content stretched across the whole
// button, so a row's content fills its width. No disabled look of its own. `primary` marks the
// file shown with the highlighted face.
T.Button {
    id: control

    property Command command: null
    property bool primary: false
    readonly property color foreground: control.primary ? Theme.Lit : Theme.Hud

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 12
    rightPadding: 12
    topPadding: 8
    bottomPadding: 8
    hoverEnabled: true

    onClicked: if (control.command) control.command.execute()

    FocusMark { shown: control.visualFocus }

    PointerShape {
        anchors.fill: parent
    }

    background: OctBorder {
        objectName: "Face"
        chamfer: 7
        edgeThickness: 1
        fill: Theme.PieceNested
        edgeBrush: control.hovered ? Theme.EdgeLit : control.primary ? Theme.EdgeDim : Theme.EdgeFaint
        tint: control.primary ? Theme.AccentButton : control.hovered ? Theme.AccentHover : "transparent"
        dots: control.primary
    }

    contentItem: HudText {
        objectName: "PART_ContentPresenter"
        text: control.text
        foreground: control.foreground
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
