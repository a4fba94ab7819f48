import QtQuick
import Velkorand.Launcher

// A footer or inline button of the account screens: an optional icon at the left, in the
// button's own colour, then its wrapping text.
OctButton {
    id: control

    property IconGeometry glyph: null
    // The inline shape keeps its natural width instead of wrapping.
    property bool inline: false

    // Sized from the text's natural width, so a button left to its own size never wraps; a
    // footer that gives it less room makes the text wrap inside what is left.
    contentItem: Item {
        // (An id inside the deferred content item would make its creation immediate.)
        readonly property Item label: children[1]
        implicitWidth: label.x + label.implicitWidth
        implicitHeight: Math.max(control.glyph !== null ? 16 : 0, label.implicitHeight)
        Icon {
            visible: control.glyph !== null
            width: 16
            height: 16
            anchors.verticalCenter: parent.verticalCenter
            path: control.glyph
            foreground: control.foreground
        }
        HudText {
            objectName: "PART_ContentPresenter"
            x: control.glyph !== null ? 26 : 0
            width: control.inline ? implicitWidth : Math.min(implicitWidth, Math.max(0, parent.width - x))
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            foreground: control.foreground
            wrapMode: control.inline ? Text.NoWrap : Text.Wrap
        }
    }
}
