pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher

// A combo box in the launcher's colours, its drop-down on the opaque plate colour.
T.ComboBox {
    id: control

    property string placeholderText: ""
    // The model role shown as a dim second line of each drop-down entry; none when empty.
    property string detailRole: ""

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding, 120)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding, 32)
    leftPadding: 11
    rightPadding: 30
    topPadding: 5
    bottomPadding: 5
    hoverEnabled: true

    FocusMark { shown: control.visualFocus }

    readonly property color glyphColour: !control.enabled ? Theme.brush("ComboBoxDropDownGlyphForegroundDisabled")
        : control.activeFocus ? (control.pressed ? Theme.brush("ComboBoxDropDownGlyphForegroundFocusedPressed")
                                                 : Theme.brush("ComboBoxDropDownGlyphForegroundFocused"))
        : Theme.brush("ComboBoxDropDownGlyphForeground")

    // Entries read their text through the box, which knows every kind of model (lists of
    // values and item models with named roles alike).
    delegate: HudComboBoxItem {
        required property int index
        required property var model
        width: ListView.view ? ListView.view.width : implicitWidth
        text: control.textAt(index)
        detail: control.detailRole ? (model[control.detailRole] ?? "") : ""
        selected: control.currentIndex === index
    }

    indicator: Item {
        objectName: "DropDownGlyph"
        x: control.width - width - 10
        y: (control.height - height) / 2
        width: 12
        height: 8
        Rectangle { x: 0; y: 3; width: 7; height: 1.7; rotation: 40; color: control.glyphColour; antialiasing: true }
        Rectangle { x: 5; y: 3; width: 7; height: 1.7; rotation: -40; color: control.glyphColour; antialiasing: true }
    }

    contentItem: HudText {
        text: control.displayText.length > 0 ? control.displayText : control.placeholderText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        foreground: !control.enabled ? Theme.brush("ComboBoxForegroundDisabled")
            : control.displayText.length === 0
                ? (control.pressed ? Theme.brush("ComboBoxPlaceHolderForegroundFocusedPressed") : Theme.brush("ComboBoxPlaceHolderForeground"))
            : control.activeFocus
                ? (control.pressed ? Theme.brush("ComboBoxForegroundFocusedPressed") : Theme.brush("ComboBoxForegroundFocused"))
            : Theme.brush("ComboBoxForeground")
    }

    background: Rectangle {
        objectName: "Box"
        color: !control.enabled ? Theme.brush("ComboBoxBackgroundDisabled")
             : control.pressed ? Theme.brush("ComboBoxBackgroundPressed")
             : control.hovered ? Theme.brush("ComboBoxBackgroundPointerOver")
             : control.activeFocus ? Theme.brush("ComboBoxBackground")
             : Theme.brush("ComboBoxBackgroundUnfocused")
        border.width: 1
        border.color: !control.enabled ? Theme.brush("ComboBoxBorderBrushDisabled")
                    : control.pressed ? Theme.brush("ComboBoxBorderBrushPressed")
                    : control.hovered ? Theme.brush("ComboBoxBorderBrushPointerOver")
                    : control.activeFocus ? Theme.brush("ComboBoxBackgroundBorderBrushFocused")
                    : Theme.brush("ComboBoxBackgroundBorderBrushUnfocused")
    }

    popup: T.Popup {
        y: control.height
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 320)
        padding: 1

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            // Its own delegates over the box's model: the linter of Qt 6.4 knows the type of the
            // box's delegate model only through a QML module this build does not need.
            model: control.model
            currentIndex: control.currentIndex
            delegate: HudComboBoxItem {
                required property int index
                required property var model
                width: ListView.view ? ListView.view.width : implicitWidth
                text: control.textAt(index)
                detail: control.detailRole ? (model[control.detailRole] ?? "") : ""
                selected: control.currentIndex === index
                onClicked: {
                    control.currentIndex = index;
                    control.activated(index);
                    control.popup.close();
                }
            }
            T.ScrollBar.vertical: HudScrollBar {}
        }

        background: Rectangle {
            color: Theme.brush("ComboBoxDropDownBackground")
            border.width: 1
            border.color: Theme.brush("ComboBoxDropDownBorderBrush")
        }
    }
}
