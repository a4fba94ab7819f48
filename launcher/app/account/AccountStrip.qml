import QtQuick
import Velkorand.Launcher

// The title strip of a Devices page card: a 15 by 15 icon and the card's title.
HudStrip {
    id: strip

    property IconGeometry glyph: null
    property string title: ""

    contentItem: Row {
        spacing: 8
        Icon { width: 15; height: 15; path: strip.glyph; foreground: Theme.Dim; anchors.verticalCenter: parent.verticalCenter }
        HudText { strip: true; text: strip.title; anchors.verticalCenter: parent.verticalCenter }
    }
}
