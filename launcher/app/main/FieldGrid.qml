import QtQuick

// Holds one input control of a Settings row, which takes the holder's width: it stretches with
// the row but never grows wider than 420.
Item {
    id: field

    default property alias control: holder.data

    implicitHeight: holder.children.length > 0 ? holder.children[0].implicitHeight : 0

    Item {
        id: holder
        objectName: "FieldHolder"
        width: Math.min(420, field.width)
        height: field.height
    }
}
