import QtQuick
import Velkorand.Launcher

// The header above every page: the wordmark with the channel badge at the left and, while signed
// in, the player's name with the Sign out button at the right. An invisible twin of the Sign
// out button keeps the header one height whether or not the name shows. A narrow window moves
// the name and the button to a second row, right-aligned.
Item {
    id: header

    required property MainViewModel main
    property bool narrow: false

    readonly property real row0: Math.max(wordmark.implicitHeight, header.narrow ? 0 : whoSizer.implicitHeight)
    readonly property real row1: header.narrow ? 10 + whoSizer.implicitHeight : 0

    objectName: "Header"
    implicitHeight: header.row0 + header.row1

    Row {
        id: wordmark
        objectName: "Wordmark"
        spacing: 18
        x: 0
        y: (header.row0 - wordmark.implicitHeight) / 2

        HudText {
            id: wordmarkText
            objectName: "WordmarkText"
            anchors.verticalCenter: parent.verticalCenter
            wordmark: true
            font.pixelSize: header.narrow ? 24 : 32
            font.letterSpacing: header.narrow ? 6 : 12
            // The glow around the letters.
            style: Text.Outline
            styleColor: Theme.WordmarkGlow
            text: "VELKORAND"
        }

        Rectangle {
            objectName: "BadgeFrame"
            anchors.verticalCenter: parent.verticalCenter
            color: "transparent"
            border.width: 1
            border.color: Theme.Accent
            implicitWidth: channelBadge.implicitWidth + 16
            implicitHeight: channelBadge.implicitHeight + 6

            HudText {
                id: channelBadge
                objectName: "ChannelBadge"
                x: 8
                y: 3
                font.weight: Font.Bold
                font.pixelSize: 13
                font.letterSpacing: 1.65
                foreground: Theme.Accent
                text: header.main.Badge
            }
        }
    }

    // The Sign out button's twin: never seen, never reached, only measured.
    OctButton {
        id: whoSizer
        objectName: "WhoSizer"
        x: header.narrow ? 0 : header.width
        y: header.narrow ? header.row0 + 10 : 0
        width: 0
        leftPadding: 12
        rightPadding: 12
        topPadding: 6
        bottomPadding: 6
        opacity: 0
        enabled: false
        activeFocusOnTab: false
        Accessible.ignored: true
        contentItem: Row {
            spacing: 8
            Icon { path: AccountIcons.SignOut; anchors.verticalCenter: parent.verticalCenter }
            HudText { text: "Sign out"; anchors.verticalCenter: parent.verticalCenter }
        }
    }

    Row {
        id: who
        objectName: "Who"
        spacing: 8
        visible: header.main.Account?.IsSignedIn ?? false
        x: header.width - who.implicitWidth
        y: header.narrow ? header.row0 + 10 + (whoSizer.implicitHeight - who.implicitHeight) / 2
                         : (header.row0 - who.implicitHeight) / 2

        Icon {
            path: AccountIcons.Person
            foreground: Theme.Hud
            anchors.verticalCenter: parent.verticalCenter
        }

        HudText {
            id: whoName
            objectName: "WhoName"
            anchors.verticalCenter: parent.verticalCenter
            foreground: Theme.Lit
            elide: Text.ElideRight
            readonly property real maxWidth: header.narrow ? 140 : 200
            width: Math.min(whoName.implicitWidth, whoName.maxWidth)
            text: header.main.Account?.SignedInName ?? ""
            HudToolTip { objectName: "WhoNameTip"; text: whoName.text }
        }

        OctButton {
            id: signOut
            objectName: "SignOutButton"
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 12
            rightPadding: 12
            topPadding: 6
            bottomPadding: 6
            command: header.main.Account?.SignOut ?? null
            Accessible.name: "Sign out"
            HudToolTip {
                objectName: "SignOutTip"
                text: "Sign out"
                followsControl: true
                controlHovered: signOut.hovered
            }
            contentItem: Row {
                spacing: 8
                Icon {
                    path: AccountIcons.SignOut
                    foreground: signOut.foreground
                    anchors.verticalCenter: parent.verticalCenter
                }
                HudText {
                    text: "Sign out"
                    foreground: signOut.foreground
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}
