import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher

// A check box in the launcher's colours: an outlined backing box that fills with the accent
// when checked, its tick in the opaque plate colour.
T.CheckBox {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 4
    spacing: 8
    hoverEnabled: true

    FocusMark { shown: control.visualFocus }

    indicator: Rectangle {
        objectName: "Box"
        implicitWidth: 20
        implicitHeight: 20
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        color: control.checked
            ? (control.hovered ? Theme.brush("CheckBoxCheckBackgroundFillCheckedPointerOver") : Theme.brush("CheckBoxCheckBackgroundFillChecked"))
            : (control.hovered ? Theme.brush("CheckBoxCheckBackgroundFillUncheckedPointerOver") : Theme.brush("CheckBoxCheckBackgroundFillUnchecked"))
        border.width: 1
        border.color: control.checked
            ? (control.hovered ? Theme.brush("CheckBoxCheckBackgroundStrokeCheckedPointerOver") : Theme.brush("CheckBoxCheckBackgroundStrokeChecked"))
            : (control.hovered ? Theme.brush("CheckBoxCheckBackgroundStrokeUncheckedPointerOver") : Theme.brush("CheckBoxCheckBackgroundStrokeUnchecked"))

        // The tick: a short and a long stroke.
        Item {
            objectName: "Tick"
            anchors.fill: parent
            visible: control.checked
            readonly property color glyph: control.hovered
                ? Theme.brush("CheckBoxCheckGlyphForegroundCheckedPointerOver")
                : Theme.brush("CheckBoxCheckGlyphForegroundChecked")
            Rectangle { x: 4; y: 10; width: 6; height: 2; rotation: 45; color: parent.glyph; antialiasing: true }
            Rectangle { x: 7; y: 8.5; width: 10; height: 2; rotation: -50; color: parent.glyph; antialiasing: true }
        }
    }

    contentItem: HudText {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        verticalAlignment: Text.AlignVCenter
        // Disabled: the dark look's dim text.
        foreground: !control.enabled ? Theme.Dim
            : control.checked
                ? (control.hovered ? Theme.brush("CheckBoxForegroundCheckedPointerOver") : Theme.brush("CheckBoxForegroundChecked"))
                : (control.hovered ? Theme.brush("CheckBoxForegroundUncheckedPointerOver") : Theme.brush("CheckBoxForegroundUnchecked"))
    }
}
