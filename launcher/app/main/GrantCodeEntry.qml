pragma ComponentBehavior: Bound
import QtQuick
import Velkorand.Launcher

// The grant-code row of the Settings page: the code box, the outcome of the last redemption
// (a problem beside the warning icon, or a plain done line) and the Redeem button. The entry's
// model decides everything; the box is locked while a redemption runs.
Item {
    id: view
    objectName: "GrantCodeEntry"

    required property GrantCodeViewModel grantCode

    implicitHeight: Math.max(rowIcon.height, fields.implicitHeight)

    Icon {
        id: rowIcon
        width: 30
        height: 30
        path: AccountIcons.Ticket
        foreground: Theme.Hud
    }

    Column {
        id: fields
        x: rowIcon.width + 20
        width: view.width - x
        spacing: 6

        HudText {
            label: true
            text: "Grant code"
        }
        HudText {
            width: parent.width
            dim: true
            wrapMode: Text.Wrap
            text: "A code you were given adds its channels and servers to this account."
        }
        HudTextField {
            id: box
            objectName: "GrantCodeBox"
            width: Math.min(parent.width, 420)
            mono: true
            Accessible.name: "Grant code"
            maximumLength: 64
            enabled: !view.grantCode.IsBusy
            text: view.grantCode.Code
            onTextEdited: view.grantCode.Code = box.text
        }
        Item {
            objectName: "GrantCodeProblem"
            width: parent.width
            implicitHeight: Math.max(problemIcon.height, problemText.implicitHeight)
            visible: view.grantCode.IsProblem
            Icon {
                id: problemIcon
                width: 22
                height: 22
                path: AccountIcons.Warning
                foreground: Theme.ThreatReadout
            }
            HudText {
                id: problemText
                x: problemIcon.width + 10
                width: parent.width - x
                anchors.verticalCenter: parent.verticalCenter
                wrapMode: Text.Wrap
                foreground: Theme.ThreatReadout
                text: view.grantCode.Line
            }
        }
        Item {
            objectName: "GrantCodeDone"
            width: parent.width
            implicitHeight: doneText.implicitHeight
            visible: view.grantCode.IsDone
            HudText {
                id: doneText
                width: parent.width
                anchors.verticalCenter: parent.verticalCenter
                wrapMode: Text.Wrap
                foreground: Theme.Hud
                text: view.grantCode.Line
            }
        }
        Flow {
            width: parent.width
            OctButton {
                id: redeem
                objectName: "RedeemButton"
                command: view.grantCode.Redeem
                enabled: view.grantCode.CanRedeem
                Accessible.name: "Redeem"
                contentItem: Row {
                    spacing: 10
                    Icon {
                        width: 22
                        height: 22
                        path: AccountIcons.Ticket
                        foreground: redeem.foreground
                    }
                    HudText {
                        anchors.verticalCenter: parent.verticalCenter
                        wrapMode: Text.Wrap
                        foreground: redeem.foreground
                        text: "Redeem"
                    }
                }
            }
        }
    }
}
