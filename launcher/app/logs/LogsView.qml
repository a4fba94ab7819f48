pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher

// The Logs page: the two log sources with their folders and files beside (or, narrow, above)
// the chosen file's tail. The tail follows its end: every new text is scrolled to its last
// line once laid out, and while the view sits at the bottom a resize keeps the last line there;
// a user who scrolled up is left where they are.
Item {
    id: view
    objectName: "LogsView"

    required property LogsViewModel logs
    // The main window's narrow layout: the file list above the tail instead of beside it.
    property bool narrow: false

    // The page's grid: columns 340, 20 and the rest; rows sharing the height 2 : 3.
    Item {
        id: columns
        objectName: "LogsColumns"
        anchors.fill: parent

        OctBorder {
            id: filesCard
            objectName: "LogFilesCard"
            panel: true
            x: 0
            y: 0
            width: view.narrow ? columns.width : 340
            height: view.narrow ? columns.height * 2 / 5 : columns.height

            Item {
                HudStrip {
                    id: filesStrip
                    width: parent.width
                    contentItem: Row {
                        spacing: 8
                        Icon {
                            width: 15
                            height: 15
                            anchors.verticalCenter: parent.verticalCenter
                            path: Icons.Logs
                        }
                        HudText {
                            strip: true
                            text: "LOGS"
                        }
                    }
                }

                Flickable {
                    id: filesScroll
                    objectName: "LogFilesScroll"
                    x: 18
                    y: filesStrip.height + 14
                    width: parent.width - 18 - 4
                    height: parent.height - y - 18
                    clip: true
                    contentWidth: width
                    contentHeight: sourceColumn.implicitHeight
                    flickableDirection: Flickable.VerticalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    T.ScrollBar.vertical: HudScrollBar {}

                    Column {
                        id: sourceColumn
                        width: filesScroll.width - 14
                        spacing: 18

                        Repeater {
                            model: view.logs.Sources

                            delegate: Column {
                                id: source
                                required property LogSourceItem modelData
                                width: sourceColumn.width
                                spacing: 8

                                HudText {
                                    label: true
                                    text: source.modelData.Title
                                }
                                HudText {
                                    objectName: "LogFolder"
                                    width: parent.width
                                    mono: true
                                    dim: true
                                    font.pixelSize: 14
                                    wrapMode: Text.Wrap
                                    text: source.modelData.Folder
                                }
                                Row {
                                    spacing: 12
                                    OctButton {
                                        id: open
                                        objectName: "LogFolderOpen"
                                        leftPadding: 12
                                        rightPadding: 12
                                        topPadding: 6
                                        bottomPadding: 6
                                        command: source.modelData.Open
                                        enabled: source.modelData.CanOpen
                                        Accessible.name: source.modelData.OpenName
                                        contentItem: Row {
                                            spacing: 8
                                            Icon {
                                                width: 16
                                                height: 16
                                                anchors.verticalCenter: parent.verticalCenter
                                                path: Icons.Open
                                                foreground: open.foreground
                                            }
                                            HudText {
                                                anchors.verticalCenter: parent.verticalCenter
                                                foreground: open.foreground
                                                text: "Open"
                                            }
                                        }
                                    }
                                    HudText {
                                        objectName: "LogFolderReason"
                                        anchors.verticalCenter: parent.verticalCenter
                                        dim: true
                                        text: source.modelData.OpenReason
                                    }
                                }
                                HudText {
                                    objectName: "NoLogsYet"
                                    dim: true
                                    text: "No logs yet"
                                    visible: source.modelData.IsEmpty
                                }
                                Column {
                                    width: parent.width
                                    spacing: 6
                                    Repeater {
                                        model: source.modelData.Files
                                        delegate: LogFileButton {
                                            id: fileButton
                                            // A reload's old items can go before the rows that showed them.
                                            required property LogFileItem modelData
                                            objectName: "LogFileRow"
                                            width: parent ? parent.width : 0
                                            primary: fileButton.modelData?.IsSelected ?? false
                                            command: fileButton.modelData?.Select ?? null
                                            Accessible.name: fileButton.modelData?.AutomationName ?? ""
                                            contentItem: Column {
                                                spacing: 2
                                                HudText {
                                                    objectName: "LogFileName"
                                                    width: parent.width
                                                    mono: true
                                                    elide: Text.ElideRight
                                                    foreground: fileButton.foreground
                                                    text: fileButton.modelData?.Name ?? ""
                                                }
                                                HudText {
                                                    width: parent.width
                                                    dim: true
                                                    font.pixelSize: 14
                                                    text: fileButton.modelData?.Detail ?? ""
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        OctBorder {
            id: tailCard
            objectName: "LogTailCard"
            panel: true
            x: view.narrow ? 0 : 360
            y: view.narrow ? columns.height * 2 / 5 + 16 : 0
            width: view.narrow ? columns.width : Math.max(0, columns.width - 360)
            height: view.narrow ? Math.max(0, columns.height * 3 / 5 - 16) : columns.height

            Item {
                HudStrip {
                    id: tailStrip
                    width: parent.width
                    contentItem: Row {
                        spacing: 8
                        Icon {
                            width: 15
                            height: 15
                            anchors.verticalCenter: parent.verticalCenter
                            path: Icons.Logs
                        }
                        HudText {
                            objectName: "LogTitle"
                            width: tailStrip.availableWidth - 23
                            strip: true
                            elide: Text.ElideRight
                            text: view.logs.SelectedTitle
                        }
                    }
                }

                Item {
                    id: tailBody
                    x: 18
                    y: tailStrip.height + 14
                    width: parent.width - 36
                    height: parent.height - y - 18

                    // The notices over the text, each under the shown ones before it. Placed by
                    // hand: a column keeps counting a notice that was hidden while the page was,
                    // since that changed nothing it is told of.
                    Item {
                        id: notices
                        width: parent.width
                        HudText {
                            id: nothingToShow
                            objectName: "NothingToShow"
                            width: parent.width
                            bottomPadding: 12
                            dim: true
                            wrapMode: Text.Wrap
                            text: "No log to show yet. The game's appear once it has run."
                            visible: view.logs.NothingSelected
                        }
                        HudText {
                            id: emptyFile
                            objectName: "EmptyFile"
                            y: nothingToShow.visible ? nothingToShow.height : 0
                            width: parent.width
                            bottomPadding: 12
                            dim: true
                            text: "This file is empty so far."
                            visible: view.logs.IsEmptyFile
                        }
                        Item {
                            id: logProblem
                            objectName: "LogProblem"
                            y: emptyFile.y + (emptyFile.visible ? emptyFile.height : 0)
                            width: parent.width
                            implicitHeight: Math.max(22, problemText.implicitHeight) + 12
                            visible: view.logs.HasProblem
                            Icon {
                                width: 22
                                height: 22
                                path: Icons.Warning
                                foreground: Theme.ThreatReadout
                            }
                            HudText {
                                id: problemText
                                x: 30
                                width: parent.width - x
                                wrapMode: Text.Wrap
                                foreground: Theme.ThreatReadout
                                text: view.logs.Problem
                            }
                        }
                    }

                    Column {
                        id: footer
                        width: parent.width
                        anchors.bottom: parent.bottom
                        Item {
                            objectName: "LogOpenError"
                            width: parent.width
                            implicitHeight: 12 + Math.max(22, openErrorText.implicitHeight)
                            visible: view.logs.HasOpenError
                            Icon {
                                y: 12
                                width: 22
                                height: 22
                                path: Icons.Warning
                                foreground: Theme.ThreatReadout
                            }
                            HudText {
                                id: openErrorText
                                x: 30
                                y: 12
                                width: parent.width - x
                                wrapMode: Text.Wrap
                                foreground: Theme.ThreatReadout
                                text: view.logs.OpenError
                            }
                        }
                        Item {
                            width: parent.width
                            height: 12
                        }
                        StepFooter {
                            width: parent.width
                            forward: OctButton {
                                id: refresh
                                objectName: "LogRefresh"
                                command: view.logs.Refresh
                                Accessible.name: "Refresh the logs"
                                contentItem: Row {
                                    spacing: 10
                                    Icon {
                                        anchors.verticalCenter: parent.verticalCenter
                                        path: Icons.Refresh
                                        foreground: refresh.foreground
                                    }
                                    HudText {
                                        anchors.verticalCenter: parent.verticalCenter
                                        foreground: refresh.foreground
                                        text: "Refresh"
                                    }
                                }
                            }
                        }
                    }

                    Rectangle {
                        objectName: "LogTextFrame"
                        y: logProblem.y + (logProblem.visible ? logProblem.height : 0)
                        width: parent.width
                        height: Math.max(0, footer.y - y)
                        color: "transparent"
                        border.width: 1
                        border.color: Theme.Faint
                        visible: view.logs.HasText

                        Flickable {
                            id: logScroll
                            objectName: "LogScroll"
                            anchors.fill: parent
                            anchors.margins: 1
                            clip: true
                            contentWidth: Math.max(width, logText.implicitWidth + 20)
                            // Summed here rather than read from the column, which lays out only at the next frame.
                            contentHeight: (cutNote.visible ? cutNote.implicitHeight : 0) + logText.implicitHeight
                            boundsBehavior: Flickable.StopAtBounds
                            T.ScrollBar.vertical: HudScrollBar {}
                            T.ScrollBar.horizontal: HudScrollBar {}

                            // Whether the view sits at the bottom, so that a resize keeps the last line in view.
                            property bool atEnd: true
                            property real lastHeight: height

                            function toEnd() {
                                logScroll.contentY = Math.max(0, logScroll.contentHeight - logScroll.height);
                            }
                            function recompute() {
                                logScroll.atEnd = logScroll.contentY >= logScroll.contentHeight - logScroll.height - 1;
                            }

                            onHeightChanged: {
                                const changed = logScroll.height !== logScroll.lastHeight;
                                logScroll.lastHeight = logScroll.height;
                                if (logScroll.atEnd && changed) {
                                    logScroll.toEnd();
                                } else {
                                    logScroll.recompute();
                                }
                            }
                            onContentYChanged: logScroll.recompute()
                            onContentHeightChanged: logScroll.recompute()

                            Column {
                                id: logColumn
                                width: logScroll.contentWidth

                                Item {
                                    id: cutNote
                                    objectName: "LogCutNote"
                                    width: Math.min(logScroll.width, cutText.x + cutText.implicitWidth + 10)
                                    implicitHeight: 8 + Math.max(18, cutText.implicitHeight)
                                    visible: view.logs.IsCut
                                    Icon {
                                        x: 10
                                        y: 8
                                        width: 18
                                        height: 18
                                        path: Icons.Logs
                                    }
                                    HudText {
                                        id: cutText
                                        x: 36
                                        y: 8
                                        width: Math.min(implicitWidth, logScroll.width - x - 10)
                                        dim: true
                                        wrapMode: Text.Wrap
                                        text: "Earlier lines aren't shown here. Open the folder for the whole file."
                                    }
                                }

                                TextEdit {
                                    id: logText
                                    objectName: "LogText"
                                    x: 10
                                    topPadding: 8
                                    bottomPadding: 8
                                    rightPadding: 10
                                    readOnly: true
                                    selectByMouse: true
                                    textFormat: Text.PlainText
                                    wrapMode: TextEdit.NoWrap
                                    font.family: Theme.monoFamily
                                    font.pixelSize: 14
                                    color: Theme.Hud
                                    selectionColor: Theme.brush("TextControlSelectionHighlightColor")
                                    text: view.logs.Text
                                    // Posted, so layout measures the new text before it scrolls.
                                    onTextChanged: Qt.callLater(logScroll.toEnd)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
