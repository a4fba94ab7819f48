import QtQuick
import Velkorand.Launcher

// A footer or inline button of the account screens: an optional icon at the left, in the
// button's own colour, then its wrapping text.
OctButton {
    id: control

    property IconGeometry glyph: null
    // The inline shape keeps its natural width instead of wrapping.
    property bool inline: false

    contentItem: Row {
        spacing: 10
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
            width: control.inline ? implicitWidth
                 : Math.min(implicitWidth, Math.max(0, control.availableWidth - (control.glyph !== null ? 26 : 0)))
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            foreground: control.foreground
            wrapMode: control.inline ? Text.NoWrap : Text.Wrap
        }
    }
}
