import QtQuick
import Velkorand.Launcher

// A note or problem line of the Devices page: a wrapping text, in the threat colour with a
// warning icon when it reports a problem.
Item {
    id: line

    property string text: ""
    property bool problem: false
    property string iconName: ""
    property int iconSize: 16

    implicitHeight: Math.max(line.problem ? line.iconSize : 0, label.implicitHeight)

    Icon {
        id: icon
        objectName: line.iconName
        visible: line.problem
        width: line.iconSize
        height: line.iconSize
        path: Icons.Warning
        foreground: Theme.ThreatReadout
    }
    HudText {
        id: label
        x: line.problem ? icon.width + (line.iconSize > 16 ? 10 : 8) : 0
        width: line.width - x
        anchors.verticalCenter: parent.verticalCenter
        text: line.text
        wrapMode: Text.Wrap
        foreground: line.problem ? Theme.ThreatReadout : Theme.Hud
    }
}
