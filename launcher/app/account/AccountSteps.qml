import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher

// The scrolling column of an account screen's steps: it reaches 14 into the panel's right
// padding, where its scroll bar shows when the steps are taller than the room.
Flickable {
    id: steps

    default property alias content: stack.data
    property alias stack: stack

    clip: true
    contentWidth: width
    contentHeight: stack.implicitHeight
    boundsBehavior: Flickable.StopAtBounds
    T.ScrollBar.vertical: HudScrollBar {
        policy: steps.contentHeight > steps.height ? T.ScrollBar.AsNeeded : T.ScrollBar.AlwaysOff
    }

    StepStack {
        id: stack
        width: steps.width - 14
        spacing: 6
    }
}
