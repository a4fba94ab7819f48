import QtQuick
import Velkorand.Launcher

// One row of the Settings page: its 30-unit icon at the top left and, 20 beside it, a column
// that begins with the row's title; the row's further items follow the title in that column,
// each as wide as the column.
Item {
    id: row

    property IconGeometry glyph: null
    property string title: ""
    // Space above the row, inside it (a row's top margin).
    property real topMargin: 0
    default property alias content: column.data

    implicitWidth: 50 + column.implicitWidth
    implicitHeight: row.topMargin + Math.max(30, column.implicitHeight)

    Icon {
        objectName: "RowIcon"
        y: row.topMargin
        width: 30
        height: 30
        path: row.glyph
        foreground: Theme.Hud
    }

    Column {
        id: column
        x: 50
        y: row.topMargin
        width: Math.max(0, row.width - 50)
        spacing: 6

        HudText {
            objectName: "RowTitle"
            width: parent.width
            label: true
            wrapMode: Text.Wrap
            text: row.title
        }
    }
}
