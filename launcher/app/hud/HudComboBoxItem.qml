import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher

// One entry of a combo box's drop-down: the plate colour at rest, accent tints for the pointer,
// the press and the selection, an accent outline once selected. A `detail` shows as a dim line
// under the entry's text.
T.ItemDelegate {
    id: control

    property bool selected: false
    property string detail: ""

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding, 32)
    leftPadding: 11
    rightPadding: 11
    topPadding: 5
    bottomPadding: 5
    hoverEnabled: true

    readonly property string state_: !control.enabled ? (control.selected ? "SelectedDisabled" : "Disabled")
        : control.selected ? (control.pressed ? "SelectedPressed" : control.hovered ? "SelectedPointerOver" : "Selected")
        : control.pressed ? "Pressed" : control.hovered ? "PointerOver" : ""

    background: Rectangle {
        objectName: "ItemBackground"
        color: Theme.brush("ComboBoxItemBackground" + control.state_)
        border.width: 1
        // At rest (and under the pointer before it's pressed) the outline takes the plate colour.
        border.color: control.state_ === "" ? Theme.brush("ComboBoxItemBackground")
                    : Theme.brush("ComboBoxItemBorderBrush" + control.state_)
    }

    contentItem: Column {
        HudText {
            width: parent.width
            text: control.text
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            foreground: Theme.brush("ComboBoxItemForeground" + control.state_)
        }
        HudText {
            objectName: "ItemDetail"
            width: parent.width
            dim: true
            wrapMode: Text.Wrap
            text: control.detail
            visible: control.detail.length > 0
        }
    }
}
