import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher

// The large PLAY button: a heavy accented face with dots, faint and hatched when disabled.
T.Button {
    id: control

    property Command command: null
    readonly property color foreground: control.enabled ? Theme.Lit : Theme.Dim

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(96, implicitContentHeight + topPadding + bottomPadding)
    padding: 0
    hoverEnabled: true

    onClicked: if (control.command) control.command.execute()

    FocusMark { shown: control.visualFocus }

    background: OctBorder {
        objectName: "Face"
        chamfer: 14
        edgeThickness: 2
        dots: true
        fill: Theme.PlayGlass
        edgeBrush: control.enabled ? Theme.Accent : Theme.EdgeFaint
        tint: control.enabled ? Theme.AccentPlay : "transparent"
        hatch: control.enabled ? "transparent" : Theme.FaintHatch
    }

    contentItem: HudText {
        objectName: "PART_ContentPresenter"
        text: control.text
        foreground: control.foreground
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
