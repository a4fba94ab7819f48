import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher

// The whole text of an element that shows it cut (a long name, the news): appears beside the
// element while the pointer rests on it. Place it inside the element; an empty text never shows.
T.ToolTip {
    id: tip

    // The pointer's rest is followed by a handler made on the element and owned by it. One
    // declared inside the tip belongs to no item while the window is built, and the engine's
    // collector, running then in a large window, takes it: its tip never opens. The handler goes
    // with its element, before the tip, hence the test for it. A control that follows the
    // pointer itself (a button) can say so instead of the handler.
    property bool followsControl: false
    property bool controlHovered: false
    property HoverHandler hover: null
    readonly property bool pointed: tip.followsControl ? tip.controlHovered : (tip.hover ? tip.hover.hovered : false)

    Component {
        id: hoverOnElement
        HoverHandler {}
    }
    Component.onCompleted: {
        if (tip.followsControl || !tip.parent)
            return
        // Made as the tip's text's, then handed to the element: it belongs to an item throughout.
        const handler = hoverOnElement.createObject(tip.contentItem)
        if (!handler)
            return
        handler.parent = tip.parent
        tip.hover = handler
    }

    visible: tip.pointed && tip.text !== ""
    delay: 600
    // Lined up with the text's own alignment: a right-aligned text (the foot's install path) draws
    // at the far end of a wide box, and a tip at the box's start would show far from it.
    x: {
        const text = tip.parent
        if (!text || text.horizontalAlignment === undefined)
            return 0
        if (text.horizontalAlignment === Text.AlignRight)
            return text.width - tip.width
        if (text.horizontalAlignment === Text.AlignHCenter)
            return (text.width - tip.width) / 2
        return 0
    }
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
