pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher

// The Legal page: the launcher's and the game's third-party notices in two lists, and the licence
// of the one chosen. The notices are read the first time the page shows, and only then. The
// panel is as wide as the page area up to 1060; while a notice is read, its box is sized so the
// page fills the window's page area and only the licence text scrolls.
Item {
    id: root

    required property LicencesViewModel viewModel
    // The main window's narrow layout: a row's licence goes under its title.
    property bool narrow: false

    objectName: "LicencesView"
    implicitWidth: card.implicitWidth
    implicitHeight: card.height

    onVisibleChanged: if (root.visible) root.viewModel.Load()
    Component.onCompleted: if (root.visible) root.viewModel.Load()

    NoticeBoxFitter {
        frame: noticeFrame
        box: noticeScroll
        active: root.viewModel.ShowsText && root.visible
    }

    OctBorder {
        id: card
        objectName: "Card"
        panel: true
        width: root.width > 0 ? Math.min(1060, root.width) : implicitWidth

        Column {
            id: body

            HudStrip {
                objectName: "TitleStrip"
                width: body.width

                contentItem: Row {
                    spacing: 8

                    Icon {
                        width: 15
                        height: 15
                        anchors.verticalCenter: parent.verticalCenter
                        path: Icons.Legal
                        foreground: Theme.Hud
                    }

                    HudText {
                        strip: true
                        anchors.verticalCenter: parent.verticalCenter
                        text: "LICENCES"
                    }
                }
            }

            Column {
                id: listPanel
                objectName: "ListPanel"
                width: body.width
                leftPadding: 18
                rightPadding: 18
                topPadding: 16
                bottomPadding: 20
                spacing: 14
                visible: root.viewModel.ShowsList

                readonly property real inner: Math.max(0, listPanel.width - 36)

                HudText {
                    width: listPanel.inner
                    dim: true
                    wrapMode: Text.Wrap
                    text: "The launcher and the game include the third-party software below. Choose one to read its licence. The launcher's notices are also in THIRD-PARTY-NOTICES.txt beside it, and the game's in its licences folder."
                }

                Item {
                    id: problemLine
                    objectName: "ProblemLine"
                    width: listPanel.inner
                    height: Math.max(problemIcon.height, problemText.height)
                    visible: root.viewModel.HasProblem

                    Icon {
                        id: problemIcon
                        path: Icons.Warning
                        foreground: Theme.ThreatReadout
                    }

                    HudText {
                        id: problemText
                        objectName: "ProblemText"
                        x: problemIcon.width + 10
                        y: (problemLine.height - problemText.height) / 2
                        width: Math.max(0, problemLine.width - x)
                        wrapMode: Text.Wrap
                        foreground: Theme.ThreatReadout
                        text: root.viewModel.Problem
                    }
                }

                HudText {
                    strip: true
                    text: "LAUNCHER"
                }

                Column {
                    objectName: "LauncherNotices"
                    width: listPanel.inner

                    Repeater {
                        model: root.viewModel.Launcher

                        NoticeRowButton {
                            required property NoticeRow modelData
                            row: modelData
                            narrow: root.narrow
                            width: listPanel.inner
                        }
                    }
                }

                Item {
                    width: listPanel.inner
                    height: gameStrip.height + 8

                    HudText {
                        id: gameStrip
                        y: 8
                        strip: true
                        text: "GAME"
                    }
                }

                Column {
                    objectName: "GameNotices"
                    width: listPanel.inner

                    Repeater {
                        model: root.viewModel.Game

                        NoticeRowButton {
                            required property NoticeRow modelData
                            row: modelData
                            narrow: root.narrow
                            width: listPanel.inner
                        }
                    }
                }
            }

            Column {
                id: readingPanel
                objectName: "ReadingPanel"
                width: body.width
                leftPadding: 18
                rightPadding: 18
                topPadding: 16
                bottomPadding: 20
                spacing: 12
                visible: root.viewModel.ShowsText

                readonly property real inner: Math.max(0, readingPanel.width - 36)
                readonly property NoticeRow reading: root.viewModel.Reading

                Rectangle {
                    id: noticeFrame
                    objectName: "NoticeFrame"
                    width: readingPanel.inner
                    height: noticeScroll.height + 2
                    color: Theme.PipBacking
                    border.width: 1
                    border.color: Theme.Outline

                    Flickable {
                        id: noticeScroll
                        objectName: "NoticeScroll"

                        // Set by the fitter; 480 until it has measured.
                        property real maxHeight: 480

                        x: 1
                        y: 1
                        width: noticeFrame.width - 2
                        height: Math.min(noticeContent.height, noticeScroll.maxHeight)
                        contentWidth: width
                        contentHeight: noticeContent.height
                        flickableDirection: Flickable.VerticalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true
                        T.ScrollBar.vertical: HudScrollBar {}

                        Column {
                            id: noticeContent
                            width: noticeScroll.width
                            leftPadding: 12
                            rightPadding: 12
                            topPadding: 10
                            bottomPadding: 10
                            spacing: 10

                            readonly property real inner: Math.max(0, noticeContent.width - 24)

                            Flow {
                                width: noticeContent.inner
                                spacing: 10

                                HudText {
                                    objectName: "NoticeHeading"
                                    width: Math.min(implicitWidth, noticeContent.inner)
                                    font.pixelSize: 20
                                    foreground: Theme.Lit
                                    wrapMode: Text.Wrap
                                    text: readingPanel.reading ? readingPanel.reading.Title : ""
                                }

                                HudText {
                                    objectName: "NoticeVersion"
                                    dim: true
                                    text: readingPanel.reading ? readingPanel.reading.Version : ""
                                }
                            }

                            HudText {
                                objectName: "NoticeLicence"
                                width: noticeContent.inner
                                foreground: Theme.Hud
                                wrapMode: Text.Wrap
                                text: readingPanel.reading ? readingPanel.reading.LicenceLine : ""
                            }

                            HudText {
                                objectName: "NoticeDetail"
                                width: noticeContent.inner
                                dim: true
                                wrapMode: Text.Wrap
                                visible: readingPanel.reading ? readingPanel.reading.HasDetail : false
                                text: readingPanel.reading ? readingPanel.reading.Detail : ""
                            }

                            // Selectable, so the licence can be copied.
                            TextEdit {
                                objectName: "NoticeText"
                                width: noticeContent.inner
                                readOnly: true
                                selectByMouse: true
                                textFormat: Text.PlainText
                                wrapMode: TextEdit.Wrap
                                font.family: Theme.monoFamily
                                font.pixelSize: 14
                                color: Theme.Hud
                                selectionColor: Theme.AccentHover
                                text: readingPanel.reading ? readingPanel.reading.Text : ""
                            }
                        }
                    }
                }

                StepFooter {
                    width: readingPanel.inner
                    back: OctButton {
                        id: noticeBack
                        objectName: "NoticeBack"
                        command: root.viewModel.Back
                        text: "Back"
                        Accessible.name: "Back"
                        contentItem: Row {
                            spacing: 10

                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                path: AccountIcons.Back
                                foreground: noticeBack.foreground
                            }

                            HudText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: noticeBack.text
                                foreground: noticeBack.foreground
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
            }
        }
    }
}
