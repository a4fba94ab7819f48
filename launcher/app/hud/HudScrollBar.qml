import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher

// A scroll bar in the launcher's colours: a backing track with an outline, a dim thumb that
// brightens under the pointer and lights when pressed.
T.ScrollBar {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 2
    hoverEnabled: true
    visible: control.policy !== T.ScrollBar.AlwaysOff

    background: Rectangle {
        objectName: "Track"
        implicitWidth: 12
        implicitHeight: 12
        color: control.hovered ? Theme.brush("ScrollBarTrackFillPointerOver") : Theme.brush("ScrollBarTrackFill")
        border.width: 1
        border.color: control.hovered ? Theme.brush("ScrollBarTrackStrokePointerOver") : Theme.brush("ScrollBarTrackStroke")
    }

    contentItem: Rectangle {
        objectName: "Thumb"
        implicitWidth: 8
        implicitHeight: 8
        // The resting thumb takes the panning thumb's dim colour.
        color: !control.enabled ? Theme.brush("ScrollBarThumbFillDisabled")
             : control.pressed ? Theme.brush("ScrollBarThumbFillPressed")
             : control.hovered ? Theme.brush("ScrollBarThumbFillPointerOver")
             : Theme.brush("ScrollBarPanningThumbBackground")
        opacity: control.size < 1.0 ? 1 : 0
    }
}
