import QtQuick
import Velkorand.Launcher

// A problem line: the warning triangle at the top left and, 10 beside it, the wrapped text, both
// in the threat readout colour.
Item {
    id: line

    property string text: ""
    property IconGeometry glyph: Icons.Warning

    implicitWidth: 32 + message.implicitWidth
    implicitHeight: Math.max(22, message.implicitHeight)

    Icon {
        objectName: "WarningIcon"
        width: 22
        height: 22
        path: line.glyph
        foreground: Theme.ThreatReadout
    }

    HudText {
        id: message
        objectName: "WarningText"
        x: 32
        width: Math.max(0, line.width - 32)
        y: Math.max(0, (line.height - height) / 2)
        wrapMode: Text.Wrap
        foreground: Theme.ThreatReadout
        text: line.text
    }
}
