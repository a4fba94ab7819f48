import QtQuick
import QtQuick.Window

Window {
    id: root
    width: 1100
    height: 680
    minimumWidth: 900
    minimumHeight: 560
    visible: true
    title: "Velkorand Launcher"
    color: "#0b0f14"

    Text {
        anchors.centerIn: parent
        text: "Velkorand"
        textFormat: Text.PlainText
        color: "#d8e4ee"
        font.pixelSize: 42
        font.letterSpacing: 8
    }
}
