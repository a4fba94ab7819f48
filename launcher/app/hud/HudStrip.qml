import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher

// The title strip behind a strip-styled text.
T.Pane {
    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 18
    rightPadding: 18
    topPadding: 9
    bottomPadding: 9
    background: Rectangle {
        color: Theme.PipBacking
    }
}
