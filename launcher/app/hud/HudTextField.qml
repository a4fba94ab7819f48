import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher

// A text box in the launcher's colours. `mono` takes the monospaced font; `code` is the large
// digit-code entry (32 pixels, wide letter spacing, left aligned); `ruled` draws a rule along
// the bottom (2 high, 3 with the focus) instead of the border, as the account screens do.
T.TextField {
    id: control

    property bool mono: false
    property bool code: false
    property bool ruled: false

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding, 64)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding, control.code ? 58 : 32)
    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
    hoverEnabled: true

    font.family: control.mono || control.code ? Theme.monoFamily : Theme.fontFamily
    font.pixelSize: control.code ? 32 : 16
    font.letterSpacing: control.code ? 8 : 0
    horizontalAlignment: TextInput.AlignLeft
    verticalAlignment: TextInput.AlignVCenter
    color: !control.enabled ? Theme.brush("TextControlForegroundDisabled") : Theme.brush("TextControlForeground")
    placeholderTextColor: Theme.brush("TextControlPlaceholderForeground")
    selectionColor: Theme.brush("TextControlSelectionHighlightColor")
    selectedTextColor: Theme.Lit

    // The hint of an empty box, in the placeholder colour (the templates draw none of their own).
    Text {
        objectName: "Placeholder"
        x: control.leftPadding
        y: control.topPadding
        width: Math.max(0, control.width - control.leftPadding - control.rightPadding)
        height: Math.max(0, control.height - control.topPadding - control.bottomPadding)
        visible: control.length === 0 && control.preeditText === "" && control.placeholderText !== ""
        textFormat: Text.PlainText
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        horizontalAlignment: control.horizontalAlignment
        elide: Text.ElideRight
    }

    background: Rectangle {
        color: !control.enabled ? Theme.brush("TextControlBackgroundDisabled")
             : control.activeFocus ? Theme.brush("TextControlBackgroundFocused")
             : control.hovered ? Theme.brush("TextControlBackgroundPointerOver")
             : Theme.brush("TextControlBackground")
        readonly property color edge: !control.enabled ? Theme.brush("TextControlBorderBrushDisabled")
                    : control.activeFocus ? Theme.brush("TextControlBorderBrushFocused")
                    : control.hovered ? Theme.brush("TextControlBorderBrushPointerOver")
                    : Theme.brush("TextControlBorderBrush")
        border.width: control.ruled ? 0 : 1
        border.color: edge

        Rectangle {
            objectName: "Rule"
            visible: control.ruled
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: control.activeFocus ? 3 : 2
            color: parent.edge
        }
    }
}
