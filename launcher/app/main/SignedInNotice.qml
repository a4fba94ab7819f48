import QtQuick
import Velkorand.Launcher

// The notice the sign-in left (for example a device that signed in elsewhere): the account's
// warning icon beside the wrapped text, both in the threat readout colour. Shown while signed in
// and the sign-in flow left a message. The window's code gives it its top margin in the wide
// layout, where it sits in the row under the columns.
Item {
    id: notice

    required property AccountViewModel account
    property real topMargin: 0

    visible: notice.account?.HasSignedInNotice ?? false
    implicitHeight: notice.topMargin + Math.max(22, text.implicitHeight)

    Icon {
        y: notice.topMargin
        path: AccountIcons.Warning
        foreground: Theme.ThreatReadout
    }

    HudText {
        id: text
        objectName: "SignedInNoticeText"
        x: 30
        y: notice.topMargin + Math.max(0, (22 - text.implicitHeight) / 2)
        width: Math.max(0, notice.width - 30)
        wrapMode: Text.Wrap
        foreground: Theme.ThreatReadout
        text: notice.account?.SignedInNotice ?? ""
    }
}
