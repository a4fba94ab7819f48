pragma ComponentBehavior: Bound
import QtQuick
import Velkorand.Launcher

// The channel and server rows of the Settings page: a hint while signed out, then the two
// pickers with their loading, problem and warning lines. Picks go to the picker's model, which
// decides, saves and announces them; the drop-downs only follow what it selects.
Column {
    id: view
    objectName: "ChannelServerPicker"

    required property ServersViewModel servers

    spacing: 16

    // A warning under a row: the triangle at the top of the first line, the text wrapping beside it.
    component WarningLine: Item {
        id: line
        property string text: ""
        width: parent ? parent.width : 0
        implicitHeight: Math.max(warnIcon.height, warnText.implicitHeight)
        Icon {
            id: warnIcon
            width: 22
            height: 22
            path: Icons.Warning
            foreground: Theme.ThreatReadout
        }
        HudText {
            id: warnText
            x: warnIcon.width + 10
            width: line.width - x
            anchors.verticalCenter: parent.verticalCenter
            wrapMode: Text.Wrap
            foreground: Theme.ThreatReadout
            text: line.text
        }
    }

    // A Settings row: the row's icon at the left, its title and fields stacked beside it.
    component SettingRow: Item {
        id: row
        property IconGeometry glyph: null
        property string label: ""
        property real topMargin: 0
        default property alias fields: rowFields.data
        width: parent ? parent.width : 0
        implicitHeight: row.topMargin + Math.max(rowIcon.height, rowFields.implicitHeight)
        Icon {
            id: rowIcon
            y: row.topMargin
            width: 30
            height: 30
            path: row.glyph
            foreground: Theme.Hud
        }
        Column {
            id: rowFields
            x: rowIcon.width + 20
            y: row.topMargin
            width: row.width - x
            spacing: 6
            HudText {
                label: true
                text: row.label
            }
        }
    }

    HudText {
        objectName: "SignInHint"
        width: view.width
        dim: true
        wrapMode: Text.Wrap
        text: "Sign in to pick a channel and a server."
        visible: !view.servers.IsSignedIn
    }

    SettingRow {
        objectName: "ChannelRow"
        topMargin: 4
        glyph: Icons.Channel
        label: "Channel"
        visible: view.servers.IsSignedIn

        HudComboBox {
            id: channelPicker
            objectName: "ChannelPicker"
            width: Math.min(parent.width, 420)
            Accessible.name: "Channel"
            model: view.servers.ChannelItems
            textRole: "text"
            enabled: view.servers.HasGrants
            currentIndex: view.servers.ChannelItems.indexOf(view.servers.SelectedChannel)
            // The drop-down sets its own index before it reports the pick; the model's selection
            // takes over again at once (it may refuse the pick or choose another row).
            onActivated: (index) => {
                view.servers.pickChannel(index);
                channelPicker.currentIndex = Qt.binding(() => view.servers.ChannelItems.indexOf(view.servers.SelectedChannel));
            }
        }
        WarningLine {
            objectName: "ChannelUnavailableWarning"
            visible: view.servers.ChannelUnavailable
            text: view.servers.ChannelWarning
        }
        HudText {
            objectName: "ServersLoading"
            width: parent.width
            dim: true
            wrapMode: Text.Wrap
            text: "Reading your channels and servers\u2026"
            visible: view.servers.IsLoading
        }
        WarningLine {
            objectName: "ServersProblem"
            visible: view.servers.HasProblem
            text: view.servers.Problem
        }
    }

    SettingRow {
        objectName: "ServerRow"
        glyph: Icons.Server
        label: "Server"
        visible: view.servers.IsSignedIn

        HudComboBox {
            id: serverPicker
            objectName: "ServerPicker"
            width: Math.min(parent.width, 420)
            Accessible.name: "Server"
            model: view.servers.ServerItems
            textRole: "text"
            // Each server's minimum client version under its name, when its status names one.
            detailRole: "detail"
            enabled: view.servers.HasServers
            currentIndex: view.servers.ServerItems.indexOf(view.servers.SelectedServer)
            // The drop-down sets its own index before it reports the pick; the model's selection
            // takes over again at once (it may refuse the pick or choose another row).
            onActivated: (index) => {
                view.servers.pickServer(index);
                serverPicker.currentIndex = Qt.binding(() => view.servers.ServerItems.indexOf(view.servers.SelectedServer));
            }
        }
        WarningLine {
            objectName: "NoServersWarning"
            visible: view.servers.HasWarning
            text: view.servers.Warning
        }
    }
}
