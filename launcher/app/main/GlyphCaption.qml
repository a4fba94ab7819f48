import QtQuick
import Velkorand.Launcher

// A button's content: its icon, then 10 beside it the caption, both in the button's foreground.
Row {
    id: caption

    property IconGeometry glyph: null
    property string text: ""
    property color foreground: Theme.Hud
    property real letterSpacing: 0

    spacing: 10

    Icon {
        objectName: "CaptionIcon"
        width: 22
        height: 22
        anchors.verticalCenter: parent.verticalCenter
        path: caption.glyph
        foreground: caption.foreground
    }

    HudText {
        objectName: "CaptionText"
        anchors.verticalCenter: parent.verticalCenter
        font.letterSpacing: caption.letterSpacing
        foreground: caption.foreground
        text: caption.text
    }
}
