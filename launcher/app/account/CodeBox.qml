import QtQuick
import Velkorand.Launcher

// A text box for digit codes that underlines every digit slot still to be typed. The slots
// follow from `slots`, or from the maximum length (one position for a separator) while it is -1.
// The account screens set `ruled` and the smaller padding of their text boxes.
HudTextField {
    id: box

    property int slots: -1
    readonly property int slotCount: box.slots >= 0 ? box.slots : (box.maximumLength >= 2 ? box.maximumLength - 1 : 0)

    code: true
    implicitWidth: Math.max(lines.runWidth(box.maximumLength) + box.leftPadding + box.rightPadding + 4,
                            implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding, 64)
    implicitHeight: Math.max(contentHeight + topPadding + bottomPadding, box.ruled ? 32 : 58)
    topPadding: box.ruled ? 4 : 6
    bottomPadding: box.ruled ? 4 : 6

    // Under the text, over the face.
    CodeSlots {
        id: lines
        objectName: "Slots"
        z: -0.5
        anchors.fill: parent
        text: box.text
        slotCount: box.slotCount
        font: box.font
        color: Theme.Dim
        originX: box.leftPadding
        middleY: box.topPadding + (box.height - box.topPadding - box.bottomPadding) / 2
    }
}
