import QtQuick
import Velkorand.Launcher

// One row of the Settings page: its 30-unit icon at the top left and, 20 beside it, a column
// that begins with the row's title; the row's further items follow the title in that column,
// each as wide as the column.
Item {
    id: row

    property IconGeometry glyph: null
    property string title: ""
    default property alias content: column.data

    implicitWidth: 50 + column.implicitWidth
    implicitHeight: Math.max(30, column.implicitHeight)

    Icon {
        objectName: "RowIcon"
        width: 30
        height: 30
        path: row.glyph
        foreground: Theme.Hud
    }

    Column {
        id: column
        x: 50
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
