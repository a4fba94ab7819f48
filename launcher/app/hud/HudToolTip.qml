import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher

// The whole text of an element that shows it cut (a long name, the news): appears beside the
// element while the pointer rests on it. Place it inside the element; an empty text never shows.
T.ToolTip {
    id: tip

    // The handler goes before the tip when the element they belong to is destroyed, hence the
    // test for it. A control that follows the pointer itself (a button) can say so instead of the handler.
    property bool followsControl: false
    property bool controlHovered: false
    readonly property bool pointed: tip.followsControl ? tip.controlHovered : (hover ? hover.hovered : false)

    HoverHandler {
        id: hover
        parent: tip.parent
    }

    visible: tip.pointed && tip.text !== ""
    delay: 600
    x: 0
    y: tip.parent ? tip.parent.height + 4 : 0
    padding: 8
    implicitWidth: Math.min(tip.implicitContentWidth + tip.leftPadding + tip.rightPadding, 420)
    implicitHeight: tip.implicitContentHeight + tip.topPadding + tip.bottomPadding

    contentItem: HudText {
        objectName: "ToolTipText"
        text: tip.text
        wrapMode: Text.Wrap
        font.pixelSize: 14
        foreground: Theme.Lit
    }

    background: Rectangle {
        color: Theme.PlateSolid
        border.width: 1
        border.color: Theme.EdgeDim
    }
}
