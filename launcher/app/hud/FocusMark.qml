import QtQuick
import Velkorand.Launcher

// The keyboard-focus mark of a kit control: a bright outline along the control's edge, shown
// while the control has focus that came from the keyboard (Tab, Backtab, a shortcut), never
// after a click. It stays within the control's bounds, where a panel's clip never cuts it. Place
// it inside the control and bind `shown` to the control's `visualFocus`.
Rectangle {
    id: mark

    property bool shown: false
    // How far the outline stands off the control's edge (negative: inside it).
    property real outset: 0

    objectName: "FocusMark"
    visible: mark.shown
    x: -mark.outset
    y: -mark.outset
    width: parent ? parent.width + 2 * mark.outset : 0
    height: parent ? parent.height + 2 * mark.outset : 0
    z: 10
    color: "transparent"
    border.width: 2
    border.color: Theme.Lit
}
