import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher

// A text box in the launcher's colours. `mono` takes the monospaced font; `code` is the large
// digit-code entry (32 pixels, wide letter spacing, left aligned).
T.TextField {
    id: control

    property bool mono: false
    property bool code: false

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

    background: Rectangle {
        color: !control.enabled ? Theme.brush("TextControlBackgroundDisabled")
             : control.activeFocus ? Theme.brush("TextControlBackgroundFocused")
             : control.hovered ? Theme.brush("TextControlBackgroundPointerOver")
             : Theme.brush("TextControlBackground")
        border.width: 1
        border.color: !control.enabled ? Theme.brush("TextControlBorderBrushDisabled")
                    : control.activeFocus ? Theme.brush("TextControlBorderBrushFocused")
                    : control.hovered ? Theme.brush("TextControlBorderBrushPointerOver")
                    : Theme.brush("TextControlBorderBrush")
    }
}
