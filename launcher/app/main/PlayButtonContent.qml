import QtQuick
import Velkorand.Launcher

// What the PLAY button shows: the filled play triangle beside "PLAY", with under it the play
// caption or, while Play waits, why it waits, and the launch options of the next start; all in
// the button's text colour, the disabled one included.
Item {
    id: content

    required property MainViewModel main
    property color foreground: Theme.Lit

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 18

        Icon {
            objectName: "PlayIcon"
            width: 34
            height: 34
            anchors.verticalCenter: parent.verticalCenter
            path: Icons.Play
            filled: true
            foreground: content.foreground
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter

            HudText {
                anchors.horizontalCenter: parent.horizontalCenter
                font.pixelSize: 30
                font.weight: Font.Bold
                font.letterSpacing: 8.4
                foreground: content.foreground
                text: "PLAY"
            }
            HudText {
                objectName: "PlayCaption"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !content.main.HasPlayHold
                font.pixelSize: 14
                font.letterSpacing: 1.44
                foreground: content.foreground
                text: content.main.Install?.PlayCaption ?? ""
            }
            HudText {
                objectName: "PlayHoldCaption"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: content.main.HasPlayHold
                font.pixelSize: 14
                font.letterSpacing: 1.44
                foreground: content.foreground
                text: content.main.PlayHold
            }
            HudText {
                id: options
                objectName: "PlayOptions"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: content.main.HasPlayOptions
                mono: true
                font.pixelSize: 13
                elide: Text.ElideRight
                width: Math.min(options.implicitWidth, 320)
                foreground: content.foreground
                text: content.main.PlayOptions
                HudToolTip { objectName: "PlayOptionsTip"; text: content.main.PlayOptions }
            }
        }
    }
}
