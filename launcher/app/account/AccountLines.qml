import QtQuick
import Velkorand.Launcher

// The message lines of an account screen, 74 high and clipping what doesn't fit: the problem
// (warning icon, threat colour), the note, and "Checking…" while a request runs. Each text shows
// at most three lines, cut at a word with an ellipsis, and shows whole in a tip under the
// pointer (`toolTip` holds it too).
Column {
    id: lines

    property string prefix: ""
    property string message: ""
    property bool hasMessage: false
    property string note: ""
    property bool hasNote: false
    property bool busy: false

    height: 74
    spacing: 2
    clip: true

    Item {
        width: lines.width
        visible: lines.hasMessage
        implicitHeight: Math.max(16, messageText.implicitHeight)
        Icon {
            id: warning
            width: 16
            height: 16
            path: AccountIcons.Warning
            foreground: Theme.ThreatReadout
        }
        HudText {
            id: messageText
            objectName: lines.prefix + "Message"
            property string toolTip: lines.message
            x: warning.width + 10
            width: Math.min(460, lines.width - x)
            // Three lines at most, cut after the last whole word that fits.
            readonly property bool cut: messageCut.cut
            text: messageCut.shown
            wrapMode: Text.Wrap
            maximumLineCount: 3
            font.pixelSize: 14
            WordEllipsis {
                id: messageCut
                text: lines.message
                font: messageText.font
                width: messageText.width
                height: 3 * messageMetrics.height
            }
            FontMetrics {
                id: messageMetrics
                font: messageText.font
            }
            foreground: Theme.ThreatReadout
            HoverHandler { id: messageHover }
            AccountToolTip {
                objectName: lines.prefix + "MessageTip"
                text: lines.message
                visible: messageHover.hovered && lines.message !== ""
            }
        }
    }
    Item {
        objectName: lines.prefix + "NoteLine"
        width: lines.width
        visible: lines.hasNote
        implicitHeight: noteText.implicitHeight
        HudText {
            id: noteText
            objectName: lines.prefix + "Note"
            property string toolTip: lines.note
            x: 16 + 10
            width: Math.min(460, lines.width - x)
            // Three lines at most, cut after the last whole word that fits.
            readonly property bool cut: noteCut.cut
            text: noteCut.shown
            wrapMode: Text.Wrap
            maximumLineCount: 3
            font.pixelSize: 14
            WordEllipsis {
                id: noteCut
                text: lines.note
                font: noteText.font
                width: noteText.width
                height: 3 * noteMetrics.height
            }
            FontMetrics {
                id: noteMetrics
                font: noteText.font
            }
            foreground: Theme.Hud
            HoverHandler { id: noteHover }
            AccountToolTip {
                objectName: lines.prefix + "NoteTip"
                text: lines.note
                visible: noteHover.hovered && lines.note !== ""
            }
        }
    }
    HudText {
        dim: true
        font.pixelSize: 14
        visible: lines.busy
        text: "Checking…"
    }
}
