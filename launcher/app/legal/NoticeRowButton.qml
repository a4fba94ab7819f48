import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher

// One notice in the legal page's lists: the title with its version, and the licence at the right
// (at most 320 wide) or, in the narrow layout, on a line under the title. The whole row takes the
// pointer and opens the notice; a rule runs under it.
T.Button {
    id: control

    required property NoticeRow row
    property bool narrow: false

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 4
    rightPadding: 4
    topPadding: 9
    bottomPadding: 9
    hoverEnabled: true
    Accessible.name: control.row.Title

    onClicked: control.row.Open.execute()

    FocusMark { shown: control.visualFocus }

    PointerShape {
        anchors.fill: parent
    }

    background: Rectangle {
        objectName: "Row"
        // Transparent, not absent: the whole row takes the pointer.
        color: control.hovered ? Theme.AccentHover : "#00FFFFFF"

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.Outline
        }
    }

    contentItem: NoticeRowContent {
        row: control.row
        narrow: control.narrow
    }
}
