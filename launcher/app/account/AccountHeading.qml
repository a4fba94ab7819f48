import QtQuick
import Velkorand.Launcher

// The heading of an account step: a 22 by 22 icon, then the step's title in the h2 look.
Item {
    id: heading

    property IconGeometry glyph: null
    property string text: ""
    property color foreground: Theme.Hud
    property color textColor: Theme.Lit

    implicitHeight: Math.max(22, title.implicitHeight)

    Icon {
        id: icon
        width: 22
        height: 22
        anchors.verticalCenter: parent.verticalCenter
        path: heading.glyph
        foreground: heading.foreground
    }
    HudText {
        id: title
        x: icon.width + 10
        width: heading.width - x
        anchors.verticalCenter: parent.verticalCenter
        text: heading.text
        wrapMode: Text.Wrap
        font.pixelSize: 19
        font.letterSpacing: 1.2
        foreground: heading.textColor
    }
}
