import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher

// A text button of the account screens: accent text on nothing, underlined under the pointer.
T.Button {
    id: control

    property Command command: null
    property bool wraps: true
    property int pixelSize: 16
    property real rightPadding2: 0

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    leftPadding: 0
    rightPadding: 0
    topPadding: 6
    bottomPadding: 6
    hoverEnabled: true

    onClicked: if (control.command) control.command.execute()

    FocusMark { shown: control.visualFocus }

    PointerShape {
        anchors.fill: parent
    }

    contentItem: HudText {
        objectName: "PART_ContentPresenter"
        text: control.text
        foreground: control.enabled ? Theme.Accent : Theme.Dim
        font.pixelSize: control.pixelSize
        font.underline: control.hovered
        rightPadding: control.rightPadding2
        wrapMode: control.wraps ? Text.Wrap : Text.NoWrap
    }
}
