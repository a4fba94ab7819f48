import QtQuick
import Velkorand.Launcher

// The content of a notice row: the title and version, and the licence beside or under them.
Item {
    id: cell

    required property NoticeRow row
    property bool narrow: false

    readonly property real licenceWidth: Math.min(licence.implicitWidth, cell.narrow ? cell.width : 320)
    readonly property real rowHeight: Math.max(heading.height, cell.narrow ? 0 : licence.height)

    implicitWidth: heading.implicitWidth + (cell.narrow ? 0 : 16 + cell.licenceWidth)
    implicitHeight: cell.narrow ? heading.height + 4 + licence.height : cell.rowHeight

    Flow {
        id: heading
        width: cell.narrow ? cell.width : Math.max(0, cell.width - 16 - cell.licenceWidth)
        y: cell.narrow ? 0 : (cell.rowHeight - heading.height) / 2
        spacing: 10

        HudText {
            objectName: "RowTitle"
            width: Math.min(implicitWidth, heading.width)
            text: cell.row.Title
            foreground: Theme.Lit
            wrapMode: Text.Wrap
        }

        HudText {
            objectName: "RowVersion"
            visible: cell.row.HasVersion
            dim: true
            font.pixelSize: 14
            text: cell.row.Version
        }
    }

    HudText {
        id: licence
        objectName: "RowLicence"
        x: cell.narrow ? 0 : cell.width - cell.licenceWidth
        y: cell.narrow ? heading.height + 4 : (cell.rowHeight - licence.height) / 2
        width: cell.licenceWidth
        dim: true
        wrapMode: Text.Wrap
        horizontalAlignment: cell.narrow ? Text.AlignLeft : Text.AlignRight
        text: cell.row.Licence
    }
}
