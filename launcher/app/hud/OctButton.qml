import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher

// The standard button of every view: an octagonal face with the button's content centred in
// it. `primary` marks the main action (bright text, accent tint with dots, hatched when
// disabled); `danger` a destructive one (red text and face), winning over primary where both
// are set. Clicking runs the command; the view binds `enabled` to its view model's own flag.
T.Button {
    id: control

    property Command command: null
    property bool primary: false
    property bool danger: false
    // Set by a step footer: Enter presses the default button, Escape the cancel button.
    property bool isDefault: false
    property bool isCancel: false
    readonly property color foreground: control.danger ? Theme.ThreatReadout
        : control.primary ? (control.enabled ? Theme.Lit : Theme.Dim)
        : (control.enabled ? Theme.Hud : Theme.Dim)

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 18
    rightPadding: 18
    topPadding: 10
    bottomPadding: 10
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
        edgeBrush: control.danger ? Theme.Threat
            : control.primary ? (!control.enabled ? Theme.EdgeFaint : control.hovered ? Theme.EdgeLit : Theme.EdgeDim)
            : (control.hovered ? Theme.EdgeLit : Theme.EdgeFaint)
        tint: control.danger ? Theme.ThreatTint
            : control.primary ? (control.enabled ? Theme.AccentButton : "transparent")
            : (control.hovered ? Theme.AccentHover : "transparent")
        dots: control.primary && control.enabled
        hatch: control.enabled ? "transparent" : Theme.FaintHatch
    }

    contentItem: HudText {
        objectName: "PART_ContentPresenter"
        text: control.text
        foreground: control.foreground
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
    }
}
