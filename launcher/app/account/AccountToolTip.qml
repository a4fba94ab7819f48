import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher

// The whole of a cut text, shown while the pointer rests on it.
T.ToolTip {
    id: tip

    x: 0
    y: parent ? parent.height + 4 : 0
    width: Math.min(implicitWidth, 460)
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    padding: 8
    delay: 500

    contentItem: HudText {
        text: tip.text
        wrapMode: Text.Wrap
        font.pixelSize: 14
        foreground: Theme.Lit
    }
    background: Rectangle {
        color: Theme.PlateSolid
        border.width: 1
        border.color: Theme.Outline
    }
}
