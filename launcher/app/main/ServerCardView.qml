import QtQuick
import Velkorand.Launcher

// The card of the server Play will use: a status word with its icon and the server's name in
// the title strip, then the players online with the last day's sparkline and the minimum game
// build, or the sentence saying why none of that can be shown. Takes the threat look while the
// server is down or unreachable.
OctBorder {
    id: card

    required property MainViewModel main

    panel: true
    danger: card.main.Danger

    Column {
        width: card.width

        // The title strip.
        Rectangle {
            id: strip
            readonly property real availableWidth: strip.width - 36
            width: parent.width
            height: Math.max(serverStatus.implicitHeight, title.implicitHeight) + 18
            color: Theme.PipBacking

            Item {
                x: 18
                y: 9
                width: strip.availableWidth
                height: strip.height - 18

                Row {
                    id: serverStatus
                    objectName: "ServerStatus"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6

                    Icon {
                        width: 14; height: 14
                        anchors.verticalCenter: parent.verticalCenter
                        path: Icons.Refresh
                        foreground: Theme.Hud
                        visible: card.main.ServerLoading
                    }
                    Icon {
                        width: 14; height: 14
                        anchors.verticalCenter: parent.verticalCenter
                        path: Icons.Warning
                        foreground: Theme.ThreatReadout
                        visible: card.main.IsDown
                    }
                    Icon {
                        width: 14; height: 14
                        anchors.verticalCenter: parent.verticalCenter
                        path: Icons.Cross
                        foreground: Theme.ThreatReadout
                        visible: card.main.Unreachable
                    }
                    Icon {
                        width: 14; height: 14
                        anchors.verticalCenter: parent.verticalCenter
                        path: Icons.Blocked
                        foreground: Theme.Hud
                        visible: card.main.NoServer
                    }
                    HudText {
                        objectName: "ServerStatusWord"
                        anchors.verticalCenter: parent.verticalCenter
                        strip: true
                        text: card.main.ServerWord
                    }
                }

                Row {
                    id: title
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8

                    Icon {
                        width: 15; height: 15
                        anchors.verticalCenter: parent.verticalCenter
                        path: Icons.Server
                    }
                    HudText {
                        id: serverWord
                        anchors.verticalCenter: parent.verticalCenter
                        strip: true
                        text: "SERVER"
                    }
                    HudText {
                        id: serverName
                        objectName: "ServerTitleName"
                        anchors.verticalCenter: parent.verticalCenter
                        strip: true
                        visible: card.main.HasPlayServer
                        elide: Text.ElideRight
                        // What the status leaves of the strip, less the gaps.
                        width: Math.max(0, Math.min(serverName.implicitWidth,
                                                    strip.availableWidth - serverStatus.implicitWidth - 8
                                                    - 15 - 8 - serverWord.implicitWidth - 8))
                        text: card.main.ServerTitleName
                        HudToolTip { objectName: "ServerNameTip"; text: card.main.PlayServer }
                    }
                }
            }
        }

        Item {
            id: body
            objectName: "ServerBody"
            width: parent.width
            height: 160
            clip: true

            Item {
                objectName: "ServerPlayersGrid"
                visible: card.main.Reachable
                x: 18
                y: 14
                width: body.width - 36
                height: body.height - 32

                HudText {
                    id: players
                    objectName: "ServerPlayers"
                    nx: true
                    x: 0
                    y: Math.max(players.implicitHeight, 56) - players.implicitHeight
                    text: card.main.Players
                    Accessible.description: "Players online"
                    HudToolTip { objectName: "ServerPlayersTip"; text: "Players online" }
                }
                SparklineView {
                    objectName: "ServerSparkline"
                    x: players.implicitWidth + 14
                    y: Math.max(players.implicitHeight, 56) - 56
                    width: Math.max(0, parent.width - x)
                    height: 56
                    samples: card.main.History
                    Accessible.name: "Players online over the last 24 hours"
                }
                HudText {
                    objectName: "ServerMinClient"
                    x: 0
                    y: Math.max(players.implicitHeight, 56) + 10
                    width: parent.width
                    dim: true
                    wrapMode: Text.Wrap
                    visible: card.main.HasMinClientVersion
                    text: card.main.MinClientVersion
                }
            }

            HudText {
                objectName: "ServerDetail"
                visible: !card.main.Reachable
                x: 18
                y: 14
                width: body.width - 36
                dim: true
                wrapMode: Text.Wrap
                text: card.main.ServerDetail
            }
        }
    }
}
