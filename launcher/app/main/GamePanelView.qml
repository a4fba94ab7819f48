import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher

// The game panel: the install panel (its title strip, the message with its mark, the restart
// and play problems, the download and verify bars, and the Stop, Restart to update and primary
// buttons), or in its place the chosen server's news while the install panel has nothing to say.
// Takes the threat look after tampering, a failure or damage.
OctBorder {
    id: panel

    required property MainViewModel main
    property bool narrow: false
    readonly property InstallViewModel install: panel.main.Install

    panel: true
    danger: panel.install?.Danger ?? false
    visible: panel.main.HasInstall
    height: panel.narrow ? 550 : 490

    Item {
        id: inner
        width: panel.width
        height: panel.height

        // The news in place of the install panel.
        Item {
            id: newsView
            objectName: "NewsView"
            anchors.fill: parent
            visible: panel.install?.ShowsNews ?? false

            HudStrip {
                id: newsStrip
                width: parent.width
                contentItem: Row {
                    spacing: 8
                    Icon { width: 15; height: 15; path: Icons.News; anchors.verticalCenter: parent.verticalCenter }
                    HudText { objectName: "NewsTitle"; strip: true; text: "NEWS"; anchors.verticalCenter: parent.verticalCenter }
                }
            }

            HudText {
                id: newsText
                // The room under the strip; the text stands at its top, as tall as its lines, so
                // that its tool tip shows over the news and not over the empty panel below it.
                readonly property real room: Math.max(0, newsView.height - newsStrip.height - 32)
                objectName: "NewsText"
                x: 18
                y: newsStrip.height + 14
                width: Math.max(0, newsView.width - 36)
                height: Math.min(newsText.implicitHeight, newsText.room)
                wrapMode: Text.Wrap
                foreground: Theme.Hud
                text: newsCut.shown
                HudToolTip { objectName: "NewsTip"; text: panel.main.PlateNews }

                WordEllipsis {
                    id: newsCut
                    text: panel.main.PlateNews
                    font: newsText.font
                    width: newsText.width
                    height: newsText.room
                }
            }
        }

        // The install panel.
        Item {
            id: installState
            objectName: "InstallState"
            anchors.fill: parent
            visible: panel.install?.ShowsState ?? true

            HudStrip {
                id: installStrip
                width: parent.width
                contentItem: Row {
                    spacing: 8
                    Icon {
                        width: 15; height: 15
                        anchors.verticalCenter: parent.verticalCenter
                        path: Icons.Download
                        visible: panel.install?.StripDownload ?? false
                    }
                    Icon {
                        width: 15; height: 15
                        anchors.verticalCenter: parent.verticalCenter
                        path: Icons.Verify
                        visible: panel.install?.StripVerify ?? false
                    }
                    HudText {
                        objectName: "InstallTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        strip: true
                        text: panel.install?.Title ?? ""
                    }
                }
            }

            Item {
                id: installButtons
                objectName: "InstallButtons"
                x: 18
                width: Math.max(0, installState.width - 36)
                height: Math.max(panel.narrow ? 96 : 84, installFooter.implicitHeight)
                y: installState.height - 12 - installButtons.height

                StepFooter {
                    id: installFooter
                    objectName: "InstallFooter"
                    width: parent.width
                    anchors.bottom: parent.bottom
                    // Escape doesn't stop a download, and Enter presses no install button.
                    forwardTakesEnter: false
                    backTakesEsc: false

                    back: OctButton {
                        id: cancelButton
                        objectName: "CancelButton"
                        visible: panel.install?.CanCancel ?? false
                        command: panel.install?.Cancel ?? null
                        Accessible.name: "Stop"
                        contentItem: Row {
                            spacing: 10
                            Icon { path: Icons.Stop; foreground: cancelButton.foreground; anchors.verticalCenter: parent.verticalCenter }
                            HudText { text: "Stop"; foreground: cancelButton.foreground; anchors.verticalCenter: parent.verticalCenter }
                        }
                    }

                    forward: EndWrap {
                        objectName: "InstallActions"
                        itemSpacing: 12
                        lineSpacing: 12

                        OctButton {
                            id: restartButton
                            objectName: "RestartButton"
                            primary: true
                            visible: panel.install?.ShowsRestart ?? false
                            command: panel.install?.Restart ?? null
                            text: "Restart to update"
                        }

                        OctButton {
                            id: primaryButton
                            objectName: "PrimaryButton"
                            primary: true
                            visible: panel.install?.ShowsPrimary ?? false
                            enabled: panel.install?.CanUpdate ?? false
                            command: panel.install?.Primary ?? null
                            Accessible.name: panel.install?.UpdateLabel ?? ""
                            contentItem: Row {
                                spacing: 10
                                Icon {
                                    path: Icons.Download
                                    foreground: primaryButton.foreground
                                    visible: panel.install?.PrimaryIsUpdate ?? false
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Icon {
                                    path: Icons.Refresh
                                    foreground: primaryButton.foreground
                                    visible: panel.install?.PrimaryIsCheck ?? false
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                HudText {
                                    objectName: "PrimaryLabel"
                                    foreground: primaryButton.foreground
                                    text: panel.install?.UpdateLabel ?? ""
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                        }
                    }
                }
            }

            Flickable {
                id: installBody
                objectName: "InstallBody"
                x: 18
                y: installStrip.height + 4
                width: Math.max(0, installState.width - 36)
                height: Math.max(0, installButtons.y - 2 - installBody.y)
                clip: true
                contentWidth: installBody.width
                contentHeight: bodyColumn.implicitHeight
                flickableDirection: Flickable.VerticalFlick
                boundsBehavior: Flickable.StopAtBounds
                T.ScrollBar.vertical: HudScrollBar {
                    id: installScrollBar
                    objectName: "InstallScrollBar"
                    visible: installBody.contentHeight > installBody.height
                }

                Column {
                    id: bodyColumn
                    // Clear of the scroll bar while it shows.
                    width: installBody.width - (installScrollBar.visible ? 14 : 0)
                    spacing: 4

                    Item {
                        objectName: "MessageRow"
                        width: parent.width
                        implicitHeight: Math.max(mark.shown ? 22 : 0, installMessage.implicitHeight)

                        Item {
                            id: mark
                            readonly property bool shown: (panel.install?.MarkDownload ?? false) || (panel.install?.MarkVerify ?? false)
                                                          || (panel.install?.MarkWarn ?? false) || (panel.install?.MarkCross ?? false)
                            width: mark.shown ? 22 : 0
                            height: 22
                            Icon { objectName: "MarkDownload"; path: Icons.Download; foreground: Theme.Accent; visible: panel.install?.MarkDownload ?? false }
                            Icon { objectName: "MarkVerify"; path: Icons.Verify; foreground: Theme.Lit; visible: panel.install?.MarkVerify ?? false }
                            Icon { objectName: "MarkWarn"; path: Icons.Warning; foreground: Theme.ThreatReadout; visible: panel.install?.MarkWarn ?? false }
                            Icon { objectName: "MarkCross"; path: Icons.Cross; foreground: Theme.ThreatReadout; visible: panel.install?.MarkCross ?? false }
                        }

                        HudText {
                            id: installMessage
                            objectName: "InstallMessage"
                            x: mark.width + (mark.shown ? 10 : 0)
                            y: Math.max(0, (parent.height - installMessage.implicitHeight) / 2)
                            width: Math.max(0, parent.width - installMessage.x)
                            font.pixelSize: 14
                            wrapMode: Text.Wrap
                            foreground: Theme.Hud
                            text: panel.install?.Message ?? ""
                        }
                    }

                    HudText {
                        objectName: "RestartLine"
                        width: parent.width
                        dim: true
                        font.pixelSize: 14
                        wrapMode: Text.Wrap
                        visible: panel.install?.HasRestartLine ?? false
                        text: panel.install?.RestartLine ?? ""
                    }

                    WarningLine {
                        objectName: "RestartProblem"
                        width: parent.width
                        visible: panel.install?.HasRestartProblem ?? false
                        text: panel.install?.RestartProblem ?? ""
                    }

                    WarningLine {
                        objectName: "PlayProblem"
                        width: parent.width
                        visible: panel.main.ShowsPlayProblem
                        text: panel.install?.PlayMessage ?? ""
                    }

                    Column {
                        objectName: "InstallBars"
                        width: parent.width
                        spacing: 1
                        visible: panel.install?.ShowsPips ?? false

                        Item {
                            width: parent.width
                            implicitHeight: Math.max(downloadLabel.implicitHeight, downloadBytes.implicitHeight)
                            HudText { id: downloadLabel; barlabel: true; text: "DOWNLOAD"; anchors.verticalCenter: parent.verticalCenter }
                            Item {
                                id: downloadBytes
                                objectName: "DownloadBytes"
                                visible: panel.install?.ShowsBarBytes ?? false
                                x: downloadLabel.implicitWidth + 12
                                width: Math.max(0, parent.width - downloadBytes.x)
                                implicitHeight: Math.max(downloadText.implicitHeight, speedText.implicitHeight)
                                anchors.verticalCenter: parent.verticalCenter
                                HudText {
                                    id: downloadText
                                    objectName: "DownloadBytesText"
                                    width: Math.max(0, downloadBytes.width - speedText.implicitWidth - 8)
                                    elide: Text.ElideRight
                                    foreground: Theme.Lit
                                    text: panel.install?.DownloadBytesText ?? ""
                                }
                                HudText {
                                    id: speedText
                                    objectName: "SpeedText"
                                    x: downloadBytes.width - speedText.implicitWidth
                                    foreground: Theme.Lit
                                    text: panel.install?.SpeedText ?? ""
                                }
                            }
                        }

                        NixiePips {
                            objectName: "DownloadPips"
                            width: parent.width
                            fills: panel.install?.DownloadPips ?? []
                            failed: panel.install?.DownloadFailed ?? false
                        }

                        Item {
                            width: parent.width
                            implicitHeight: 4 + Math.max(verifyLabel.implicitHeight, verifyBytes.implicitHeight)
                            HudText { id: verifyLabel; y: 4; barlabel: true; text: "VERIFY" }
                            HudText {
                                id: verifyBytes
                                objectName: "VerifyBytes"
                                y: 4
                                x: verifyLabel.implicitWidth + 12
                                width: Math.max(0, parent.width - verifyBytes.x)
                                elide: Text.ElideRight
                                foreground: Theme.Lit
                                visible: panel.install?.ShowsBarBytes ?? false
                                text: panel.install?.VerifyBytesText ?? ""
                            }
                        }

                        NixiePips {
                            objectName: "VerifyPips"
                            width: parent.width
                            checking: true
                            fills: panel.install?.VerifyPips ?? []
                            failed: panel.install?.VerifyFailed ?? false
                        }
                    }
                }
            }
        }
    }
}
